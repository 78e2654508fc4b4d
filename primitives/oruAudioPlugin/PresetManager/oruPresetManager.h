#pragma once
// The bank database: the one object in a process that knows which banks exist in
// "<root>/banks/<id>.bank" (ids 0..255), what they are called and which programs they
// hold. Every engine of the process shares it (in a plug-in host: every instance), takes
// it with createPresetManager and gives it back with releasePresetManager; the last
// release deletes it. <root> is the data root (oruGetDataRoot) when the database is
// created. A first start, when no bank file exists there, copies the factory bank
// ("<installation>/factory/factory.bank") in as bank 0, which is then a bank like the
// user's own; a folder that holds any bank is never changed by that.
//
// Byte buffers (orucSampleBuffer<uint8_t>) count their capacity in bytes.
//
// Names are answered from a cache that is rebuilt from disk after every change, so the
// frequent name queries never touch the disk. Program chunks are opaque bytes here and
// are read from their bank file on every request.
//
// Threads: any thread. One process-wide re-entrant lock serialises every operation.
// Engines call in while holding their chain lock; the database never calls an engine,
// so the chain lock is always taken first. Message boxes are shown only with the
// database lock released. File work blocks; never call from the audio thread.
//
// Writes are safe against crashes and full disks: a bank file is replaced atomically and
// a failed write keeps the old file, answers failure and tells the user.
#include "oruBankFormat.h"
#include "orucSampleBuffer.h"

#include <wx/string.h>

#include <cstdint>
#include <vector>

// One program of the cache.
struct oruPresetCacheEntry {
    int32_t iSlot = -1;
    wxString strName;
    int32_t iBankID = -1;
};

// One listed bank (also the item that getCachedBankNames hands out).
struct oruBankNameEntry {
    wxString strName;
    int32_t iBankID = -1;
};

// One program of a bank as getCachedPresetNames lists it.
struct oruPresetNameEntry {
    wxString strName;
    int32_t iSlot = -1;
};

class oruPresetManager;

// Takes a reference on the process-wide database, creating it (and scanning the disk) on
// the first call; later calls ignore `firstUserBank`.
oruPresetManager* createPresetManager(int32_t firstUserBank);
// Gives one reference back; the last one deletes the database. The argument is not used.
void releasePresetManager(oruPresetManager* manager);

class oruPresetManager {
public:
    static constexpr const char* kEmptyProgramName = "<EMPTY>";
    static constexpr const char* kEmptyBankName = "Empty bank";
    static constexpr const char* kFactoryBankMessage =
        "The bank you tried to save to is a factory bank,\nand cannot be overwritten.\n"
        "Please save to a bank you have created yourself.";

    virtual ~oruPresetManager();

    int32_t getFirstUserBank() const { return m_iFirstUserBank; }
    // The folder that holds the folder "banks", as taken when the database was created.
    const wxString& getRoot() const { return m_strRoot; }

    // --- bank files -------------------------------------------------------------------
    // "<root>/banks/<id>.bank"; no check that it exists.
    wxString getBankPath(int32_t bankID) const;
    // 1 when the header was read and its version is 2 (records as far as they are
    // intact), else 0. `records` may be null to read the header only.
    int32_t loadBankFile(const wxString& path, oruBankHeader& header, std::vector<oruProgramRecord>* records);
    // Replaces the file atomically; 1 when the new file is in place, 0 when nothing was
    // changed (read-only file, folder missing, disk full, ...). Logs the reason; shows
    // nothing.
    int32_t writeBankFile(const wxString& path, const oruBankHeader& header,
                          const std::vector<oruProgramRecord>* records);

    // --- cache and queries --------------------------------------------------------------
    void buildCache();
    std::vector<oruBankNameEntry> getCachedBankNames();
    wxString getPresetName(int32_t bankID, int32_t slot);   // "<EMPTY>" when not listed
    int32_t getPresetsInBank(int32_t bankID);                // programs, not the highest slot
    bool checkBankID(int32_t bankID);
    int32_t getFirstAvailableBankID();                       // lowest listed id; -1 when none
    // True for a user bank; otherwise shows the factory-bank message and answers false.
    bool isBankWritable(int32_t bankID);

    // --- edits and navigation -----------------------------------------------------------
    // Adds, replaces (chunk given) or removes (chunk null) the program of `slot` (-1: the
    // first free slot). An empty bank name keeps the stored one. Answers the slot, or -1
    // when nothing was written (factory bank, unreadable bank, full bank, failed write).
    int32_t savePresetToBank(const wxString& bankName, int32_t bankID, const wxString& programName,
                             int32_t slot, const uint8_t* chunk, int32_t chunkLength);
    // Deletes the bank's file (empties it instead when it is the only bank). Answers the
    // bank to show next: the lowest id whose file exists afterwards; the bank's own id
    // when its file could not be deleted or emptied; -1 for a factory bank or when no
    // bank file is left.
    int32_t deleteBank(int32_t bankID);
    // Creates an empty user bank with the lowest free id; -1 when all are taken or the
    // file could not be written.
    int32_t newBank();
    // Gives the bank a new name and keeps every program. True when the file was rewritten.
    bool renameBank(int32_t bankID, const wxString& bankName);
    // Next or previous occupied slot from `currentSlot`; the current slot when none.
    int32_t getPresetIDNextPrev(int32_t bankID, int32_t currentSlot, bool next);
    std::vector<oruPresetNameEntry> getCachedPresetNames(int32_t bankID);
    // Reads the chunk of the slot's first record into `buffer` (released first); copies
    // the record's 520-byte head into `header` when given. True when the buffer holds data.
    bool getPresetContent(int32_t bankID, int32_t slot, orucSampleBuffer<uint8_t>& buffer, oruProgramRecordHeader* header);
    // The whole bank file, byte for byte. False (buffer released) without a file or on a
    // short read.
    bool getBankContent(int32_t bankID, orucSampleBuffer<uint8_t>& buffer);

    // --- export and import --------------------------------------------------------------
    // Copies the bank file to `targetPath`, replacing a file there.
    bool exportBank(int32_t bankID, const wxString& targetPath);
    // Writes every program of the bank as "<prefix><slot, 2 digits>_<name>.<extension>",
    // each character a file name cannot hold replaced by '_'. False when any program could
    // not be written (the others are written all the same).
    bool exportPresetsInBank(int32_t bankID, const wxString& pathPrefix, const wxString& extension);
    // Writes one program file (version 1, name field, length, chunk).
    bool exportPreset(int32_t bankID, int32_t slot, const wxString& targetPath);
    // Copies a bank file into a new user bank with the lowest free id; answers the id,
    // or -1 when nothing was imported.
    int32_t importBank(const wxString& sourcePath);

private:
    friend oruPresetManager* createPresetManager(int32_t);
    explicit oruPresetManager(int32_t firstUserBank);
    oruPresetManager(const oruPresetManager&) = delete;
    oruPresetManager& operator=(const oruPresetManager&) = delete;

    // First start: bank 0 from the factory bank when no bank file exists. Logs what it did.
    void seedFactoryBank();
    void buildCacheOneBank(int32_t bankID);
    // Marks the ids whose bank file name the banks folder lists; false when it cannot be listed.
    bool listBankFiles(std::vector<bool>& listed) const;
    int32_t firstFreeUserBankID() const;
    // writeBankFile that also phrases a failure for the user in `failure`.
    bool writeBankFileNoting(const wxString& path, const oruBankHeader& header,
                             const std::vector<oruProgramRecord>* records, wxString& failure);

    std::vector<oruPresetCacheEntry> m_presetCache;       // every listed program, banks ascending
    std::vector<oruPresetCacheEntry> m_presetCacheBuild;  // filled during a rebuild only
    int32_t m_iFirstUserBank;                             // ids below it are factory banks
    std::vector<oruBankNameEntry> m_bankCache;            // every bank with a valid header, ascending
    wxString m_strRoot;                                   // folder holding "banks"
};
