// The engine's side of the program store: where it stands in the banks (current bank and
// program), loading a program with an estimate of its CPU load, saving into a bank,
// deleting and creating banks, the host's bank image, the preset timer, and the four
// import/export operations that wrap the bank database's transfer flows.
//
// Locking: the chain lock guards the engine's own fields and the chain. The bank
// database has its own process-wide lock and may show message boxes (factory bank,
// failed writes); none of that work runs under the chain lock, so the audio thread never
// waits behind the disk or a dialog. Where the chain lock is held together with the
// database lock, the chain lock is taken first (selectBank).
#include "orucGenericNative.h"

#include <cmath>
#include <cstring>

#include <wx/time.h>

#include "PresetManager/oruBankTransfer.h"
#include "PresetManager/oruPresetManager.h"
#include "orucProgramChunk.h"
#include "oruLog.h"

namespace {

constexpr int kBankHeaderBytes = static_cast<int>(ORU_BANK_HEADER_SIZE);
// The joined vendor and product text lives in a 72-byte field of the hosts.
constexpr size_t kVendorAndProductChars = 71;

int64_t wallClockMs()
{
    return static_cast<int64_t>(wxGetUTCTimeMillis().GetValue());
}

}  // namespace

template <typename T, int n>
oruPresetManager* orucGenericNative<T, n>::bankDatabase()
{
    if (!m_pPresetManager) ORU_LOG(ORU_LOG_BUG, "Engine has no bank database");
    return m_pPresetManager;
}

template <typename T, int n>
wxString orucGenericNative<T, n>::getVendorAndProduct()
{
    wxString joined = wxString::FromUTF8(getVendorString()) + " " + wxString::FromUTF8(getProductString());
    if (joined.length() > kVendorAndProductChars) joined.Truncate(kVendorAndProductChars);
    return joined;
}

template <typename T, int n>
bool orucGenericNative<T, n>::selectBank(int bankId)
{
    oruChainLocker lock(m_chainLock);
    oruPresetManager* db = bankDatabase();
    if (!db || !db->checkBankID(bankId)) {
        ORU_LOG(ORU_LOG_ERROR, "Bank %d does not exist", bankId);
        return false;
    }
    if (bankId != m_programBank.iCurrentBank) m_programBank.iCurrentProgram = -1;
    m_programBank.iCurrentBank = bankId;
    OnBankSelected();
    return true;
}

template <typename T, int n>
bool orucGenericNative<T, n>::estimateCpuLoad(float* percent)
{
    const float rate = getSampleRate();
    // Only the chain's types are read under the lock (their names are the modules' own
    // constants); the table of costs is searched after it, so no block waits for that.
    struct Entry {
        const char* typeName;
        bool mono;
    };
    Entry entries[ORUC_CHAIN_MODULE_LIMIT];
    int count = 0;
    {
        oruChainLocker lock(m_chainLock);
        for (Module* module : m_modules) {
            if (count == ORUC_CHAIN_MODULE_LIMIT) return false;
            entries[count++] = {module->getTypeName(), module->getChannelMode() == 1};
        }
    }
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) {
        double cost = 0.0;
        if (!findModuleCost(entries[i].typeName, entries[i].mono, &cost)) return false;
        const float load = static_cast<float>(cost) * rate / 1000000.0f;
        if (!(load >= 0.0f)) return false;  // negative (not measured) or not a number
        sum += load;
    }
    *percent = sum * 100.0f;
    return true;
}

template <typename T, int n>
int orucGenericNative<T, n>::setProgram(int programId)
{
    ORU_LOG(ORU_LOG_STATUS, "Setting program through id = %d", programId);
    if (programId == -1) {
        ORU_LOG(ORU_LOG_WARNING, "loadProgram canceled; iPresetID == -1");
        return 1;
    }
    int bank;
    {
        oruChainLocker lock(m_chainLock);
        bank = m_programBank.iCurrentBank;
    }
    oruPresetManager* db = bankDatabase();
    orucSampleBuffer<uint8_t> buffer;
    const bool found = db && db->getPresetContent(bank, programId, buffer, nullptr);

    // The requested slot becomes current even when it holds nothing, so that a later
    // "save current program" writes into that slot and never over the program that was
    // current before (whose content the chain no longer shows).
    const bool validSlot = bank >= 0 && programId >= 0 && programId < ORU_BANK_MAX_PROGRAMS;
    {
        oruChainLocker lock(m_chainLock);
        m_programBank.iCurrentProgram = validSlot ? programId : -1;
    }
    setPreset(found ? buffer.samples() : nullptr, found ? buffer.capacity() : 0, true);

    wxString name = oruPresetManager::kEmptyProgramName;
    if (found && db) name = db->getPresetName(bank, programId);
    setProgramNameString(name);

    verifyParamMap();

    float percent = 0.0f;
    if (estimateCpuLoad(&percent))
        ORU_LOG(ORU_LOG_STATUS, "Estimated CPU load for this preset is %.2f %%", static_cast<double>(percent));
    buffer.release();
    return 1;
}

template <typename T, int n>
int orucGenericNative<T, n>::savePresetToBank(const wxString& name, int bank, const wxString& text, int program)
{
    void* chunk = nullptr;
    int size = 0;
    if (!getPreset(&chunk, &size) || !chunk) {
        delete[] static_cast<uint8_t*>(chunk);
        return -1;
    }
    oruPresetManager* db = bankDatabase();
    const int saved = db ? db->savePresetToBank(name, bank, text, program, static_cast<const uint8_t*>(chunk), size) : -1;
    delete[] static_cast<uint8_t*>(chunk);
    if (saved >= 0) {
        // A save into another bank leaves this engine where it stands.
        oruChainLocker lock(m_chainLock);
        if (bank == m_programBank.iCurrentBank) m_programBank.iCurrentProgram = saved;
    }
    return saved;
}

template <typename T, int n>
int orucGenericNative<T, n>::deleteProgram(bool resetOnly)
{
    int bank;
    int program;
    {
        oruChainLocker lock(m_chainLock);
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
            oruChainLocker lock(m_chainLock);
            if (m_programBank.iCurrentBank == bank && m_programBank.iCurrentProgram == program)
                m_programBank.iCurrentProgram = -1;
        }
    }
    OnSetPreset(nullptr, 0, true);
    return result;
}

template <typename T, int n>
void orucGenericNative<T, n>::deleteBank()
{
    int bank;
    {
        oruChainLocker lock(m_chainLock);
        bank = m_programBank.iCurrentBank;
    }
    // The database removes the file and may show its factory-bank or failure message:
    // the audio thread keeps running meanwhile.
    oruPresetManager* db = bankDatabase();
    const int next = db ? db->deleteBank(bank) : -1;
    oruChainLocker lock(m_chainLock);
    m_programBank.iCurrentProgram = -1;
    m_programBank.iCurrentBank = next;
}

template <typename T, int n>
int orucGenericNative<T, n>::newBank()
{
    oruPresetManager* db = bankDatabase();
    const int id = db ? db->newBank() : -1;
    selectBank(id);
    return id;
}

template <typename T, int n>
int orucGenericNative<T, n>::setBank(const void* data, int size)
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
int orucGenericNative<T, n>::getBank(void** data, int* size)
{
    int bank;
    {
        oruChainLocker lock(m_chainLock);
        bank = m_programBank.iCurrentBank;
    }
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
void orucGenericNative<T, n>::startPresetTimer()
{
    m_presetTimer.store(wallClockMs());
}

template <typename T, int n>
bool orucGenericNative<T, n>::testPresetTimerTooClose(int milliseconds)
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

template <typename T, int n>
int orucGenericNative<T, n>::exportProgram(const wxString& fileName)
{
    oruPresetManager* db = bankDatabase();
    if (!db) return 0;
    return oruExportProgramFile(*db, getGUIPanel(), getCurrentBank(), getCurrentProgramId(), fileName);
}

template <typename T, int n>
int orucGenericNative<T, n>::importProgram(const wxString& fileName)
{
    oruPresetManager* db = bankDatabase();
    if (!db) return -1;
    return oruImportProgramFile(*db, getGUIPanel(), getCurrentBank(), getCurrentProgramId(), fileName);
}

template <typename T, int n>
int orucGenericNative<T, n>::exportBank()
{
    // Shift is read before any box opens: holding it asks for one file per program.
    const bool oneFilePerProgram = oruLogIsShiftHeld();
    oruPresetManager* db = bankDatabase();
    if (!db) return 0;
    return oruExportBankFile(*db, getGUIPanel(), getCurrentBank(), oneFilePerProgram, getProgramFileType());
}

template <typename T, int n>
int orucGenericNative<T, n>::importBank()
{
    oruPresetManager* db = bankDatabase();
    if (!db) return 1;
    const int id = oruImportBankFile(*db, getGUIPanel());
    if (id != ORU_IMPORT_CANCELLED) selectBank(id);
    return 1;
}

template class orucGenericNative<float, 0>;
template class orucGenericNative<double, 1>;
