// Program changes with the editor open, through the shipped plug-in's entry points in the test
// host's X window, while audio streams on a thread of its own: the editor's program list (the
// engine's program selection on the GUI thread, as the list makes it, here by effSetProgram on
// this thread, which is the GUI thread), effSetChunk from that thread and a MIDI program change,
// each while the editor idles and rebuilds the panels of the chain that comes in. No block after
// the change is digital silence and none falls below a tenth of the quieter program's steady
// level, in both engines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oruVst2Host.h"
#include "oruVst2HostWindow.h"
#include "oruVstFactoryInstall.h"
#include "oruVstLeakSuppressions.h"
#include "oruVstToneStream.h"

namespace {

using namespace oruVstTone;

class OstranaVstEditorProgramChange : public oruVstFactoryTest {};

enum class Road { EditorList, SetChunk, Midi };

TEST_P(OstranaVstEditorProgramChange, NoRoadGoesSilentWithTheEditorOpen)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "the editor tests need an X display (Xvfb)";
    const oruVst2Instance::Settings settings = hostSettings(kRateHz, kBlock);
    const std::vector<uint8_t> chunks[2] = {oruVstFactoryProgramChunk(s_module->entry(), settings, 0),
                                            oruVstFactoryProgramChunk(s_module->entry(), settings, 1)};
    const int64_t settle = int64_t(0.8 / kBlockSeconds);  // the first program at its steady level
    const int64_t after = int64_t(2.5 / kBlockSeconds);   // blocks measured after the change returned
    const int64_t steady = int64_t(0.2 / kBlockSeconds);  // blocks a steady level is taken over
    for (const Road road : {Road::EditorList, Road::SetChunk, Road::Midi}) {
        SCOPED_TRACE(road == Road::EditorList ? "the editor's program list" : road == Road::SetChunk ? "effSetChunk"
                                                                                                    : "MIDI");
        oruVst2Instance host(settings);
        ASSERT_TRUE(host.start(s_module->entry()));
        oruVst2HostWindow window;
        ASSERT_TRUE(window.ok()) << "cannot connect to the display";
        int width = 0, height = 0;
        ASSERT_TRUE(oruVst2HostWindow::editorSize(host, width, height));
        ASSERT_TRUE(window.create(width, height));
        ASSERT_EQ(window.openEditor(host), 1);
        Stream stream(host);
        stream.start();
        // The editor idles while the blocks are counted, as a host's GUI thread goes on.
        auto idleFor = [&](int64_t blocks) {
            const int64_t target = stream.played() + blocks;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (stream.played() < target && std::chrono::steady_clock::now() < deadline) window.pump(host, 5);
            return stream.played() >= target;
        };
        ASSERT_TRUE(idleFor(settle)) << "the stream did not play";
        const int64_t called = stream.played();
        switch (road) {
        case Road::EditorList:
            host.dispatch(effSetProgram, 0, 1);
            break;
        case Road::SetChunk:
            host.setChunk(chunks[1].data(), intptr_t(chunks[1].size()), true);
            break;
        case Road::Midi:
            stream.sendProgramChange(1);
            break;
        }
        ASSERT_TRUE(idleFor(after)) << "the stream stopped";
        stream.stop();
        host.dispatch(effEditClose);
        window.pump(host, 0);
        const int64_t end = stream.played();
        const double before = mean(stream.levels(called - steady, called));
        const double now = mean(stream.levels(end - steady, end));
        ASSERT_GT(before, 1e-3);
        ASSERT_GT(now, 1e-3);
        EXPECT_EQ(host.text(effGetProgramName, 0, kVstMaxProgNameLen).text,
                  host.text(effGetProgramNameIndexed, 1, kVstMaxProgNameLen).text)
            << "the change did not come in";
        const double floor = 0.1 * std::min(before, now);
        const Drops d = drops(stream.levels(called, end), floor);
        EXPECT_EQ(d.silent, 0) << "blocks of digital silence";
        EXPECT_EQ(d.low, 0) << "blocks below a tenth of the quieter program (" << floor << ")";
        host.close();
    }
}

INSTANTIATE_TEST_SUITE_P(BothEngines, OstranaVstEditorProgramChange, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "double" : "float"; });

}  // namespace
