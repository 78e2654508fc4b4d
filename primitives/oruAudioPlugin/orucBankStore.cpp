// The bank store (see orucBankStore.h): bank and program selection, saving and deleting,
// new and deleted banks, the host's bank image and program names, the preset timer, and
// the four import/export operations that wrap the bank database's transfer flows.
#include "orucBankStore.h"

#include <cstring>

#include <wx/time.h>

#include "PresetManager/oruBankTransfer.h"
#include "PresetManager/oruPresetManager.h"
#include "oruLog.h"
#include "orucProgramChunk.h"
#include "orucSampleBuffer.h"

namespace {

constexpr int kBankHeaderBytes = static_cast<int>(ORU_BANK_HEADER_SIZE);
constexpr int kIndexedNameBytes = 128;  // getProgramNameIndexed's answer, NUL included

int64_t wallClockMs()
{
    return static_cast<int64_t>(wxGetUTCTimeMillis().GetValue());
}

// Copies at most capacity - 1 bytes of the UTF-8 text and a NUL, never splitting a
// character.
void copyBounded(const char* text, char* out, int capacity)
{
    if (!out || capacity <= 0) return;
    size_t length = std::strlen(text);
    if (length > size_t(capacity - 1)) {
        length = size_t(capacity - 1);
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0u) == 0x80u) --length;
    }
    std::memcpy(out, text, length);
    out[length] = 0;
}

}  // namespace

template <typename T, int n>
orucBankStore<T, n>::orucBankStore(oruChainLock& lock, orucCostEstimate& costs, orucMapCheck& map, Hooks& hooks)
    : m_chainLock(lock), m_costs(costs), m_map(map), m_hooks(hooks)
{
}

template <typename T, int n>
orucBankStore<T, n>::~orucBankStore()
{
    closeDatabase();
}

// ---------------------------------------------------------------------------------------
// The bank database

template <typename T, int n>
void orucBankStore<T, n>::openDatabase()
{
    if (!m_pPresetManager) m_pPresetManager = createPresetManager(0);
}

template <typename T, int n>
void orucBankStore<T, n>::closeDatabase()
{
    if (m_pPresetManager) releasePresetManager(m_pPresetManager);
    m_pPresetManager = nullptr;
}

template <typename T, int n>
oruPresetManager* orucBankStore<T, n>::bankDatabase()
{
    if (!m_pPresetManager) ORU_LOG(ORU_LOG_BUG, "Engine has no bank database");
    return m_pPresetManager;
}

template <typename T, int n>
orucProgramLoading* orucBankStore<T, n>::programStore()
{
    if (!m_pPrograms) ORU_LOG(ORU_LOG_BUG, "Bank store has no program store to load and read programs through");
    return m_pPrograms;
}

template <typename T, int n>
int orucBankStore<T, n>::lockedCurrentBank()
{
    oruChainReader lock(m_chainLock);
    return m_programBank.iCurrentBank;
}

// ---------------------------------------------------------------------------------------
// Selection

template <typename T, int n>
bool orucBankStore<T, n>::selectBank(int bankId)
{
    const bool selected = chooseBank(bankId);
    if (selected) m_hooks.hostProgramChanged();
    return selected;
}

template <typename T, int n>
bool orucBankStore<T, n>::chooseBank(int bankId)
{
    oruChainLocker lock(m_chainLock);
    oruPresetManager* db = bankDatabase();
    if (!db || !db->checkBankID(bankId)) {
        ORU_LOG(ORU_LOG_ERROR, "Bank %d does not exist", bankId);
        return false;
    }
    if (bankId != m_programBank.iCurrentBank) m_programBank.iCurrentProgram = -1;
    m_programBank.iCurrentBank = bankId;
    m_hooks.bankSelected();
    return true;
}

template <typename T, int n>
int orucBankStore<T, n>::setProgram(int programId)
{
    ORU_LOG(ORU_LOG_STATUS, "Setting program through id = %d", programId);
    if (programId == -1) {
        ORU_LOG(ORU_LOG_WARNING, "loadProgram canceled; iPresetID == -1");
        return 1;
    }
    const int bank = lockedCurrentBank();
    oruPresetManager* db = bankDatabase();
    orucSampleBuffer<uint8_t> buffer;
    const bool found = db && db->getPresetContent(bank, programId, buffer, nullptr);

    // The requested slot becomes current even when it holds nothing, so that a later
    // "save current program" writes into that slot and never over the program that was
    // current before (whose content the chain no longer shows).
    const bool validSlot = bank >= 0 && programId >= 0 && programId < ORU_BANK_MAX_PROGRAMS;
    {
        oruChainReader lock(m_chainLock);
        m_programBank.iCurrentProgram = validSlot ? programId : -1;
    }
    if (orucProgramLoading* programs = programStore())
        programs->loadChunk(found ? buffer.samples() : nullptr, found ? buffer.capacity() : 0, true);

    wxString name = oruPresetManager::kEmptyProgramName;
    if (found && db) name = db->getPresetName(bank, programId);
    setProgramName(name);

    m_map.verifyParamMap();

    float percent = 0.0f;
    if (m_costs.estimateCpuLoad(&percent))
        ORU_LOG(ORU_LOG_STATUS, "Estimated CPU load for this preset is %.2f %%", static_cast<double>(percent));
    buffer.release();
    m_hooks.hostProgramChanged();
    return 1;
}

template <typename T, int n>
bool orucBankStore<T, n>::adoptNamedProgram(int bank, int program)
{
    oruPresetManager* db = bankDatabase();
    if (!db || program < 0 || program >= ORU_BANK_MAX_PROGRAMS || !db->checkBankID(bank)) return false;
    // The caller tells the host of the program that named this bank.
    if (bank != lockedCurrentBank() && !chooseBank(bank)) return false;
    {
        oruChainReader lock(m_chainLock);
        m_programBank.iCurrentProgram = program;
    }
    setProgramName(db->getPresetName(bank, program));
    ORU_LOG(ORU_LOG_STATUS, "The loaded program names program %d of bank %d: it is the current one", program, bank);
    return true;
}

template <typename T, int n>
int orucBankStore<T, n>::getCurrentProgram()
{
    const int program = m_programBank.iCurrentProgram.load();
    ORU_LOG(ORU_LOG_STATUS, "Returning getCurrentProgram = %d", program);
    return program;
}

template <typename T, int n>
void orucBankStore<T, n>::setCurrent(int bank, int program)
{
    m_programBank.iCurrentBank = bank;
    m_programBank.iCurrentProgram = program;
}

// ---------------------------------------------------------------------------------------
// Storing

template <typename T, int n>
int orucBankStore<T, n>::savePresetToBank(const wxString& name, int bank, const wxString& text, int program)
{
    void* chunk = nullptr;
    int size = 0;
    orucProgramLoading* programs = programStore();
    if (!programs || !programs->readProgram(&chunk, &size) || !chunk) {
        delete[] static_cast<uint8_t*>(chunk);
        return -1;
    }
    // A program stored in a bank is that slot itself: it names no other.
    orucProgramChunk::stampProgram(static_cast<unsigned char*>(chunk), size, -1, -1);
    oruPresetManager* db = bankDatabase();
    const int saved = db ? db->savePresetToBank(name, bank, text, program, static_cast<const uint8_t*>(chunk), size) : -1;
    delete[] static_cast<uint8_t*>(chunk);
    if (saved >= 0) {
        {
            // A save into another bank leaves this engine where it stands.
            oruChainReader lock(m_chainLock);
            if (bank == m_programBank.iCurrentBank) m_programBank.iCurrentProgram = saved;
        }
        m_hooks.hostProgramChanged();  // the slot's name and the current program
    }
    return saved;
}

template <typename T, int n>
int orucBankStore<T, n>::deleteProgram(bool resetOnly)
{
    int bank;
    int program;
    {
        oruChainReader lock(m_chainLock);
        bank = m_programBank.iCurrentBank;
        program = m_programBank.iCurrentProgram;
    }
    int result = 1;
    if (!resetOnly) {
        if (program == -1 || bank == -1) {
            result = 0;
        } else {
            // Disk work and possible messages of the database: without the chain lock. A
            // refused deletion (factory bank, unreadable or unwritable file) is no success;
            // the program id is dropped all the same, since the chain is emptied below.
            oruPresetManager* db = bankDatabase();
            if (!db || db->savePresetToBank(wxString(), bank, wxString(), program, nullptr, 0) < 0) result = 0;
            oruChainReader lock(m_chainLock);
            if (m_programBank.iCurrentBank == bank && m_programBank.iCurrentProgram == program)
                m_programBank.iCurrentProgram = -1;
        }
    }
    if (orucProgramLoading* programs = programStore()) programs->loadChunk(nullptr, 0, true);
    m_hooks.hostProgramChanged();
    return result;
}

template <typename T, int n>
void orucBankStore<T, n>::deleteBank()
{
    const int bank = lockedCurrentBank();
    // The database removes the file and may show its factory-bank or failure message:
    // the audio thread keeps running meanwhile.
    oruPresetManager* db = bankDatabase();
    const int next = db ? db->deleteBank(bank) : -1;
    {
        oruChainReader lock(m_chainLock);
        m_programBank.iCurrentProgram = -1;
        m_programBank.iCurrentBank = next;
    }
    m_hooks.hostProgramChanged();
}

template <typename T, int n>
int orucBankStore<T, n>::newBank()
{
    oruPresetManager* db = bankDatabase();
    const int id = db ? db->newBank() : -1;
    selectBank(id);
    return id;
}

template <typename T, int n>
int orucBankStore<T, n>::setBank(const void* data, int size)
{
    if (!data || size < kBankHeaderBytes) {
        ORU_LOG(ORU_LOG_ERROR, "setBank data is less than header of bank");
        return 0;
    }
    int32_t version;
    std::memcpy(&version, data, sizeof version);
    if (version != ORU_BANK_FILE_VERSION) {
        ORU_LOG(ORU_LOG_ERROR, "setBank data version (%d) is not current version (%d)", static_cast<int>(version),
                static_cast<int>(ORU_BANK_FILE_VERSION));
        return 0;
    }
    // An accepted image leaves the banks as they are: the hosts are told there are no
    // bank chunks, and replacing a bank from a host image is not offered.
    return 1;
}

template <typename T, int n>
int orucBankStore<T, n>::getBank(void** data, int* size)
{
    const int bank = lockedCurrentBank();
    orucSampleBuffer<uint8_t> buffer;
    oruPresetManager* db = bankDatabase();
    uint8_t* image = nullptr;
    int length = 0;
    if (db && db->getBankContent(bank, buffer) && buffer.capacity() > 0) {
        length = buffer.capacity();
        image = new uint8_t[static_cast<size_t>(length)];
        std::memcpy(image, buffer.samples(), static_cast<size_t>(length));
    }
    buffer.release();
    if (data) *data = image;
    else delete[] image;
    if (size) *size = data ? length : 0;
    return 1;
}

template <typename T, int n>
int orucBankStore<T, n>::getProgramsInBank()
{
    return m_pPresetManager ? m_pPresetManager->getPresetsInBank(m_programBank.iCurrentBank) : 0;
}

template <typename T, int n>
const char* orucBankStore<T, n>::getProgramNameIndexed(int index)
{
    // One answer buffer per thread: valid until this thread's next call, so engines asked from
    // different host threads never overwrite each other's answer.
    static thread_local char s_name[kIndexedNameBytes];
    const wxString name = m_pPresetManager ? m_pPresetManager->getPresetName(m_programBank.iCurrentBank, index)
                                           : wxString(oruPresetManager::kEmptyProgramName);
    copyBounded(name.utf8_str().data(), s_name, kIndexedNameBytes);
    return s_name;
}

template <typename T, int n>
void orucBankStore<T, n>::copyProgramName(char* name, int capacity)
{
    copyBounded(m_programName.utf8_str().data(), name, capacity);
}

// ---------------------------------------------------------------------------------------
// Import and export

template <typename T, int n>
int orucBankStore<T, n>::exportProgram(const wxString& fileName)
{
    oruPresetManager* db = bankDatabase();
    if (!db) return 0;
    return oruExportProgramFile(*db, m_hooks.transferWindow(), getCurrentBank(), getCurrentProgramId(), fileName);
}

template <typename T, int n>
int orucBankStore<T, n>::importProgram(const wxString& fileName)
{
    oruPresetManager* db = bankDatabase();
    if (!db) return -1;
    return oruImportProgramFile(*db, m_hooks.transferWindow(), getCurrentBank(), getCurrentProgramId(), fileName);
}

template <typename T, int n>
int orucBankStore<T, n>::exportBank()
{
    // Shift is read before any box opens: holding it asks for one file per program.
    const bool oneFilePerProgram = oruLogIsShiftHeld();
    oruPresetManager* db = bankDatabase();
    if (!db) return 0;
    return oruExportBankFile(*db, m_hooks.transferWindow(), getCurrentBank(), oneFilePerProgram,
                             m_hooks.programFileType());
}

template <typename T, int n>
int orucBankStore<T, n>::importBank()
{
    oruPresetManager* db = bankDatabase();
    if (!db) return 1;
    const int id = oruImportBankFile(*db, m_hooks.transferWindow());
    if (id != ORU_IMPORT_CANCELLED) selectBank(id);
    return 1;
}

// ---------------------------------------------------------------------------------------
// The preset timer

template <typename T, int n>
void orucBankStore<T, n>::startPresetTimer()
{
    m_presetTimer.store(wallClockMs());
}

template <typename T, int n>
bool orucBankStore<T, n>::testPresetTimerTooClose(int milliseconds)
{
    const int64_t started = m_presetTimer.load();
    if (started == 0) return false;
    const int64_t now = wallClockMs();
    const int elapsed = static_cast<int>(now - started);
    if (now < started + milliseconds) {
        ORU_LOG(ORU_LOG_WARNING, "testPresetTimerTooClose too close (%d ms.). Did we just reset the timer?", elapsed);
        return true;
    }
    ORU_LOG(ORU_LOG_STATUS, "testPresetTimerTooClose says (%d ms.)", elapsed);
    return false;
}

template class orucBankStore<float, 0>;
template class orucBankStore<double, 1>;
