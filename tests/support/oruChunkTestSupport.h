#pragma once
// Test doubles of the program tests: two small module types with parameters of every
// catalogue type, an engine on the real engine code with the edition's catalogue and the
// chunk magics "KQ2a"/"KQ3a", a host wrapper that records the host callbacks, a little-
// endian byte builder for hand-made chunks, and a data-root sandbox.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "oruDirectories.h"
#include "oruFakeEditorServices.h"
#include "oruFormatWrapper.h"
#include "oruLogCapture.h"
#include "oruRoadPeer.h"
#include "oruMessageScript.h"
#include "oruRowParser.h"
#include "oruStockIds.h"
#include "oruTempDir.h"
#include "oruTestEngine.h"
#include "orucGenericNative.h"
#include "oruThread.h"
#include "orucProgramChunk.h"

// "chunk_amp": float 23 (0..10, default 2), float 106 (0..10, default 1), switch 180
// (default off), integer 14 (0..10, default 3); preset data 16 bytes in that order.
struct ChunkAmpPreset {
    float drive;
    float pre1;
    int32_t typeA;
    int32_t type1st;
};

template <typename T, int n>
class ChunkAmp : public orucModuleCore<T, n> {
public:
    explicit ChunkAmp(II_miscNativeAccess* host) : orucModuleCore<T, n>(host) { setPresetData(nullptr, 0); }
    const char* getTypeName() override { return "chunk_amp"; }
    int getCategory() override { return 4; }
    // A stand-in panel pointer (never dereferenced) once a test asks for one.
    oruModulePanel* createGUI(wxWindow*, const int[2]) override { return fakePanel; }
    oruModulePanel* fakePanel = nullptr;
    int setPresetData(const void* data, int size) override
    {
        if (!data) {
            m = ChunkAmpPreset{2.0f, 1.0f, 0, 3};
            return 1;
        }
        std::memcpy(&m, data, std::min<size_t>(sizeof m, static_cast<size_t>(size)));
        return 1;
    }
    int getPresetDataSize() override { return static_cast<int>(sizeof(ChunkAmpPreset)); }
    unsigned char* copyPresetData() override
    {
        unsigned char* out = new unsigned char[sizeof m];
        std::memcpy(out, &m, sizeof m);
        return out;
    }
    // Called with the chain lock held during a MIDI message: first the module's MIDI hook,
    // then the setters the parameter map drives.
    void OnMidiMessage(int, int, int) override
    {
        if (onMidiMessage) onMidiMessage();
    }
    std::function<void()> onMidiMessage;
    std::function<void(int id)> onSetParameter;
    bool OnSetParameter(int id, float f, int i, bool b) override
    {
        if (onSetParameter) onSetParameter(id);
        switch (id) {
            case oruCode(oruStockId::PowerAmpDrive): m.drive = f; return true;
            case oruCode(oruStockId::GainType1): m.pre1 = f; return true;
            case oruCode(oruStockId::TypeA): m.typeA = b ? 1 : 0; return true;
            case oruCode(oruStockId::Type1): m.type1st = i; return true;
            default: return false;
        }
    }
    bool OnGetParameter(int id, float* f, int* i, bool* b) override
    {
        switch (id) {
            case oruCode(oruStockId::PowerAmpDrive): *f = m.drive; return true;
            case oruCode(oruStockId::GainType1): *f = m.pre1; return true;
            case oruCode(oruStockId::TypeA): *b = m.typeA != 0; return true;
            case oruCode(oruStockId::Type1): *i = m.type1st; return true;
            default: return false;
        }
    }
    ChunkAmpPreset m{};
};

// "chunk_gain": float 236 (-32..32, default 0); 4 bytes of preset data, kept in one piece;
// takes older (shorter) blocks over its defaults.
template <typename T, int n>
class ChunkGain : public orucModuleCore<T, n> {
public:
    explicit ChunkGain(II_miscNativeAccess* host) : orucModuleCore<T, n>(host) {}
    const char* getTypeName() override { return "chunk_gain"; }
    int getCategory() override { return 5; }
    oruModulePanel* createGUI(wxWindow*, const int[2]) override { return nullptr; }
    int setPresetData(const void* data, int size) override
    {
        levelDb = 0.0f;
        if (data && size >= 4) std::memcpy(&levelDb, data, 4);
        return 1;
    }
    int getPresetDataSize() override { return 4; }
    unsigned char* copyPresetData() override
    {
        unsigned char* out = new unsigned char[4];
        std::memcpy(out, &levelDb, 4);
        return out;
    }
    // The stored block read in place (chunk_amp has none and is copied through copyPresetData).
    const void* storedPresetData() const override
    {
        if (onStoredPresetData) onStoredPresetData();
        return &levelDb;
    }
    std::function<void()> onStoredPresetData;  // called as a read-out writes the block
    bool OnSetParameter(int id, float f, int, bool) override
    {
        if (id != oruCode(oruStockId::DistpedalOutputVolume)) return false;
        levelDb = f;
        return true;
    }
    bool OnGetParameter(int id, float* f, int*, bool*) override
    {
        if (onGetParameter) onGetParameter();
        if (id != oruCode(oruStockId::DistpedalOutputVolume)) return false;
        *f = levelDb;
        return true;
    }
    std::function<void()> onGetParameter;  // called whenever the module is asked for an id
    float levelDb = 0.0f;
};

template <typename T, int n>
class ChunkEngine : public oruTestEngine<T, n> {
public:
    explicit ChunkEngine(oruFormatWrapper* host = nullptr) : oruTestEngine<T, n>(host)
    {
        this->m_chainEditor.moduleCores().push_back(MODULE_CORE_INFO("chunk_amp", 4, &make<ChunkAmp, float, 0>, &make<ChunkAmp, double, 1>));
        this->m_chainEditor.moduleCores().push_back(
            MODULE_CORE_INFO("chunk_gain", 5, &make<ChunkGain, float, 0>, &make<ChunkGain, double, 1>));
        this->m_map.selectProgramsThrough(&m_programSelection);
    }
    ~ChunkEngine() override { this->m_map.selectProgramsThrough(nullptr); }
    wxString getProgramFileType() override { return "Tarnisprogram"; }
    const char* getChunkMagic() override { return "KQ2a"; }
    bool acceptChunkMagic(const char* magic) override
    {
        return magic && (std::memcmp(magic, "KQ2a", 4) == 0 || std::memcmp(magic, "KQ3a", 4) == 0);
    }

    // Appends a module of the given registered type, recorded in the map as a chain edit
    // would.
    orucModuleCore<T, n>* add(const char* type)
    {
        oruChainLocker lock(this->m_chain.lock());
        orucModuleCore<T, n>* module = this->createNewModule(type);
        EXPECT_NE(module, nullptr) << type;
        if (!module) return nullptr;
        module->prepare();
        this->m_chain.modulesToChange().push_back(module);
        this->m_map.verifyParamMap(this->m_map.paramMap(), this->m_chain.modules());
        return module;
    }
    orucModuleCore<T, n>* at(int i) { return this->m_chain.at(static_cast<size_t>(i)); }
    // Reach into the engine's state the way the tests need it.
    void setCurrentProgram(int program) { this->m_banks.setCurrent(this->m_banks.getCurrentBank(), program); }
    void automate(int id) { this->m_map.makeParameterAutomatable(id); }
    void makeCritical() { this->m_stream.recordAudioThread(); }
    void setEditor(oruGenericGUI* gui) { this->m_pGUI = gui; }
    std::vector<orucModuleCore<T, n>*>& chain() { return this->m_chain.modulesToChange(); }
    // Whether the audio thread made the last load's exchange itself.
    bool adoptedByAudioThread() const { return this->m_programs.offerAdopted(); }
    // Returns once no load waits for or runs on the program store's loader.
    void waitForLoads() { this->m_programs.waitForLoads(); }
    orucParamMap& map() { return this->m_map.paramMap(); }
    T inputDb() const { return this->m_road.levelDb(true); }
    T outputDb() const { return this->m_road.levelDb(false); }
    void setLevels(T in, T out)
    {
        orucAudioRoadPeer<T, n> road(this->m_road);
        road.levelDb(true) = in;
        road.levelDb(false) = out;
    }
    bool mono() const { return this->m_road.isMono(); }
    void setAutomationOption(bool on) { this->m_map.setAutomationOption(on); }
    int gesture() const { return this->m_map.editGesture(); }
    const orucStockParameter& record(int id) const { return this->getStockParameter(id); }

    void fillCatalogue() { this->m_map.initStockParameters(); }
    int automatableCount() const { return this->m_map.getNumAutomatableParameters(); }
    void verifyMap()
    {
        oruChainLocker lock(this->m_chain.lock());
        this->m_map.verifyParamMap(this->m_map.paramMap(), this->m_chain.modules());
    }

    std::vector<int> programs;  // programs a MIDI program change selected
    std::function<void()> onSetProgram;  // called by such a selection before it records

private:
    // The bank store's selection as the map reaches it: records instead of loading.
    struct ProgramSelection final : orucProgramSelection {
        explicit ProgramSelection(ChunkEngine& owner) : engine(owner) {}
        int setProgram(int programId) override
        {
            if (engine.onSetProgram) engine.onSetProgram();
            engine.programs.push_back(programId);
            return 1;
        }
        ChunkEngine& engine;
    };
    ProgramSelection m_programSelection{*this};

    template <template <typename, int> class M, typename U, int k>
    static orucModuleCore<U, k>* make(II_miscNativeAccess* host)
    {
        return new M<U, k>(host);
    }
};

// Records what an engine tells its host.
class RecordingHost : public oruFormatWrapperLive {
public:
    struct Call {
        std::string what;
        int index;
        float value;
        float min;
        float max;
    };
    void setAutomatedBool(int index, bool value) override { calls.push_back({"bool", index, value ? 1.0f : 0.0f, 0, 1}); }
    void setAutomatedInt(int index, int value, int min, int max) override
    {
        calls.push_back({"int", index, static_cast<float>(value), static_cast<float>(min), static_cast<float>(max)});
    }
    void setAutomatedFloat(int index, float value, float min, float max) override
    {
        calls.push_back({"float", index, value, min, max});
    }
    wxString getHostKind() override { return "Test host"; }
    bool hostBeginEdit(int index) override
    {
        calls.push_back({"begin", index, 0, 0, 0});
        return true;
    }
    bool hostEndEdit(int index) override
    {
        calls.push_back({"end", index, 0, 0, 0});
        return true;
    }
    std::vector<Call> calls;
};

// Little-endian chunk bytes by hand.
struct Bytes {
    std::vector<unsigned char> b;
    Bytes& i32(int32_t v)
    {
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * k)));
        return *this;
    }
    Bytes& f32(float v)
    {
        int32_t u;
        std::memcpy(&u, &v, 4);
        return i32(u);
    }
    Bytes& text(const char* s, size_t width)
    {
        const size_t length = std::strlen(s);
        for (size_t k = 0; k < width; ++k) b.push_back(k < length ? static_cast<unsigned char>(s[k]) : 0);
        return *this;
    }
    Bytes& zeros(size_t count)
    {
        b.insert(b.end(), count, 0);
        return *this;
    }
    // A 76-byte header.
    Bytes& header(const char* magic, int32_t version, float inDb, float outDb, int32_t mono, int32_t mapCount)
    {
        text(magic, 4).i32(version).i32(1).f32(inDb).f32(outDb).i32(mono).zeros(32).i32(1).zeros(12).i32(mapCount);
        return *this;
    }
    Bytes& entry(int32_t module, int32_t parameter, int32_t status, int32_t byteA)
    {
        return i32(module).i32(parameter).i32(status).i32(byteA);
    }
    // A record head: type name, plain size, stored size.
    Bytes& head(const char* type, int32_t plain, int32_t stored) { return text(type, 32).i32(plain).i32(stored); }
    // A version-10 block: enabled and mono words, then the data.
    Bytes& block10(bool enabled, bool mono, const void* data, size_t size)
    {
        i32(enabled ? 2006 : 0).i32(mono ? 2006 : 0);
        const unsigned char* p = static_cast<const unsigned char*>(data);
        b.insert(b.end(), p, p + size);
        return *this;
    }
    int size() const { return static_cast<int>(b.size()); }
};

// Records what the engine asks of the editor.
using RecordingEditorLink = oruFakeEditorServices;

inline oruModulePanel* fakePanel(int k) { return oruFakeEditorServices::fakePanel(k); }

// A data root of its own for every test (the engine's bank database and options live
// there).
class SandboxTest : public ::testing::Test {
protected:
    SandboxTest() : m_dir("oruchunk") { oruSetDataRoot(wxString(m_dir.path())); }
    oruTempDir m_dir;
};

inline std::vector<std::string> rowsAt(oruLogCapture& capture, oruLogLevel level)
{
    return oruRowMessages(capture, level);
}

inline bool hasRow(oruLogCapture& capture, oruLogLevel level, const std::string& text)
{
    for (const std::string& m : rowsAt(capture, level))
        if (m == text) return true;
    return false;
}
