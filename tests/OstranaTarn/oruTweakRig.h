#pragma once
// The product engine with one real module in an editor and the real skin, for the tweak
// dialog's tests on real modules: the rig plays the engine after the tools ran, the bench
// links the skin's resources where the module panels look for them. GUI thread.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "TarnixNative_lumr.h"
#include "oruEditorTestBench.h"

// The product engine with its own module registry and one module of a type in an editor.
template <typename T, int n>
class oruTweakRigEngine : public TarnixNative_lumr<T, n> {
public:
    oruTweakRigEngine() : TarnixNative_lumr<T, n>(nullptr) {}
    int getModuleHeight() override { return 8; }
    wxSize getGUISize() override { return wxSize(kOruPanelWidth + oruServices().getScrollbarWidth(), 8 * 64); }
};

template <typename T, int n>
struct oruTweakRig {
    explicit oruTweakRig(const char* type)
    {
        engine.postCtor(-1, -1);
        engine.setExternalSampleRate(44100.0f);
        engine.setMaxBlockSize(256);
        engine.insertModuleLast(engine.getModuleCoreIndex(type));
        frame = new wxFrame(nullptr, wxID_ANY, type, wxPoint(0, 0), wxSize(800, 560));
        frame->Show();
        gui = engine.createGUI(frame);
        oruGuiTest::pump(50);
        engine.prepareProcessing();
    }
    ~oruTweakRig()
    {
        frame->Destroy();
        oruGuiTest::pump(20);
    }
    oruModulePanel* panel() { return engine.getGUI(0, gui); }
    // The largest magnitude of a tone over about half a second.
    float play()
    {
        float in[2][256], out[2][256];
        float* ins[2] = {in[0], in[1]};
        float* outs[2] = {out[0], out[1]};
        float peak = 0.0f;
        for (int b = 0; b < 100; ++b) {  // past the fade-in after the rebuilds
            for (int i = 0; i < 256; ++i) in[0][i] = in[1][i] = 0.2f * std::sin(0.05f * float(b * 256 + i));
            engine.processPlanar(ins, outs, 256);
            for (int i = 0; i < 256; ++i) peak = std::max(peak, std::max(std::fabs(out[0][i]), std::fabs(out[1][i])));
        }
        return peak;
    }

    // Silence through the engine for `seconds`.
    void playSilence(float seconds)
    {
        float in[2][256] = {}, out[2][256];
        float* ins[2] = {in[0], in[1]};
        float* outs[2] = {out[0], out[1]};
        for (int b = 0; b < int(seconds * 44100.0f / 256.0f); ++b) engine.processPlanar(ins, outs, 256);
    }

    oruTweakRigEngine<T, n> engine;
    wxFrame* frame = nullptr;
    oruGenericGUI* gui = nullptr;
};

// The editor bench with the real skin and its resources.
inline std::unique_ptr<oruEditorTestBench> oruTweakRealSkinBench()
{
    auto bench = std::make_unique<oruEditorTestBench>(8, OSTRANA_SKIN_DIR, false);
    const std::string root = bench->skin.root().ToStdString();
    std::filesystem::create_symlink(std::string(OSTRANA_SKIN_DIR) + "/OstranaTarn.xrc", root + "/skins/OstranaTarn.xrc");
    std::filesystem::create_directory_symlink(OSTRANA_RESOURCES_DIR, root + "/resources");
    return bench;
}

// A test with that bench.
template <typename P>
class oruTweakRealSkinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        bench = oruTweakRealSkinBench();
    }
    void TearDown() override { bench.reset(); }
    std::unique_ptr<oruEditorTestBench> bench;
};
