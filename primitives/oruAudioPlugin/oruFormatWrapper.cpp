#include "oruFormatWrapper.h"

#include "oruDirectories.h"
#include "oruEdition.h"
#include "oruLog.h"
#include "oruMessage.h"
#include "oruOptions.h"
#include "oruTextFile.h"

namespace {
const char* const kProductName = "Ostrana Lumr";
const char* const kCompanyName = "Tavrel Electronics";
}  // namespace

oruFormatWrapper::oruFormatWrapper()
    : m_pActiveEngine(nullptr), m_iPendingChannel(-1), m_iPendingPrecision(-1)
{
    for (II_miscNativeAccess*& e : m_pEngines) e = nullptr;
}

oruFormatWrapper::~oruFormatWrapper()
{
    // The wrapper owns its engines: whatever deleteEngines did not visit goes now.
    for (II_miscNativeAccess*& e : m_pEngines) {
        delete e;
        e = nullptr;
    }
    m_pActiveEngine = nullptr;
}

template <typename Visit>
void oruFormatWrapper::forEachEngine(Visit visit)
{
    for (int c = 0; c < kChannels; ++c) {
        for (int slot : {c, kPrecisionSlots + c}) {
            if (m_pEngines[slot] && !visit(m_pEngines[slot])) return;
        }
    }
}

void oruFormatWrapper::selectEngine()
{
    if (m_pEngines[0] || m_pEngines[kPrecisionSlots]) {
        // Once per wrapper: a second engine would replace (and leak) the first.
        ORU_LOG(ORU_LOG_BUG, "selectEngine called on a wrapper that already holds its engine");
        return;
    }
    oruMessageSetCaption(kProductName);
    getModuleDirectory();
    getInstallationDirectory(kProductName, kCompanyName);
    makeInstallationPath("");
    oruSettleDataRoot();  // a read-only installation keeps its users' state in their own folder

    oruTextFile* file = openOptionsFile();
    const bool doublePrecision = readOptionSwitch(file, "qualitymode", false);
    closeOptionsFile(file);

    // The engine is completed before it becomes active: postCtor may already call the host
    // callbacks, which need no active engine.
    const int slot = doublePrecision ? kPrecisionSlots : 0;
    const oruEdition* edition = oruGetEdition();
    if (!edition) {
        ORU_LOG(ORU_LOG_BUG, "No edition installed: the wrapper has no engine to create");
        return;
    }
    m_pEngines[slot] = edition->createEngine(doublePrecision, this);
    m_pEngines[slot]->postCtor(-1, -1);
    selectEngine(0, doublePrecision ? 1 : 0);
}

void oruFormatWrapper::selectEngine(int channel, int precision)
{
    ORU_SCOPE("oruFormatWrapper::selectEngine");
    if (channel < 0 || channel >= kChannels || (precision != 0 && precision != 1)) {
        m_pActiveEngine = nullptr;
        return;
    }
    m_pActiveEngine = m_pEngines[precision == 0 ? channel : kPrecisionSlots + channel];
}

II_miscNativeAccess* oruFormatWrapper::pendingTarget() const
{
    if (m_iPendingChannel < 0 || m_iPendingChannel >= kChannels) return nullptr;
    if (m_iPendingPrecision != 0 && m_iPendingPrecision != 1) return nullptr;
    return m_pEngines[m_iPendingPrecision == 0 ? m_iPendingChannel : kPrecisionSlots + m_iPendingChannel];
}

void oruFormatWrapper::prepareSwitchToChannel()
{
    ORU_SCOPE("oruFormatWrapper::prepareSwitchToChannel");
    II_miscNativeAccess* target = pendingTarget();
    if (!target) {
        // A request that names no engine is dropped: the active engine keeps the stream.
        m_iPendingChannel = -1;
        m_iPendingPrecision = -1;
        return;
    }
    m_pActiveEngine->setChannelSwitch(false);
    target->setChannelSwitch(true);
}

void oruFormatWrapper::endSwitchToChannel()
{
    ORU_SCOPE("oruFormatWrapper::endSwitchToChannel");
    if (!switchPending()) return;
    const int latency = getLatencySamples();
    selectEngine(m_iPendingChannel, m_iPendingPrecision);
    m_iPendingChannel = -1;
    m_iPendingPrecision = -1;
    if (getLatencySamples() != latency) OnLatencyChanged();
}

void oruFormatWrapper::deleteEngines()
{
    for (int slot : {0, kPrecisionSlots}) {
        delete m_pEngines[slot];
        m_pEngines[slot] = nullptr;
    }
    m_pActiveEngine = nullptr;
}

oruTextFile* oruFormatWrapper::openOptionsFile() { return oruOpenOptions(false); }

bool oruFormatWrapper::readOptionSwitch(oruTextFile* file, const wxString& key, bool defaultValue)
{
    if (!file) return defaultValue;
    const wxString text = file->getValue(key, "nan");
    if (text == "nan") return defaultValue;
    return text.CmpNoCase("true") == 0 || text.CmpNoCase("yes") == 0 || text.CmpNoCase("on") == 0;
}

void oruFormatWrapper::closeOptionsFile(oruTextFile* file) { oruCloseOptions(file); }

// --- Engine interface: forwarded, broadcast or answered by the wrapper ---

void oruFormatWrapper::postCtor(int /*bank*/, int /*program*/) {}

wxSize oruFormatWrapper::getGUISize()
{
    return m_pActiveEngine->getGUISize();
}

oruGenericGUI* oruFormatWrapper::getMainGUI()
{
    return m_pActiveEngine->getMainGUI();
}

void oruFormatWrapper::clearMainGUI()
{
    m_pActiveEngine->clearMainGUI();
}

bool oruFormatWrapper::setChainParameterBool(int id, bool value)
{
    return m_pActiveEngine->setChainParameterBool(id, value);
}

bool oruFormatWrapper::setChainParameterInt(int id, int value)
{
    return m_pActiveEngine->setChainParameterInt(id, value);
}

bool oruFormatWrapper::setChainParameterFloat(int id, float value)
{
    return m_pActiveEngine->setChainParameterFloat(id, value);
}

bool oruFormatWrapper::getChainParameterBool(int id, bool* value)
{
    return m_pActiveEngine->getChainParameterBool(id, value);
}

bool oruFormatWrapper::getChainParameterInt(int id, int* value)
{
    return m_pActiveEngine->getChainParameterInt(id, value);
}

bool oruFormatWrapper::getChainParameterFloat(int id, float* value)
{
    return m_pActiveEngine->getChainParameterFloat(id, value);
}

wxWindow* oruFormatWrapper::getGUIPanel()
{
    return m_pActiveEngine->getGUIPanel();
}

bool oruFormatWrapper::clearPreset()
{
    return m_pActiveEngine->clearPreset();
}

bool oruFormatWrapper::openModuleTweak(wxWindow* parent)
{
    return m_pActiveEngine->openModuleTweak(parent);
}

oruControlCallback* oruFormatWrapper::getControlCallback()
{
    return nullptr;
}

int oruFormatWrapper::findModuleIndex(II_miscCoreAccess* module)
{
    return m_pActiveEngine->findModuleIndex(module);
}

bool oruFormatWrapper::moveModule(int from, int to)
{
    return m_pActiveEngine->moveModule(from, to);
}

void oruFormatWrapper::insertModuleLast(int coreIndex)
{
    m_pActiveEngine->insertModuleLast(coreIndex);
}

void oruFormatWrapper::deleteModule(II_miscCoreAccess* module)
{
    m_pActiveEngine->deleteModule(module);
}

void oruFormatWrapper::replaceModule(II_miscCoreAccess* module, int coreIndex)
{
    m_pActiveEngine->replaceModule(module, coreIndex);
}

void oruFormatWrapper::insertModuleAfter(II_miscCoreAccess* module, int coreIndex)
{
    m_pActiveEngine->insertModuleAfter(module, coreIndex);
}

void oruFormatWrapper::insertModuleAfter(II_miscCoreAccess* module, int coreIndex,
                                         const std::function<void(II_miscCoreAccess&)>& setUp)
{
    m_pActiveEngine->insertModuleAfter(module, coreIndex, setUp);
}

void oruFormatWrapper::insertModuleBefore(II_miscCoreAccess* module, int coreIndex)
{
    m_pActiveEngine->insertModuleBefore(module, coreIndex);
}

int oruFormatWrapper::getModuleCount()
{
    return m_pActiveEngine->getModuleCount();
}

bool oruFormatWrapper::prepareProcessing()
{
    bool result = true;
    forEachEngine([&](II_miscNativeAccess* e) { return result = e->prepareProcessing(); });
    return result;
}

bool oruFormatWrapper::unprepareProcessing()
{
    bool result = true;
    forEachEngine([&](II_miscNativeAccess* e) { return result = e->unprepareProcessing(); });
    return result;
}

void oruFormatWrapper::setOutputLimiter(bool on)
{
    forEachEngine([&](II_miscNativeAccess* e) { e->setOutputLimiter(on); return true; });
}

void oruFormatWrapper::setMidiLearnMenu(bool on)
{
    forEachEngine([&](II_miscNativeAccess* e) { e->setMidiLearnMenu(on); return true; });
}

bool oruFormatWrapper::getMidiLearnMenu()
{
    return m_pActiveEngine->getMidiLearnMenu();
}

void oruFormatWrapper::benchmarkModules()
{
    m_pActiveEngine->benchmarkModules();
}

wxString oruFormatWrapper::getCopyrightsText()
{
    return m_pActiveEngine->getCopyrightsText();
}

wxString oruFormatWrapper::getCreditsText()
{
    return m_pActiveEngine->getCreditsText();
}

void oruFormatWrapper::doSkipProcessing(bool fastRamp, bool rampFromZero)
{
    forEachEngine([&](II_miscNativeAccess* e) { e->doSkipProcessing(fastRamp, rampFromZero); return true; });
}

void oruFormatWrapper::dontSkipProcessing()
{
    forEachEngine([&](II_miscNativeAccess* e) { e->dontSkipProcessing(); return true; });
}

std::vector<MODULE_CORE_INFO>* oruFormatWrapper::getModuleCoreList()
{
    return m_pActiveEngine->getModuleCoreList();
}

std::vector<orucModuleCategory>* oruFormatWrapper::getModuleCoreCategories()
{
    return m_pActiveEngine->getModuleCoreCategories();
}

int oruFormatWrapper::getChainRoleAt(int index)
{
    return m_pActiveEngine->getChainRoleAt(index);
}

int oruFormatWrapper::getModuleCoreCategory(const wxString& typeName)
{
    return m_pActiveEngine->getModuleCoreCategory(typeName);
}

wxCriticalSection* oruFormatWrapper::getChainLock()
{
    return m_pActiveEngine->getChainLock();
}

void oruFormatWrapper::updateMappableParameter(int module, int parameter, int status, int data)
{
    m_pActiveEngine->updateMappableParameter(module, parameter, status, data);
}

int oruFormatWrapper::openMidiMap(wxWindow* parent, int module, int parameter)
{
    return m_pActiveEngine->openMidiMap(parent, module, parameter);
}

wxString oruFormatWrapper::getVendorAndProduct()
{
    return m_pActiveEngine->getVendorAndProduct();
}

float oruFormatWrapper::getInputPeakDb()
{
    return m_pActiveEngine->getInputPeakDb();
}

float oruFormatWrapper::getInputLevelDb()
{
    return m_pActiveEngine->getInputLevelDb();
}

float oruFormatWrapper::getOutputLevelDb()
{
    return m_pActiveEngine->getOutputLevelDb();
}

float oruFormatWrapper::getFlushedValue()
{
    return m_pActiveEngine->getFlushedValue();
}

bool oruFormatWrapper::hasBanks()
{
    return false;
}

wxString oruFormatWrapper::getUserGuideName()
{
    return m_pActiveEngine->getUserGuideName();
}

void oruFormatWrapper::OnOpenAbout(wxWindow* parent)
{
    m_pActiveEngine->OnOpenAbout(parent);
}

void oruFormatWrapper::loadOptions() {}

bool oruFormatWrapper::selectBank(int bankId)
{
    return m_pActiveEngine->selectBank(bankId);
}

int oruFormatWrapper::setProgram(int programId)
{
    return m_pActiveEngine->setProgram(programId);
}

int oruFormatWrapper::savePresetToBank(const wxString& /*name*/, int /*bank*/, const wxString& /*text*/, int /*program*/)
{
    return 0;
}

int oruFormatWrapper::deleteProgram(bool /*resetOnly*/)
{
    return 0;
}

int oruFormatWrapper::getCurrentBank()
{
    return -1;
}

int oruFormatWrapper::getCurrentProgramId()
{
    return -1;
}

int oruFormatWrapper::exportBank()
{
    return 0;
}

int oruFormatWrapper::importBank()
{
    return 0;
}

int oruFormatWrapper::exportProgram(const wxString& /*fileName*/)
{
    return 0;
}

int oruFormatWrapper::importProgram(const wxString& /*fileName*/)
{
    return -1;
}

void oruFormatWrapper::deleteBank() {}

int oruFormatWrapper::newBank()
{
    return -1;
}

wxString oruFormatWrapper::getProgramFileType()
{
    return wxString();
}

void oruFormatWrapper::resetInputPeak() {}

void oruFormatWrapper::setInputAutoLevel(bool /*on*/) {}

void oruFormatWrapper::resetOutputPeak() {}

void oruFormatWrapper::setOutputPeakFollow(bool /*on*/) {}

bool oruFormatWrapper::getOutputLimiter()
{
    return false;
}

void oruFormatWrapper::getProgramName(char* name)
{
    m_pActiveEngine->getProgramName(name);
}

wxString oruFormatWrapper::getProgramNameString()
{
    return m_pActiveEngine->getProgramNameString();
}

void oruFormatWrapper::setProgramName(char* name)
{
    m_pActiveEngine->setProgramName(name);
}

void oruFormatWrapper::setProgramNameString(const wxString& name)
{
    m_pActiveEngine->setProgramNameString(name);
}

oruTextFile* oruFormatWrapper::openOptions(bool /*forWriting*/)
{
    return nullptr;
}

void oruFormatWrapper::closeOptions(oruTextFile* /*file*/) {}

void oruFormatWrapper::writeOptionBool(const wxString& /*key*/, bool /*value*/) {}

void oruFormatWrapper::setOptionBool(oruTextFile* /*file*/, const wxString& /*key*/, bool /*value*/) {}

bool oruFormatWrapper::readOptionBool(const wxString& /*key*/, bool /*defaultValue*/)
{
    return false;
}

bool oruFormatWrapper::getOptionBool(oruTextFile* /*file*/, const wxString& /*key*/, bool /*defaultValue*/)
{
    return false;
}

void oruFormatWrapper::setOptionString(oruTextFile* /*file*/, const wxString& /*key*/, const wxString& /*value*/) {}

void oruFormatWrapper::setOptionInt(oruTextFile* /*file*/, const wxString& /*key*/, int /*value*/) {}

wxString oruFormatWrapper::getOptionString(oruTextFile* /*file*/, const wxString& /*key*/, const wxString& /*defaultValue*/)
{
    return wxString();
}

int oruFormatWrapper::getOptionInt(oruTextFile* /*file*/, const wxString& /*key*/, int /*defaultValue*/)
{
    return -1;
}

oruGenericGUI* oruFormatWrapper::createGUI(wxWindow* parent)
{
    return m_pActiveEngine->createGUI(parent);
}

oruModulePanel* oruFormatWrapper::getGUI(int moduleIndex, wxWindow* parent)
{
    return m_pActiveEngine->getGUI(moduleIndex, parent);
}

int oruFormatWrapper::getModuleHeight()
{
    return m_pActiveEngine->getModuleHeight();
}

bool oruFormatWrapper::hasModuleChain()
{
    return false;
}

bool oruFormatWrapper::isMultiModule()
{
    return false;
}

orucParamMap* oruFormatWrapper::getParamMap()
{
    m_emptyParamMap.clear();
    return &m_emptyParamMap;
}

wxString oruFormatWrapper::getParamMapParameterName(orucParamMapIterator /*entry*/)
{
    return wxString();
}

bool oruFormatWrapper::getParamMapMidi(orucParamMapIterator /*entry*/, int* /*status*/, int* /*data*/)
{
    return false;
}

wxString oruFormatWrapper::getParamMapModuleName(orucParamMapIterator /*entry*/)
{
    return wxString();
}

int oruFormatWrapper::getParamMapModuleIndex(orucParamMapIterator /*entry*/)
{
    return -1;
}

int oruFormatWrapper::processInterleaved(float* samples, int count, int channels)
{
    const bool switching = switchPending();
    if (switching) prepareSwitchToChannel();
    const int result = m_pActiveEngine->processInterleaved(samples, count, channels);
    if (switching) endSwitchToChannel();
    return result;
}

void oruFormatWrapper::processPlanar(float** inputs, float** outputs, int count)
{
    const bool switching = switchPending();
    if (switching) prepareSwitchToChannel();
    m_pActiveEngine->processPlanar(inputs, outputs, count);
    if (switching) endSwitchToChannel();
}

int oruFormatWrapper::getChannelCount()
{
    return m_pActiveEngine->getChannelCount();
}

const char* oruFormatWrapper::getVendorString()
{
    return m_pActiveEngine->getVendorString();
}

const char* oruFormatWrapper::getProductString()
{
    return m_pActiveEngine->getProductString();
}

int oruFormatWrapper::getNumAutomatableParameters()
{
    return m_pActiveEngine->getNumAutomatableParameters();
}

float oruFormatWrapper::getStreamSampleRate()
{
    return m_pActiveEngine->getStreamSampleRate();
}

float oruFormatWrapper::getSampleRate()
{
    return m_pActiveEngine->getSampleRate();
}

void oruFormatWrapper::setExternalSampleRate(float rate)
{
    forEachEngine([&](II_miscNativeAccess* e) { e->setExternalSampleRate(rate); return true; });
}

void oruFormatWrapper::setChannels(int channels)
{
    forEachEngine([&](II_miscNativeAccess* e) { e->setChannels(channels); return true; });
}

void oruFormatWrapper::setMaxBlockSize(int frames)
{
    // Every engine: a switch hands blocks to another engine, which must be ready for them too.
    forEachEngine([&](II_miscNativeAccess* e) { e->setMaxBlockSize(frames); return true; });
}

int oruFormatWrapper::getMaxBlockSize()
{
    return m_pActiveEngine->getMaxBlockSize();
}

orucProcessSpec oruFormatWrapper::getProcessSpec()
{
    return m_pActiveEngine->getProcessSpec();
}

int oruFormatWrapper::getLatencySamples()
{
    return m_pActiveEngine ? m_pActiveEngine->getLatencySamples() : 0;
}

bool oruFormatWrapper::hasBankChunks()
{
    return false;
}

const orucStockParameter* oruFormatWrapper::getAutomatableParameter(int /*index*/)
{
    return nullptr;
}

bool oruFormatWrapper::sendAutomationInt(int /*stockId*/, int /*value*/)
{
    return false;
}

bool oruFormatWrapper::sendAutomationBool(int /*stockId*/, bool /*value*/)
{
    return false;
}

bool oruFormatWrapper::sendAutomationFloat(int /*stockId*/, float /*value*/)
{
    return false;
}

float oruFormatWrapper::getHostAutomationFloat_0_1_Now(int /*index*/)
{
    return 0.0f;
}

float oruFormatWrapper::getHostAutomationValue(int /*index*/)
{
    return 0.0f;
}

bool oruFormatWrapper::setHostAutomationFloat_0_1(int /*index*/, float /*value*/)
{
    return false;
}

bool oruFormatWrapper::setHostAutomationValue(int /*index*/, float /*value*/)
{
    return false;
}

void oruFormatWrapper::beginParameterEdit() {}

bool oruFormatWrapper::endParameterEdit()
{
    return false;
}

bool oruFormatWrapper::setPreset(const void* /*data*/, int /*size*/, bool /*fromBank*/)
{
    return false;
}

bool oruFormatWrapper::getPreset(void** /*data*/, int* /*size*/)
{
    return false;
}

int oruFormatWrapper::setBank(const void* /*data*/, int /*size*/)
{
    return 0;
}

int oruFormatWrapper::getBank(void** /*data*/, int* /*size*/)
{
    return 0;
}

void oruFormatWrapper::startPresetTimer() {}

bool oruFormatWrapper::testPresetTimerTooClose(int /*milliseconds*/)
{
    return false;
}

int oruFormatWrapper::getProgramsInBank()
{
    return m_pActiveEngine->getProgramsInBank();
}

const char* oruFormatWrapper::getProgramNameIndexed(int index)
{
    return m_pActiveEngine->getProgramNameIndexed(index);
}

int oruFormatWrapper::getCurrentProgram()
{
    return m_pActiveEngine->getCurrentProgram();
}

int oruFormatWrapper::OnMidiIn(unsigned char status, unsigned char a, unsigned char b)
{
    return m_pActiveEngine->OnMidiIn(status, a, b);
}

void oruFormatWrapper::OnStartStream() {}

void oruFormatWrapper::OnStopStream() {}

void oruFormatWrapper::setCpuLoad(float /*percent*/) {}

void oruFormatWrapper::OnEditorIdle()
{
    if (m_pActiveEngine) m_pActiveEngine->OnEditorIdle();
}

bool oruFormatWrapper::isDoublePrecision()
{
    return false;
}

II_miscCoreAccess* oruFormatWrapper::findModuleByTypeName(const char* /*typeName*/)
{
    return nullptr;
}

int oruFormatWrapper::getModuleCoreIndex(const char* /*typeName*/)
{
    return -1;
}

oruPresetManager* oruFormatWrapper::getPresetManager()
{
    return nullptr;
}

void oruFormatWrapper::setChannelSwitch(bool /*fadeIn*/) {}

void oruFormatWrapper::deleteModuleFromStock(const char* typeName)
{
    for (int slot : {0, kPrecisionSlots})
        if (m_pEngines[slot]) m_pEngines[slot]->deleteModuleFromStock(typeName);
}

// --- The standalone program's host callbacks ---

void oruFormatWrapperLive::setAutomatedBool(int /*index*/, bool /*value*/) {}

void oruFormatWrapperLive::setAutomatedInt(int /*index*/, int /*value*/, int /*min*/, int /*max*/) {}

void oruFormatWrapperLive::setAutomatedFloat(int /*index*/, float /*value*/, float /*min*/, float /*max*/) {}

wxString oruFormatWrapperLive::getHostKind() { return "Live Host"; }

bool oruFormatWrapperLive::hostBeginEdit(int /*index*/) { return false; }

bool oruFormatWrapperLive::hostEndEdit(int /*index*/) { return false; }
