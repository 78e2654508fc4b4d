// The engine's side of the program store (orucProgramStore: the host's read-out and load of
// program chunks, the rebuild for a new rate, the exchange a load offers the audio thread):
// the engine interface's operations of that kind, which delegate to it, and what the store
// reaches of the engine (ProgramHooks).
//
// Locking: the store holds the chain lock only for copies and pointer exchanges. Editor work
// is only ever posted (panel reflects, module refresh) and message boxes from other threads
// are shown later on the GUI thread (oruMessage), so a host thread never touches a window.
#include "orucGenericNative.h"

#include "oruEditorServices.h"
#include "oruFormatWrapper.h"
#include "oruLog.h"

// ---------------------------------------------------------------------------------------
// Host read-out

template <typename T, int n>
bool orucGenericNative<T, n>::getPreset(void** data, int* size)
{
    ORU_MEMBER_SCOPE(orucGenericNative, getPreset);
    return m_programs.getPreset(data, size);
}

// ---------------------------------------------------------------------------------------
// Host load

template <typename T, int n>
bool orucGenericNative<T, n>::setPreset(const void* data, int size, bool fromBank)
{
    const bool loaded = m_programs.setPreset(data, size, fromBank);
    // A program of the bank is loaded by setProgram, which tells the host once it is named.
    if (!fromBank) tellHostProgramChanged();
    return loaded;
}

// ---------------------------------------------------------------------------------------
// What the program store reaches of the engine

template <typename T, int n>
const char* orucGenericNative<T, n>::ProgramHooks::chunkMagic()
{
    return engine.getChunkMagic();
}

template <typename T, int n>
bool orucGenericNative<T, n>::ProgramHooks::acceptsChunkMagic(const char* magic)
{
    return engine.acceptChunkMagic(magic);
}

template <typename T, int n>
void orucGenericNative<T, n>::ProgramHooks::requestEditorRefresh()
{
    engine.requestEditorRefresh();
}

template <typename T, int n>
void orucGenericNative<T, n>::ProgramHooks::reflectChainHeader()
{
    if (engine.m_pGUI) oruServices().reflectPanelAsync(oruServices().getChainHeaderPanel(engine.m_pGUI));
}

template <typename T, int n>
void orucGenericNative<T, n>::ProgramHooks::programAdopted()
{
    // Not the GUI thread: the wrapper tells the host at its next idle or resume.
    if (engine.m_pHost) engine.m_pHost->OnProgramChanged(true);
}

template class orucGenericNative<float, 0>;
template class orucGenericNative<double, 1>;
