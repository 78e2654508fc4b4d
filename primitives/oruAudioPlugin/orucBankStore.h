#pragma once
// Where the engine stands in the banks: the current bank and program slot and the
// program's name, over the process-wide bank database (oruPresetManager). The store
// selects banks and programs (a program is loaded by the program store), saves the chain's
// program into a slot, deletes programs and banks, makes new banks, answers the host's
// bank image and program names, keeps the preset timer, and runs the four import and
// export flows of the database's transfer dialogs.
//
// It holds a reference to the bank database (taken and given back with openDatabase and
// closeDatabase), the current bank and program, the program's name and the timer. It loads a
// slot's program into the chain and reads the chain's program out for a save through the
// program store, asks the chain editor for a program's CPU estimate and the map for its check
// after a program came in, each through its view (orucProgramPeers.h). What it needs of the
// rest of the engine (the host's notice of a program change, the engine's bank hook, the
// editor's window, the program file type) goes through Hooks; the chain lock is the engine's,
// handed over by reference.
//
// The host is told of every change of the programs the store makes (a bank selected, a
// program set, saved or deleted, a bank deleted), once, with the chain lock free.
//
// Threads and locking: every operation runs on a host's or the GUI thread, never on the
// audio thread. The chain lock guards the current bank and program as the engine's chain
// changes with them; the database has its own process-wide lock and does disk work and may
// show message boxes (factory bank, failed writes), so none of that runs under the chain
// lock: the audio thread never waits behind the disk or a dialog. Where both are held, the
// chain lock is taken first (selectBank).
#include <atomic>
#include <cstdint>

#include <wx/string.h>

#include "oruChainLock.h"
#include "orucProgramPeers.h"

class oruPresetManager;
class wxWindow;

template <typename T, int n>
class orucBankStore final : public oruBankSlotView, public orucProgramSelection {
public:
    // The program-name buffer of a plug-in host, NUL included.
    static constexpr int kHostProgramNameBytes = 24;

    // What the store needs of the rest of the engine. Host or GUI thread, no lock held,
    // unless a line says otherwise.
    struct Hooks {
        virtual ~Hooks() = default;
        // The programs changed: the host reads the parameters and programs again.
        virtual void hostProgramChanged() = 0;
        // Chain lock held: the engine's (overridable) hook after a bank was selected.
        virtual void bankSelected() = 0;
        // The editor's window the transfer dialogs open over (null without an editor).
        virtual wxWindow* transferWindow() = 0;
        // The file type of a program file, which names the files a bank export writes.
        virtual wxString programFileType() = 0;
    };

    // `lock` is the engine's chain lock and outlives the store; so do `costs` (the chain
    // editor's estimate), `map` (the parameter map's check) and `hooks`.
    orucBankStore(oruChainLock& lock, orucCostEstimate& costs, orucMapCheck& map, Hooks& hooks);
    // As the engine is built, before any other operation: the program store that loads and
    // reads out the chain's programs; it outlives the store.
    void loadThrough(orucProgramLoading& programs) { m_pPrograms = &programs; }
    // Gives back the database reference if closeDatabase was not called.
    ~orucBankStore();
    orucBankStore(const orucBankStore&) = delete;
    orucBankStore& operator=(const orucBankStore&) = delete;

    // --- The bank database ---
    // Takes a reference to the process-wide database (made on the first one; logs). Called
    // once, as the engine is built, after the session's log is decided.
    void openDatabase();
    // Gives the reference back (the database goes with the last one); nothing when none is held.
    void closeDatabase();
    // The database, null when none is held. This engine keeps its programs in banks.
    oruPresetManager* getPresetManager() const { return m_pPresetManager; }
    bool hasBanks() const { return true; }

    // --- Selection ---
    // Chain lock, then the database's: makes bank `bankId` current if the database has it
    // (another bank than the current one leaves no program current), calls the bank hook and,
    // the lock let go, tells the host; false, with nothing changed, when there is no such bank.
    bool selectBank(int bankId);
    // Loads slot `programId` of the current bank (an empty or unreadable slot: the empty
    // program) and names it; the slot becomes current even when it holds nothing, so that a
    // later save of "the current program" never writes over the one before. -1 changes
    // nothing. Checks the map and logs the load's CPU estimate. Answers 1.
    int setProgram(int programId) override;
    // Any thread: the current bank and program slot, -1 for none.
    int getCurrentBank() const override { return m_programBank.iCurrentBank.load(); }
    int getCurrentProgramId() const override { return m_programBank.iCurrentProgram.load(); }
    // The host's question for the current program; logs the answer.
    int getCurrentProgram();
    // Any thread: puts the store at `bank` and `program` without loading or checking anything.
    void setCurrent(int bank, int program);
    // Any thread: no slot is current any more (a program came in from outside the banks).
    void dropCurrentProgram() override { m_programBank.iCurrentProgram.store(-1); }
    // A program from outside the banks that names the bank and slot it was saved at (a host's
    // session, live_preset.dat): that bank is selected when it exists and the slot becomes
    // current with the name stored there, nothing loaded; so a reloaded session shows the
    // program it was saved at. False, and nothing changed, when the bank does not exist.
    bool adoptNamedProgram(int bank, int program) override;

    // --- Storing ---
    // Saves the chain's program as `name` (with `text`) into slot `program` of `bank` (-1: the
    // first free one); answers the slot, -1 when the read-out or the database refused. A save
    // into the current bank makes the slot current; one into another bank leaves it.
    int savePresetToBank(const wxString& name, int bank, const wxString& text, int program);
    // Empties the chain; unless `resetOnly`, deletes the current program from its bank too
    // and leaves no slot current. Answers 0 when there was nothing to delete or the database
    // refused (a factory bank, a file it could not write), else 1.
    int deleteProgram(bool resetOnly);
    // Deletes the current bank; the bank the database names next becomes current, no program.
    void deleteBank();
    // Makes a bank with the lowest free user id and selects it (selectBank); answers the id,
    // -1 for none.
    int newBank();
    // The host's bank image: checks its header (1 accepted, 0 refused) and changes no bank.
    int setBank(const void* data, int size);
    // The current bank's file as the host's image (allocated; null and 0 without a file). Answers 1.
    int getBank(void** data, int* size);
    // Programs stored in the current bank, and the name of its slot `index` (the empty name
    // for none): the answer's buffer is the calling thread's own, valid until its next call.
    int getProgramsInBank();
    const char* getProgramNameIndexed(int index);

    // --- Import and export, through the database's dialogs (GUI thread) ---
    int exportProgram(const wxString& fileName);
    int importProgram(const wxString& fileName);
    // Holding shift asks for one file per program.
    int exportBank();
    // An imported bank becomes current (selectBank). Answers 1.
    int importBank();

    // --- The program's name (any thread but the audio thread) ---
    wxString programName() const { return m_programName; }
    void setProgramName(const wxString& name) { m_programName = name; }
    // Copies the name as UTF-8 into `name`, at most capacity - 1 bytes and a NUL, never
    // splitting a character.
    void copyProgramName(char* name, int capacity);

    // --- The preset timer (any thread) ---
    // Starts the timer now, or as if it had started at wall-clock `startedMs` (milliseconds).
    void startPresetTimer();
    void startPresetTimerAt(int64_t startedMs) { m_presetTimer.store(startedMs); }
    // Whether fewer than `milliseconds` passed since the timer started; false when it never
    // did. Logs the time passed.
    bool testPresetTimerTooClose(int milliseconds);

private:
    // Read by host threads (getCurrentProgram) while a load on another thread writes it.
    struct ProgramBank {
        std::atomic<int32_t> iCurrentBank{-1};     // -1 none
        std::atomic<int32_t> iCurrentProgram{-1};  // slot of the current bank, -1 none
    };
    // The database; logs a bug and answers null when the store holds none.
    oruPresetManager* bankDatabase();
    // The program store; logs a bug and answers null when none was handed over (loadThrough).
    orucProgramLoading* programStore();
    // Chain lock taken: the current bank.
    int lockedCurrentBank();
    // selectBank without the host's notice (the caller tells the host, or its own caller does).
    bool chooseBank(int bankId);

    oruChainLock& m_chainLock;                     // the engine's chain lock
    orucCostEstimate& m_costs;                     // the chain editor's CPU estimate
    orucMapCheck& m_map;                           // the parameter map's check
    Hooks& m_hooks;                                // the rest of the engine
    orucProgramLoading* m_pPrograms = nullptr;     // the engine's program store (loadThrough)
    oruPresetManager* m_pPresetManager = nullptr;  // bank database (process-wide), one reference
    ProgramBank m_programBank;                     // current bank and program slot
    wxString m_programName;                        // current program's name
    std::atomic<int64_t> m_presetTimer{0};         // wall-clock ms of the last startPresetTimer, 0 never
};

extern template class orucBankStore<float, 0>;
extern template class orucBankStore<double, 1>;
