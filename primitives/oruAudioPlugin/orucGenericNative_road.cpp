// The engine's side of the stream and the small operations around it: the block entry, the
// stream's start and stop, preparation and rate switching and the skip bracket, which the
// stream (orucStream) does; the chain levels, meters and switches (kept in the road); the
// options; the editor hooks.
#include "orucGenericNative.h"

#include <algorithm>
#include <cmath>

#include "oruEditorServices.h"
#include "oruLog.h"

// ---------------------------------------------------------------------------------------
// Block entry, the stream, rates and preparation (the stream's)

template <typename T, int n>
void orucGenericNative<T, n>::processPlanar(float** inputs, float** outputs, int count)
{
    m_stream.processPlanar(inputs, outputs, count);
}

template <typename T, int n>
int orucGenericNative<T, n>::processInterleaved(float* samples, int count, int channels)
{
    return m_stream.processInterleaved(samples, count, channels);
}

template <typename T, int n>
void orucGenericNative<T, n>::OnStartStream()
{
    ORU_MEMBER_SCOPE(orucGenericNative, OnStartStream);
    m_stream.start();
}

template <typename T, int n>
void orucGenericNative<T, n>::OnStopStream()
{
    ORU_MEMBER_SCOPE(orucGenericNative, OnStopStream);
    m_stream.stop();
}

template <typename T, int n>
bool orucGenericNative<T, n>::prepareProcessing()
{
    ORU_MEMBER_SCOPE(orucGenericNative, prepareProcessing);
    return m_stream.prepare();
}

template <typename T, int n>
bool orucGenericNative<T, n>::unprepareProcessing()
{
    ORU_MEMBER_SCOPE(orucGenericNative, unprepareProcessing);
    return m_stream.unprepareChain();
}

template <typename T, int n>
void orucGenericNative<T, n>::setExternalSampleRate(float rate)
{
    ORU_MEMBER_SCOPE(orucGenericNative, setExternalSampleRate);
    m_stream.setStreamRate(rate);
}

template <typename T, int n>
void orucGenericNative<T, n>::setMaxBlockSize(int frames)
{
    ORU_MEMBER_SCOPE(orucGenericNative, setMaxBlockSize);
    m_stream.setMaxBlockFrames(frames);
}

template <typename T, int n>
int orucGenericNative<T, n>::getMaxBlockSize()
{
    return m_stream.maxBlockFrames();
}

template <typename T, int n>
orucProcessSpec orucGenericNative<T, n>::getProcessSpec()
{
    return m_stream.processSpec();
}

template <typename T, int n>
void orucGenericNative<T, n>::doSkipProcessing(bool fastRamp, bool rampFromZero)
{
    m_stream.doSkip(fastRamp, rampFromZero);
}

template <typename T, int n>
void orucGenericNative<T, n>::dontSkipProcessing()
{
    m_stream.dontSkip();
}

template <typename T, int n>
void orucGenericNative<T, n>::fadeOutAndSkipProcessing()
{
    m_stream.fadeOutAndSkip();
}

// ---------------------------------------------------------------------------------------
// Editor idle

template <typename T, int n>
void orucGenericNative<T, n>::OnEditorIdle()
{
    m_stream.reportNonFiniteInput();
    m_stream.writeHeldSkipRows();
    m_map.reflectAutomatedPanels();
    oruEditorServices& editor = oruServices();
    if (m_pGUI) editor.noteEditorIdle(m_pGUI);  // a rebuild that waited for this turn starts
    if (!m_road.takeLevelsToReflect()) return;
    if (!m_pGUI) return;
    editor.reflectPanelAsync(editor.getChainHeaderPanel(m_pGUI));
}

// ---------------------------------------------------------------------------------------
// Channels

template <typename T, int n>
void orucGenericNative<T, n>::setChannels(int channels)
{
    ORU_MEMBER_SCOPE(orucGenericNative, setChannels);
    // Counts until the next block brings its own channel count; nothing is re-prepared.
    m_road.setBlockChannels(channels);
}

// ---------------------------------------------------------------------------------------
// Chain levels, meters and switches

template <typename T, int n>
bool orucGenericNative<T, n>::setChainParameterBool(int id, bool /*value*/)
{
    return setChainParameterFloat(id, 0.0f);
}

template <typename T, int n>
bool orucGenericNative<T, n>::setChainParameterInt(int id, int /*value*/)
{
    return setChainParameterFloat(id, 0.0f);
}

template <typename T, int n>
bool orucGenericNative<T, n>::setChainParameterFloat(int id, float value)
{
    if (id != oruCode(oruStockId::OutputLevel) && id != oruCode(oruStockId::InputLevel)) return false;
    if (std::isnan(value)) {
        ORU_LOG(ORU_LOG_WARNING, "Chain level %d: not a number refused", id);
        return true;
    }
    // No lock: the walk glides to the new gain from the next block on.
    m_road.setLevelDb(id == oruCode(oruStockId::InputLevel), value);
    return true;
}

template <typename T, int n>
bool orucGenericNative<T, n>::getChainParameterBool(int id, bool* /*value*/)
{
    oruChainReader lock(m_chain.lock());
    return id == oruCode(oruStockId::OutputLevel) || id == oruCode(oruStockId::InputLevel);
}

template <typename T, int n>
bool orucGenericNative<T, n>::getChainParameterInt(int id, int* /*value*/)
{
    oruChainReader lock(m_chain.lock());
    return id == oruCode(oruStockId::OutputLevel) || id == oruCode(oruStockId::InputLevel);
}

template <typename T, int n>
bool orucGenericNative<T, n>::getChainParameterFloat(int id, float* value)
{
    oruChainReader lock(m_chain.lock());
    if (id != oruCode(oruStockId::OutputLevel) && id != oruCode(oruStockId::InputLevel)) return false;
    if (value) *value = float(m_road.levelDb(id == oruCode(oruStockId::InputLevel)));
    return true;
}

template <typename T, int n>
float orucGenericNative<T, n>::getInputPeakDb()
{
    return m_road.inputPeakDb();
}

template <typename T, int n>
float orucGenericNative<T, n>::getInputLevelDb()
{
    return m_road.inputLevelDb();
}

template <typename T, int n>
float orucGenericNative<T, n>::getOutputLevelDb()
{
    return m_road.outputLevelDb();
}

template <typename T, int n>
float orucGenericNative<T, n>::getFlushedValue()
{
    return m_road.clipLamp();
}

template <typename T, int n>
void orucGenericNative<T, n>::resetInputPeak()
{
    m_road.resetPeakHold(true);
}

template <typename T, int n>
void orucGenericNative<T, n>::setInputAutoLevel(bool on)
{
    m_road.setAutoLevel(true, on);
}

template <typename T, int n>
void orucGenericNative<T, n>::resetOutputPeak()
{
    m_road.resetPeakHold(false);
}

template <typename T, int n>
void orucGenericNative<T, n>::setOutputPeakFollow(bool on)
{
    m_road.setAutoLevel(false, on);
}

template <typename T, int n>
void orucGenericNative<T, n>::loadOptions()
{
    bool automation = oruIsAutomationEnabled();
    if (automation) {
        oruTextFile* file = openOptions(false);
        automation = getOptionInt(file, "enable automation", 1) == 1;
        closeOptions(file);
    }
    m_map.setAutomationOption(automation);

    oruTextFile* file = openOptions(false);
    int rows = getOptionInt(file, "unit_height", 0);
    closeOptions(file);
    if (rows == 0) {
        int screen = oruServices().getPrimaryScreenHeight();
        if (screen <= 0) screen = 1080;  // no display known: a common screen
        rows = (screen - 200) / 64;
    }
    m_iUnitHeight = std::clamp(rows, 2, 16);
}

template <typename T, int n>
bool orucGenericNative<T, n>::clearPreset()
{
    OnSetPreset(nullptr, 0, false);
    return true;
}

// ---------------------------------------------------------------------------------------
// Editor hooks

template <typename T, int n>
oruGenericGUI* orucGenericNative<T, n>::createGUI(wxWindow* parent)
{
    ORU_MEMBER_SCOPE(orucGenericNative, createGUI);
    {
        oruChainReader lock(m_chain.lock());
        if (m_pGUI) {
            ORU_LOG(ORU_LOG_STATUS, "Returning existing m_pGUI");
            return m_pGUI;
        }
        ORU_LOG(ORU_LOG_STATUS, "Creating new m_pGUI");
    }
    // Built without holding the chain lock: loading the skin and decoding every panel's
    // picture takes many audio blocks, which would all play muted. The editor takes the lock
    // for each module it asks for; a chain edit meanwhile posts its own rebuild.
    oruGenericGUI* gui = OnCreateGUI(parent);
    oruChainLocker lock(m_chain.lock());
    if (gui) m_pGUI = gui;
    if (m_pGUI) OnRefreshGUI();
    return m_pGUI;
}

template <typename T, int n>
wxWindow* orucGenericNative<T, n>::getGUIPanel()
{
    oruChainReader lock(m_chain.lock());
    return m_pGUI ? oruServices().getChainHeaderWindow(m_pGUI) : nullptr;
}

template class orucGenericNative<float, 0>;
template class orucGenericNative<double, 1>;
