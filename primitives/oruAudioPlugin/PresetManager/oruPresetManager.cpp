/*
 * Keeps banks of programs as files under a data folder, with an in-memory index of bank and
 * program names that answers the list queries. One instance serves the process:
 * createPresetManager counts references and the last release deletes it. Edits load a whole bank,
 * change the records in memory, write the file again and rebuild the index from disk, so the files
 * stay the authority; program contents are read from the file on request. A single recursive lock
 * covers the index and these load-change-write sequences. Failed writes are noted as text under
 * the lock and shown once it is released.
 */
#include "oruPresetManager.h"

#include "oruBankFileIo.h"
#include "oruDirectories.h"
#include "oruFile.h"
#include "oruLog.h"
#include "oruMessage.h"
#include "oruUtf32Field.h"

#include <wx/file.h>
#include <wx/filefn.h>

#include <algorithm>
#include <filesystem>
#include <cstring>
#include <mutex>

namespace {

// The process-wide lock, instance and reference count. The lock is a function-local
// static so that it exists before any static constructor of another unit can call in.
std::recursive_mutex& managerLock()
{
    static std::recursive_mutex lock;
    return lock;
}
oruPresetManager* g_pInstance = nullptr;
int32_t g_iReferences = 0;

// Recursive because locked methods call one another: exportPresetsInBank holds the lock while
// exportPreset and then getPresetContent take it again. A plain mutex would deadlock there.
typedef std::lock_guard<std::recursive_mutex> oruManagerGuard;

// Bytes of a bank file seen through a file opened for reading.
class oruFileByteSource : public II_bankByteSource {
public:
    // Holds a reference, so the file must outlive the source; reads, skips and remaining() work
    // from the file's own position.
    explicit oruFileByteSource(wxFile& file) : m_file(file) {}
    std::size_t read(void* destination, std::size_t length) override
    {
        // A file that failed to open delivers no bytes, which the bank readers report as
        // BadHeader, so callers need no IsOpened check of their own.
        if (!m_file.IsOpened()) return 0;
        const ssize_t n = m_file.Read(destination, length);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    int64_t remaining() override
    {
        if (!m_file.IsOpened()) return 0;
        const wxFileOffset length = m_file.Length();
        const wxFileOffset at = m_file.Tell();
        if (length == wxInvalidOffset || at == wxInvalidOffset || at >= length) return 0;
        return static_cast<int64_t>(length - at);
    }
    bool skip(int64_t length) override
    {
        if (!m_file.IsOpened() || length < 0) return false;
        const wxFileOffset at = m_file.Tell();
        if (at == wxInvalidOffset) return false;
        // Seek answers the new position: from 1552, just after the first record's head, skipping
        // 100 must give 1652. A target past the end passes too, as the interface allows.
        return m_file.Seek(static_cast<wxFileOffset>(length), wxFromCurrent) == at + length;
    }

private:
    wxFile& m_file;
};

std::string narrow(const wxString& text)
{
    return std::string(text.utf8_str());
}

// A character that a file name cannot hold becomes an underscore.
wxString fileNameSafe(const wxString& name)
{
    wxString out;
    for (wxString::const_iterator it = name.begin(); it != name.end(); ++it) {
        const wxUniChar c = *it;
        const wxUint32 v = c.GetValue();
        // Covers control characters, path separators and the characters Windows reserves, so "A/B:
        // C" becomes "A_B_ C" and a program name cannot add a folder to an export path.
        const bool bad = v < 0x20 || v == 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' ||
                         c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
        out += bad ? wxUniChar('_') : c;
    }
    return out;
}

// Encodes and replaces the bank file; logs why when that fails.
oruFileWriteResult writeBankBytes(const wxString& path, const oruBankHeader& header,
                                  const std::vector<oruProgramRecord>* records)
{
    // Null records mean a bank without programs: the file is then the 1032-byte head alone.
    static const std::vector<oruProgramRecord> none;
    // The bank folder is made with the first bank (a fresh installation has none); when it
    // cannot be made, the write below fails and says so.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path.utf8_string()).parent_path(), ignored);
    const std::vector<uint8_t> bytes = oruEncodeBank(header, records != nullptr ? *records : none);
    const oruFileWriteResult result = oruWriteFileAtomically(path, bytes.data(), bytes.size());
    if (result != oruFileWriteResult::Ok)
        ORU_LOG(ORU_LOG_ERROR, "Bank %s not written: %s", narrow(path).c_str(), oruFileWriteResultText(result));
    return result;
}

// Tells the user about a change that did not reach the disk. Called with the database
// lock released, so a modal box never blocks the other engines' queries.
void showFailure(const wxString& text)
{
    oruMessage(wxOK | wxICON_ERROR, "%s", static_cast<const char*>(text.utf8_str()));
}

}  // namespace

// Each successful call must be matched by one releasePresetManager. firstUserBank takes effect
// when the instance is created; a later call gets the existing manager with the limit it already
// has.
oruPresetManager* createPresetManager(int32_t firstUserBank)
{
    oruManagerGuard guard(managerLock());
    ORU_FUNCTION_SCOPE();
    if (g_pInstance != nullptr) {
        ORU_LOG(ORU_LOG_STATUS, "Returning existing manager");
    } else {
        ORU_LOG(ORU_LOG_STATUS, "Creating new manager");
        g_pInstance = new oruPresetManager(firstUserBank);
    }
    ++g_iReferences;
    return g_pInstance;
}

// The argument is ignored, as there is one instance. The count stops at zero, so a surplus release
// finds a null pointer and the delete does nothing.
void releasePresetManager(oruPresetManager*)
{
    oruManagerGuard guard(managerLock());
    ORU_FUNCTION_SCOPE();
    if (g_iReferences > 0) --g_iReferences;
    if (g_iReferences == 0) {
        ORU_LOG(ORU_LOG_STATUS, "Deleting preset manager");
        delete g_pInstance;
        g_pInstance = nullptr;
    }
}

oruPresetManager::oruPresetManager(int32_t firstUserBank)
    : m_iFirstUserBank(firstUserBank), m_strRoot(oruGetDataRoot())
{
    ORU_LOG(ORU_LOG_STATUS, "Preset manager ctor");
    ORU_LOG(ORU_LOG_STATUS, "Write permission from Bank ID %d", m_iFirstUserBank);
    // Saves a crash or a kill interrupted left their temporaries behind; nobody finishes them.
    oruRemoveStaleTemporaries(m_strRoot + "/banks");
    oruRemoveStaleTemporaries(m_strRoot);
    oruRemoveStaleTemporaries(m_strRoot + "/moduleparams");
    seedFactoryBank();
    buildCache();
}

// Gives a data folder without banks its first one. A bad head in the factory file stops the
// seeding, while a damaged tail still yields the records before it. The constructor calls this
// before buildCache, so the new bank 0 is in the first cache. A failed write is logged without a
// message box.
void oruPresetManager::seedFactoryBank()
{
    for (int32_t id = 0; id < 256; ++id)
        if (wxFileExists(getBankPath(id))) return;  // the user's banks, whatever they hold
    const wxString factory = oruGetInstallationDirectory() + "/factory/factory.bank";
    oruBankHeader header;
    std::vector<oruProgramRecord> records;
    if (!wxFileExists(factory)) {
        ORU_LOG(ORU_LOG_VERBOSE, "No bank and no factory bank at %s", narrow(factory).c_str());
        return;
    }
    if (loadBankFile(factory, header, &records) == 0) return;  // logged why
    header.iBankID = 0;
    if (writeBankFile(getBankPath(0), header, &records) == 1)
        ORU_LOG(ORU_LOG_STATUS, "No bank yet: the factory bank %s is bank 0 (%d programs)", narrow(factory).c_str(),
                static_cast<int>(records.size()));
}

oruPresetManager::~oruPresetManager()
{
    ORU_LOG(ORU_LOG_STATUS, "Preset manager dtor");
    m_bankCache.clear();
    m_presetCacheBuild.clear();
    m_presetCache.clear();
}

// ---------------------------------------------------------------------------------------
// Bank files

wxString oruPresetManager::getBankPath(int32_t bankID) const
{
    // Joined rather than formatted: the bank cache asks for every id's path at each rebuild.
    wxString path(m_strRoot);
    // listBankFiles recognises this exact spelling, such as "/banks/7.bank" for id 7; change both
    // together or existing banks drop out of the cache.
    path << "/banks/" << static_cast<int>(bankID) << ".bank";
    return path;
}

// Answers 1 when the head is valid, even if a damaged record cut the list short, and 0 otherwise.
// Records are collected in a local list and swapped in at the end, so a failure leaves the
// caller's list as it was, though `header` may already be overwritten. With null `records` the
// head alone is read.
int32_t oruPresetManager::loadBankFile(const wxString& path, oruBankHeader& header,
                                       std::vector<oruProgramRecord>* records)
{
    if (!wxFileExists(path)) {
        ORU_LOG(ORU_LOG_VERBOSE, "No bank called \"%s\"", narrow(path).c_str());
        return 0;
    }
    oruFile file(path, ORU_FILE_READ);
    oruFileByteSource source(file);
    std::vector<oruProgramRecord> loaded;
    const oruBankReadResult result = oruReadBank(source, header, records != nullptr ? &loaded : nullptr);
    if (result == oruBankReadResult::BadHeader) {
        ORU_LOG(ORU_LOG_ERROR, "Bank %s corrupt or outdated", narrow(path).c_str());
        return 0;
    }
    if (result == oruBankReadResult::MayBeCorrupt)
        ORU_LOG(ORU_LOG_ERROR, "Bank %s may be corrupt", narrow(path).c_str());
    if (records != nullptr) records->swap(loaded);
    return 1;
}

int32_t oruPresetManager::writeBankFile(const wxString& path, const oruBankHeader& header,
                                        const std::vector<oruProgramRecord>* records)
{
    return writeBankBytes(path, header, records) == oruFileWriteResult::Ok ? 1 : 0;
}

// `failure` is set on a failed write and otherwise left alone. Callers take an empty text as the
// sign that there is nothing to show.
bool oruPresetManager::writeBankFileNoting(const wxString& path, const oruBankHeader& header,
                                           const std::vector<oruProgramRecord>* records, wxString& failure)
{
    const oruFileWriteResult result = writeBankBytes(path, header, records);
    if (result == oruFileWriteResult::Ok) return true;
    failure = wxString::Format("The bank file\n%s\ncould not be saved: %s.\nThe bank on disk was left as it was.",
                               path, oruFileWriteResultText(result));
    return false;
}

// ---------------------------------------------------------------------------------------
// Cache and queries

void oruPresetManager::buildCache()
{
    // The index is rebuilt whole under the lock, so queries from other threads wait and do not see
    // it half filled. Ids are visited upwards, which leaves m_bankCache sorted;
    // getFirstAvailableBankID relies on that to give the lowest id.
    oruManagerGuard guard(managerLock());
    ORU_FUNCTION_SCOPE();
    m_presetCacheBuild.clear();
    m_bankCache.clear();
    // One listing of the banks folder instead of a path built and checked for every id: the
    // cache is rebuilt after every save and delete. An id whose file name is not listed has no
    // bank; a listed one is read as before. A folder that cannot be listed: every id is checked.
    std::vector<bool> listed(ORU_BANK_MAX_ID + 1, false);
    const bool listing = listBankFiles(listed);
    for (int32_t id = 0; id <= ORU_BANK_MAX_ID; ++id) {
        if (listing && !listed[static_cast<size_t>(id)])
            ORU_LOG(ORU_LOG_VERBOSE, "No bank numbered \"%d\"", static_cast<int>(id));
        else
            buildCacheOneBank(id);
    }
    m_presetCache = m_presetCacheBuild;
    m_presetCacheBuild.clear();
}

// Marks in `listed` the ids whose file names match getBankPath's form. On false the marks may be
// incomplete, and buildCache ignores them and checks each id on disk.
bool oruPresetManager::listBankFiles(std::vector<bool>& listed) const
{
    wxString folder(m_strRoot);
    folder << "/banks";
    std::error_code error;
    std::filesystem::directory_iterator it(std::filesystem::path(std::string(folder.fn_str())), error);
    if (error) return false;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) return false;
        // Only the names getBankPath makes: the id in decimal without leading zeros, ".bank".
        const std::string name = it->path().filename().string();
        // ".bank" takes 5 characters and ids have one to three digits, hence 6 to 8. "12.bank" is
        // 7 long, gives 2 digits and marks id 12; "007.bank" fails on its leading zero and
        // "256.bank" on the range.
        if (name.size() < 6 || name.size() > 8) continue;
        const size_t digits = name.size() - 5;
        if (name.compare(digits, 5, ".bank") != 0) continue;
        if (digits > 1 && name[0] == '0') continue;
        int id = 0;
        bool number = true;
        for (size_t i = 0; i < digits; ++i) {
            if (name[i] < '0' || name[i] > '9') number = false;
            id = id * 10 + (name[i] - '0');
        }
        if (number && id <= ORU_BANK_MAX_ID) listed[static_cast<size_t>(id)] = true;
    }
    // An increment that fails turns the iterator into the end value, so the loop stops as if
    // finished; the error code is what tells a broken listing from a complete one.
    return !error;
}

// Appends one bank and its program heads; buildCache must have cleared both lists first. A bank
// with a bad head gets no entry, though its file still occupies the id for firstFreeUserBankID.
void oruPresetManager::buildCacheOneBank(int32_t bankID)
{
    ORU_FUNCTION_SCOPE();
    const wxString path = getBankPath(bankID);
    if (!wxFileExists(path)) {
        ORU_LOG(ORU_LOG_VERBOSE, "No bank numbered \"%d\"", static_cast<int>(bankID));
        return;
    }
    oruFile file(path, ORU_FILE_READ);
    oruFileByteSource source(file);
    oruBankHeader header;
    std::vector<oruProgramRecordHeader> heads;
    // The scan passes over chunks, so a last program whose chunk is cut short is still listed by
    // name; getPresetContent refuses it when its content is asked for.
    const oruBankReadResult result = oruScanBank(source, header, heads);
    if (result == oruBankReadResult::BadHeader) {
        ORU_LOG(ORU_LOG_ERROR, "Bank %s corrupt or outdated", narrow(path).c_str());
        return;
    }
    m_bankCache.push_back({oruUtf32BufferToString(header.name, ORU_BANK_NAME_SIZE), bankID});
    for (const oruProgramRecordHeader& head : heads)
        m_presetCacheBuild.push_back({head.iSlot, oruUtf32BufferToString(head.name, ORU_PROGRAM_NAME_SIZE), bankID});
    if (result == oruBankReadResult::MayBeCorrupt)
        ORU_LOG(ORU_LOG_ERROR, "Bank %s may be corrupt", narrow(path).c_str());
}

std::vector<oruBankNameEntry> oruPresetManager::getCachedBankNames()
{
    oruManagerGuard guard(managerLock());
    ORU_FUNCTION_SCOPE();
    return m_bankCache;
}

// Entries keep file order, so when a slot occurs twice the first one gives the name, matching the
// record whose content oruFindProgram reads.
wxString oruPresetManager::getPresetName(int32_t bankID, int32_t slot)
{
    oruManagerGuard guard(managerLock());
    ORU_FUNCTION_SCOPE();
    for (const oruPresetCacheEntry& e : m_presetCache)
        if (e.iBankID == bankID && e.iSlot == slot) return e.strName;
    return kEmptyProgramName;
}

int32_t oruPresetManager::getPresetsInBank(int32_t bankID)
{
    oruManagerGuard guard(managerLock());
    ORU_FUNCTION_SCOPE();
    return static_cast<int32_t>(std::count_if(m_presetCache.begin(), m_presetCache.end(),
                                              [bankID](const oruPresetCacheEntry& e) { return e.iBankID == bankID; }));
}

bool oruPresetManager::checkBankID(int32_t bankID)
{
    oruManagerGuard guard(managerLock());
    ORU_FUNCTION_SCOPE();
    if (bankID < 0) return false;
    return std::any_of(m_bankCache.begin(), m_bankCache.end(),
                       [bankID](const oruBankNameEntry& e) { return e.iBankID == bankID; });
}

int32_t oruPresetManager::getFirstAvailableBankID()
{
    oruManagerGuard guard(managerLock());
    ORU_FUNCTION_SCOPE();
    return m_bankCache.empty() ? -1 : m_bankCache.front().iBankID;
}

// Shows the refusal itself, so callers just return. savePresetToBank and deleteBank call it before
// taking the lock, which keeps the modal box from holding up other threads. With a first user bank
// of 10, id 9 is refused and 10 passes.
bool oruPresetManager::isBankWritable(int32_t bankID)
{
    if (bankID >= m_iFirstUserBank) return true;
    oruMessage(wxOK | wxICON_ERROR, "%s", kFactoryBankMessage);
    return false;
}

// ---------------------------------------------------------------------------------------
// Edits and navigation

int32_t oruPresetManager::firstFreeUserBankID() const
{
    // Looks at the disk rather than the cache, since a bank with a bad head is missing from the
    // cache but its file must not be overwritten. Callers keep the lock until the new file is
    // written, so two threads cannot get the same id.
    for (int32_t id = std::max<int32_t>(m_iFirstUserBank, 0); id <= ORU_BANK_MAX_ID; ++id)
        if (!wxFileExists(getBankPath(id)) && !wxDirExists(getBankPath(id))) return id;
    return -1;
}

bool oruPresetManager::renameBank(int32_t bankID, const wxString& bankName)
{
    // No program is ever held at slot ORU_BANK_MAX_PROGRAMS: removing it only rewrites the
    // file under the new name.
    return !bankName.empty() && savePresetToBank(bankName, bankID, wxString(), ORU_BANK_MAX_PROGRAMS, nullptr, 0) >= 0;
}

// Adds, replaces or removes one program by rewriting the bank. A chunk pointer stores the program
// and a null one removes the slot; an empty bankName keeps the stored name. Answers the slot used,
// or -1 when the bank is not writable, has no readable head, is full or could not be written.
int32_t oruPresetManager::savePresetToBank(const wxString& bankName, int32_t bankID, const wxString& programName,
                                           int32_t slot, const uint8_t* chunk, int32_t chunkLength)
{
    if (!isBankWritable(bankID)) return -1;
    wxString failure;
    int32_t result = -1;
    {
        oruManagerGuard guard(managerLock());
        ORU_FUNCTION_SCOPE();
        const wxString path = getBankPath(bankID);
        oruBankHeader header;
        std::vector<oruProgramRecord> records;
        if (loadBankFile(path, header, &records) == 0) return -1;

        if (!bankName.empty()) oruStringToUtf32Buffer(bankName, header.name, ORU_PROGRAM_NAME_SIZE);

        if (slot < 0) {
            slot = -1;
            // Stops at the first slot that no record holds: with 0, 1 and 3 taken it gives 2. With
            // all 128 slots taken it stays -1 and the call ends before anything is written.
            for (int32_t s = 0; s < ORU_BANK_MAX_PROGRAMS && slot < 0; ++s)
                if (std::none_of(records.begin(), records.end(),
                                 [s](const oruProgramRecord& r) { return r.head.iSlot == s; }))
                    slot = s;
            if (slot < 0) return -1;
        }

        auto held = std::find_if(records.begin(), records.end(),
                                 [slot](const oruProgramRecord& r) { return r.head.iSlot == slot; });
        if (chunk != nullptr) {
            const std::size_t length = chunkLength > 0 ? static_cast<std::size_t>(chunkLength) : 0;
            if (held == records.end()) {
                records.emplace_back();
                // emplace_back may move the list's storage, so the iterator is taken again before
                // use.
                held = records.end() - 1;
                held->head.iSlot = slot;
            }
            oruStringToUtf32Buffer(programName, held->head.name, ORU_PROGRAM_NAME_SIZE);
            held->chunk.assign(chunk, chunk + length);
            held->head.iLength = static_cast<int32_t>(length);
        } else if (held != records.end()) {
            records.erase(held);
        }
        // File order follows the slots, whatever order programs were added in. The stable sort
        // keeps two records of one slot in their order, so lookups that take the first one still
        // meet the same record.
        std::stable_sort(records.begin(), records.end(),
                         [](const oruProgramRecord& a, const oruProgramRecord& b) { return a.head.iSlot < b.head.iSlot; });

        if (writeBankFileNoting(path, header, &records, failure)) result = slot;
        records.clear();
        // Runs after a failed write as well, so the cache shows what the disk holds and not the
        // change that was lost.
        buildCache();
    }
    if (!failure.empty()) showFailure(failure);
    return result;
}

// Answers the bank to select next: the lowest id left after a delete, the same id when the bank
// was merely emptied or could not be deleted, -1 when it is not writable or no bank remains. With
// banks 0, 5 and 9, deleting 5 gives 0.
int32_t oruPresetManager::deleteBank(int32_t bankID)
{
    if (!isBankWritable(bankID)) return -1;
    wxString failure;
    int32_t result = -1;
    {
        oruManagerGuard guard(managerLock());
        ORU_FUNCTION_SCOPE();
        std::vector<int32_t> existing;
        // Counts files, not cache entries, so a bank with an unreadable head still counts as one
        // left.
        for (int32_t id = 0; id <= ORU_BANK_MAX_ID; ++id)
            if (wxFileExists(getBankPath(id))) existing.push_back(id);
        const wxString path = getBankPath(bankID);
        const bool exists = std::find(existing.begin(), existing.end(), bankID) != existing.end();

        if (exists && existing.size() == 1) {
            // The last bank is emptied rather than deleted, so there is always a bank.
            oruBankHeader header;
            // Null `records` loads the head alone; writing it back without records drops the
            // programs but keeps the stored version and id.
            if (loadBankFile(path, header, nullptr) != 0) {
                oruStringToUtf32Buffer(kEmptyBankName, header.name, ORU_PROGRAM_NAME_SIZE);
                writeBankFileNoting(path, header, nullptr, failure);
            } else {
                failure = wxString::Format("The bank file\n%s\ncould not be read, so it was not emptied.", path);
            }
            result = bankID;
        } else {
            if (exists) {
                if (oruRemoveFileChecked(path)) {
                    existing.erase(std::find(existing.begin(), existing.end(), bankID));
                } else {
                    ORU_LOG(ORU_LOG_ERROR, "Bank %s could not be deleted", narrow(path).c_str());
                    failure = oruIsFileReadOnly(path)
                                  ? wxString::Format("The bank file\n%s\nis read-only and was not deleted.", path)
                                  : wxString::Format("The bank file\n%s\ncould not be deleted.", path);
                }
            }
            if (!failure.empty()) result = bankID;
            else result = existing.empty() ? -1 : existing.front();
        }
        buildCache();
    }
    if (!failure.empty()) showFailure(failure);
    return result;
}

int32_t oruPresetManager::newBank()
{
    wxString failure;
    int32_t result = -1;
    {
        oruManagerGuard guard(managerLock());
        ORU_FUNCTION_SCOPE();
        const int32_t id = firstFreeUserBankID();
        if (id < 0) return -1;
        oruBankHeader header;
        // A fresh header starts with version 0, which the readers reject, so the version must be
        // set before writing.
        header.iVersion = ORU_BANK_FILE_VERSION;
        header.iBankID = id;
        oruStringToUtf32Buffer(kEmptyBankName, header.name, ORU_PROGRAM_NAME_SIZE);
        if (writeBankFileNoting(getBankPath(id), header, nullptr, failure)) result = id;
        buildCache();
    }
    if (!failure.empty()) showFailure(failure);
    return result;
}

// Walks to the nearest held slot without wrapping round and answers currentSlot when there is
// none. With slots 0, 3 and 7 held, next from 3 gives 7 and next from 7 stays at 7; previous from
// 200 starts at 127 and gives 7.
int32_t oruPresetManager::getPresetIDNextPrev(int32_t bankID, int32_t currentSlot, bool next)
{
    oruManagerGuard guard(managerLock());
    ORU_FUNCTION_SCOPE();
    const std::vector<oruPresetNameEntry> list = getCachedPresetNames(bankID);
    auto holds = [&list](int32_t s) {
        return std::any_of(list.begin(), list.end(), [s](const oruPresetNameEntry& e) { return e.iSlot == s; });
    };
    if (next) {
        for (int32_t s = std::max<int32_t>(currentSlot + 1, 0); s < ORU_BANK_MAX_PROGRAMS; ++s)
            if (holds(s)) return s;
    } else {
        for (int32_t s = std::min<int32_t>(currentSlot - 1, ORU_BANK_MAX_PROGRAMS - 1); s >= 0; --s)
            if (holds(s)) return s;
    }
    return currentSlot;
}

std::vector<oruPresetNameEntry> oruPresetManager::getCachedPresetNames(int32_t bankID)
{
    oruManagerGuard guard(managerLock());
    ORU_FUNCTION_SCOPE();
    std::vector<oruPresetNameEntry> list;
    for (const oruPresetCacheEntry& e : m_presetCache)
        if (e.iBankID == bankID) list.push_back({e.strName, e.iSlot});
    return list;
}

// Reads the program from the bank file, not the cache. False covers a missing file, a bad head, an
// absent slot and a damaged record of that slot. A program with an empty chunk still fills
// `header`, but the buffer stays as release() left it and the answer rests on its capacity.
bool oruPresetManager::getPresetContent(int32_t bankID, int32_t slot, orucSampleBuffer<uint8_t>& buffer,
                                        oruProgramRecordHeader* header)
{
    oruManagerGuard guard(managerLock());
    ORU_FUNCTION_SCOPE();
    buffer.release();
    const wxString path = getBankPath(bankID);
    if (!wxFileExists(path)) {
        ORU_LOG(ORU_LOG_VERBOSE, "No bank numbered \"%d\"", static_cast<int>(bankID));
        return false;
    }
    oruFile file(path, ORU_FILE_READ);
    oruFileByteSource source(file);
    std::vector<uint8_t> chunk;
    oruProgramRecordHeader head;
    bool found = false;
    const oruBankReadResult result = oruFindProgram(source, slot, chunk, &head, found);
    if (result == oruBankReadResult::BadHeader) {
        ORU_LOG(ORU_LOG_ERROR, "Bank %s corrupt or outdated", narrow(path).c_str());
        return false;
    }
    if (result == oruBankReadResult::MayBeCorrupt) {
        ORU_LOG(ORU_LOG_ERROR, "Bank %s may be corrupt", narrow(path).c_str());
        return false;
    }
    if (!found) return false;
    if (!chunk.empty()) {
        buffer.grow(static_cast<int>(chunk.size()));
        std::memcpy(buffer.samples(), chunk.data(), chunk.size());
    }
    if (header != nullptr) *header = head;
    return buffer.capacity() > 0;
}

bool oruPresetManager::getBankContent(int32_t bankID, orucSampleBuffer<uint8_t>& buffer)
{
    oruManagerGuard guard(managerLock());
    buffer.release();
    const wxString path = getBankPath(bankID);
    if (!wxFileExists(path)) return false;
    oruFile file(path, ORU_FILE_READ);
    if (!file.IsOpened()) return false;
    const wxFileOffset length = file.Length();
    // grow takes an int, so a larger file is refused before the cast could change its length.
    if (length <= 0 || length > INT32_MAX) return false;
    buffer.grow(static_cast<int>(length));
    if (file.Read(buffer.samples(), static_cast<std::size_t>(length)) != static_cast<ssize_t>(length)) {
        buffer.release();
        return false;
    }
    return buffer.capacity() > 0;
}

// ---------------------------------------------------------------------------------------
// Export and import

bool oruPresetManager::exportBank(int32_t bankID, const wxString& targetPath)
{
    oruManagerGuard guard(managerLock());
    ORU_FUNCTION_SCOPE();
    orucSampleBuffer<uint8_t> image;
    const wxString path = getBankPath(bankID);
    // The image is copied unparsed, so damage and the stored bank id go into the export as they
    // are; importBank gives the copy an id of its own.
    if (!getBankContent(bankID, image)) {
        ORU_LOG(ORU_LOG_ERROR, "Bank %s could not be read for export", narrow(path).c_str());
        return false;
    }
    const oruFileWriteResult result =
        oruWriteFileAtomically(targetPath, image.samples(), static_cast<std::size_t>(image.capacity()));
    if (result != oruFileWriteResult::Ok) {
        ORU_LOG(ORU_LOG_ERROR, "Export to %s failed: %s", narrow(targetPath).c_str(), oruFileWriteResultText(result));
        return false;
    }
    return true;
}

bool oruPresetManager::exportPresetsInBank(int32_t bankID, const wxString& pathPrefix, const wxString& extension)
{
    oruManagerGuard guard(managerLock());
    ORU_FUNCTION_SCOPE();
    bool all = true;
    for (const oruPresetNameEntry& e : getCachedPresetNames(bankID)) {
        // The slot keeps programs of one name apart. Prefix "/home/u/Pads_", slot 5, name "A/B"
        // and extension "prg" give "/home/u/Pads_05_A_B.prg".
        const wxString name = wxString::Format("%s%02d_%s.%s", pathPrefix, static_cast<int>(e.iSlot),
                                               fileNameSafe(e.strName), extension);
        if (!exportPreset(bankID, e.iSlot, name)) all = false;  // the others are still exported
    }
    return all;
}

bool oruPresetManager::exportPreset(int32_t bankID, int32_t slot, const wxString& targetPath)
{
    oruManagerGuard guard(managerLock());
    ORU_FUNCTION_SCOPE();
    orucSampleBuffer<uint8_t> chunk;
    oruProgramRecordHeader head;
    if (!getPresetContent(bankID, slot, chunk, &head)) return false;
    // The buffer's capacity serves as the chunk's byte count, and the copy below reads iLength
    // bytes from it, so the two must agree.
    if (chunk.capacity() != head.iLength) return false;

    std::vector<uint8_t> bytes(ORU_PROGRAM_HEADER_SIZE + static_cast<std::size_t>(head.iLength));
    // An exported program carries the format version where a bank record has its slot;
    // oruImportProgramFile checks for it. A 100-byte chunk makes a 620-byte file.
    head.iSlot = ORU_PROGRAM_FILE_VERSION;
    oruEncodeProgramHeader(head, bytes.data());
    std::memcpy(bytes.data() + ORU_PROGRAM_HEADER_SIZE, chunk.samples(), static_cast<std::size_t>(head.iLength));
    const oruFileWriteResult result = oruWriteFileAtomically(targetPath, bytes.data(), bytes.size());
    if (result != oruFileWriteResult::Ok) {
        ORU_LOG(ORU_LOG_ERROR, "Export to %s failed: %s", narrow(targetPath).c_str(), oruFileWriteResultText(result));
        return false;
    }
    return true;
}

// Copies a bank file in under the first free user id, keeping its name. A bank damaged past the
// head is imported with the records before the damage. An unreadable source or a lack of free ids
// answers -1 without a message box; a failed write shows one.
int32_t oruPresetManager::importBank(const wxString& sourcePath)
{
    wxString failure;
    int32_t result = -1;
    {
        oruManagerGuard guard(managerLock());
        ORU_FUNCTION_SCOPE();
        const int32_t id = firstFreeUserBankID();
        if (id < 0) return -1;
        oruBankHeader header;
        std::vector<oruProgramRecord> records;
        if (loadBankFile(sourcePath, header, &records) == 0) return -1;
        // The stored id dates from where the source was written, so it is replaced to match the
        // new file name.
        header.iBankID = id;
        if (writeBankFileNoting(getBankPath(id), header, &records, failure)) result = id;
        records.clear();
        buildCache();
    }
    if (!failure.empty()) showFailure(failure);
    return result;
}
