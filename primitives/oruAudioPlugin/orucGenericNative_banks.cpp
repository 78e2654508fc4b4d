// The engine's side of the program store: where it stands in the banks (current bank and
// program), loading a program with an estimate of its CPU load, saving into a bank,
// deleting and creating banks, the host's bank image, the preset timer, and the four
// import/export operations that wrap the bank database's transfer flows. The bank store
// (orucBankStore) does them; the engine delegates, and BankHooks below is what the store
// reaches of the engine (the program store, the map and the chain editor it reaches directly).
//
// Locking: the chain lock guards the engine's own fields and the chain. The bank
// database has its own process-wide lock and may show message boxes (factory bank,
// failed writes); none of that work runs under the chain lock, so the audio thread never
// waits behind the disk or a dialog. Where the chain lock is held together with the
// database lock, the chain lock is taken first (selectBank).
#include "orucGenericNative.h"

#include "oruFormatWrapper.h"

namespace {

// The joined vendor and product text lives in a 72-byte field of the hosts.
constexpr size_t kVendorAndProductChars = 71;

}  // namespace

template <typename T, int n>
wxString orucGenericNative<T, n>::getVendorAndProduct()
{
    wxString joined = wxString::FromUTF8(getVendorString()) + " " + wxString::FromUTF8(getProductString());
    if (joined.length() > kVendorAndProductChars) joined.Truncate(kVendorAndProductChars);
    return joined;
}

// The bank store tells the host of the program changes it makes (BankHooks::hostProgramChanged).
template <typename T, int n>
bool orucGenericNative<T, n>::selectBank(int bankId)
{
    return m_banks.selectBank(bankId);
}

template <typename T, int n>
int orucGenericNative<T, n>::setProgram(int programId)
{
    return m_banks.setProgram(programId);
}

template <typename T, int n>
int orucGenericNative<T, n>::savePresetToBank(const wxString& name, int bank, const wxString& text, int program)
{
    return m_banks.savePresetToBank(name, bank, text, program);
}

template <typename T, int n>
int orucGenericNative<T, n>::deleteProgram(bool resetOnly)
{
    return m_banks.deleteProgram(resetOnly);
}

template <typename T, int n>
void orucGenericNative<T, n>::deleteBank()
{
    m_banks.deleteBank();
}

template <typename T, int n>
void orucGenericNative<T, n>::tellHostProgramChanged()
{
    if (m_pHost) m_pHost->OnProgramChanged(onAudioThread());
}

template <typename T, int n>
int orucGenericNative<T, n>::newBank()
{
    return m_banks.newBank();
}

template <typename T, int n>
int orucGenericNative<T, n>::setBank(const void* data, int size)
{
    return m_banks.setBank(data, size);
}

template <typename T, int n>
int orucGenericNative<T, n>::getBank(void** data, int* size)
{
    return m_banks.getBank(data, size);
}

template <typename T, int n>
void orucGenericNative<T, n>::startPresetTimer()
{
    m_banks.startPresetTimer();
}

template <typename T, int n>
bool orucGenericNative<T, n>::testPresetTimerTooClose(int milliseconds)
{
    return m_banks.testPresetTimerTooClose(milliseconds);
}

template <typename T, int n>
int orucGenericNative<T, n>::exportProgram(const wxString& fileName)
{
    return m_banks.exportProgram(fileName);
}

template <typename T, int n>
int orucGenericNative<T, n>::importProgram(const wxString& fileName)
{
    return m_banks.importProgram(fileName);
}

template <typename T, int n>
int orucGenericNative<T, n>::exportBank()
{
    return m_banks.exportBank();
}

template <typename T, int n>
int orucGenericNative<T, n>::importBank()
{
    return m_banks.importBank();
}

// ---------------------------------------------------------------------------------------
// Program names

template <typename T, int n>
void orucGenericNative<T, n>::getProgramName(char* name)
{
    m_banks.copyProgramName(name, orucBankStore<T, n>::kHostProgramNameBytes);
}

template <typename T, int n>
int orucGenericNative<T, n>::getProgramsInBank()
{
    return m_banks.getProgramsInBank();
}

template <typename T, int n>
const char* orucGenericNative<T, n>::getProgramNameIndexed(int index)
{
    return m_banks.getProgramNameIndexed(index);
}

template <typename T, int n>
int orucGenericNative<T, n>::getCurrentProgram()
{
    return m_banks.getCurrentProgram();
}

// ---------------------------------------------------------------------------------------
// What the bank store reaches of the engine

template <typename T, int n>
void orucGenericNative<T, n>::BankHooks::bankSelected()
{
    engine.OnBankSelected();
}

template <typename T, int n>
wxWindow* orucGenericNative<T, n>::BankHooks::transferWindow()
{
    return engine.getGUIPanel();
}

template <typename T, int n>
wxString orucGenericNative<T, n>::BankHooks::programFileType()
{
    return engine.getProgramFileType();
}

template class orucGenericNative<float, 0>;
template class orucGenericNative<double, 1>;
