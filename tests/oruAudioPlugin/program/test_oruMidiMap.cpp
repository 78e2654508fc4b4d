// The parameter map and incoming MIDI: dispatch to mapped parameters, program changes,
// learning through the MIDI map dialog, and the map's accessors.
#include <gtest/gtest.h>

#include <thread>

#include "oruAllocationCounter.h"
#include "oruChunkTestSupport.h"

namespace {

// A MIDI map dialog that learns when told to wait, and records what the engine does.
class FakeMidiMapDialog : public II_oruMidiMapDialog {
public:
    void populate(II_miscNativeAccess* e, int m, int p) override
    {
        engine = e;
        module = m;
        parameter = p;
        waiting = m != -1 || p != -1;
    }
    int showModal() override
    {
        if (duringModal) duringModal(*this);
        return 1;
    }
    void destroy() override { destroyed = true; }
    int OnMidiMessage(int status, int a, int) override
    {
        if (!waiting) return 0;
        waiting = false;
        engine->updateMappableParameter(module, parameter, status & 0xF0, a & 0xFF);
        return 1;
    }
    II_miscNativeAccess* engine = nullptr;
    int module = 0, parameter = 0;
    bool waiting = false;
    bool destroyed = false;
    std::function<void(FakeMidiMapDialog&)> duringModal;
};

FakeMidiMapDialog* g_dialog = nullptr;
II_oruMidiMapDialog* makeDialog(wxWindow*, int id, const char* title, int width, int height)
{
    EXPECT_EQ(id, 10000);
    EXPECT_STREQ(title, "MIDI map");
    EXPECT_EQ(width, 512);
    EXPECT_EQ(height, 300);
    return g_dialog;
}

}  // namespace

template <typename P>
class oruMidiMapTest : public SandboxTest {
protected:
    using Engine = ChunkEngine<typename P::Sample, P::n>;
    using Amp = ChunkAmp<typename P::Sample, P::n>;
    using Gain = ChunkGain<typename P::Sample, P::n>;

    // gain at 0, amplifier at 1 with a panel.
    oruMidiMapTest()
    {
        engine.add("chunk_gain");
        amp = dynamic_cast<Amp*>(engine.add("chunk_amp"));
        amp->fakePanel = fakePanel(1);
        const int at[2] = {0, 0};
        amp->getGUI(nullptr, at);
    }
    ~oruMidiMapTest() override { amp->clearGUI(); }
    float drive() { return amp->m.drive; }

    RecordingEditorLink link;
    Engine engine;
    Amp* amp = nullptr;
    oruMessageScript boxes;
};
TYPED_TEST_SUITE(oruMidiMapTest, Precisions);

TYPED_TEST(oruMidiMapTest, ControlChangeSetsTheMappedFloat)
{
    struct Case {
        int byteA;     // the entry's A
        bool matches;
    };
    for (const Case& c : {Case{7, true}, Case{-1, true}, Case{8, false}}) {
        this->amp->m.drive = 2.0f;
        this->link.reflected.clear();
        this->engine.updateMappableParameter(1, 23, 0xB0, c.byteA);
        EXPECT_EQ(this->engine.OnMidiIn(0xB3, 7, 64), 1);
        if (c.matches) {
            // 0 + 10 x (64 / 127) in single precision.
            EXPECT_EQ(this->drive(), 5.03937006f) << c.byteA;
            EXPECT_EQ(this->link.reflected, std::vector<oruModulePanel*>{fakePanel(1)});
        } else {
            EXPECT_EQ(this->drive(), 2.0f);
            EXPECT_TRUE(this->link.reflected.empty());
        }
    }
}

// Host automation may come on the host's audio thread, where posting to the editor (which
// allocates) has no place: the panel is reflected at the editor's next idle, once.
TYPED_TEST(oruMidiMapTest, HostAutomationLeavesThePanelToTheEditorIdle)
{
    this->link.reflected.clear();
    ASSERT_TRUE(this->engine.setHostAutomationFloat_0_1(17, 0.5f));  // stock id 23
    EXPECT_EQ(this->drive(), 5.0f);
    EXPECT_TRUE(this->link.reflected.empty());
    this->engine.OnEditorIdle();
    EXPECT_EQ(this->link.reflected, std::vector<oruModulePanel*>{fakePanel(1)});
    this->link.reflected.clear();
    this->engine.OnEditorIdle();
    EXPECT_TRUE(this->link.reflected.empty());
}

TYPED_TEST(oruMidiMapTest, EndsOfTheControllerRange)
{
    this->engine.updateMappableParameter(0, 236, 0xB0, 1);
    auto* gain = dynamic_cast<typename TestFixture::Gain*>(this->engine.at(0));
    this->engine.OnMidiIn(0xB0, 1, 0);
    EXPECT_EQ(gain->levelDb, -32.0f);
    this->engine.OnMidiIn(0xB0, 1, 127);
    EXPECT_EQ(gain->levelDb, 32.0f);
}

TYPED_TEST(oruMidiMapTest, SwitchTogglesOnEveryMessage)
{
    this->engine.updateMappableParameter(1, 180, 0xB0, 64);
    this->engine.OnMidiIn(0xB0, 64, 127);
    EXPECT_EQ(this->amp->m.typeA, 1);
    this->engine.OnMidiIn(0xB0, 64, 0);
    EXPECT_EQ(this->amp->m.typeA, 0);
    EXPECT_EQ(this->link.enabled, (std::vector<oruModulePanel*>{fakePanel(1), fakePanel(1)}));
}

TYPED_TEST(oruMidiMapTest, IntegerTakesTheRoundedFloatRule)
{
    this->engine.updateMappableParameter(1, 14, 0xB0, 5);
    for (const auto& [value, expected] : {std::pair{0, 0}, std::pair{127, 10}, std::pair{64, 5}, std::pair{70, 6}}) {
        this->engine.OnMidiIn(0xB0, 5, value);
        EXPECT_EQ(this->amp->m.type1st, expected) << value;
    }
}

TYPED_TEST(oruMidiMapTest, TwoEntriesActOnOneMessage)
{
    this->engine.updateMappableParameter(1, 23, 0xB0, 9);
    this->engine.updateMappableParameter(1, 106, 0xB0, 9);
    this->engine.OnMidiIn(0xB0, 9, 127);
    EXPECT_EQ(this->amp->m.drive, 10.0f);
    EXPECT_EQ(this->amp->m.pre1, 10.0f);
}

// The map is looked up by message rather than walked: through learning and the removal of a
// module (its entries dropped, the later ones renumbered) a message still sets exactly the
// parameters a walk of the live map finds, in the map's order.
TYPED_TEST(oruMidiMapTest, MessagesSetWhatTheMapTiesInItsOrder)
{
    auto& engine = this->engine;
    std::vector<int> set;
    this->amp->onSetParameter = [&](int id) { set.push_back(id); };
    const auto send = [&](int controller) {
        set.clear();
        engine.OnMidiIn(0xB3, static_cast<unsigned char>(controller), 100);
        return set;
    };
    const auto walked = [&](int ampIndex, int controller) {
        std::vector<int> ids;
        for (const orucParamMapEntry& e : engine.map())
            if (e.iModuleIndex == ampIndex && e.iMidiStatus == 0xB0 && (e.iMidiData == -1 || e.iMidiData == controller))
                ids.push_back(e.iParameterId);
        return ids;
    };
    engine.updateMappableParameter(1, 23, 0xB0, 7);
    engine.updateMappableParameter(0, oruCode(oruStockId::DistpedalOutputVolume), 0xB0, 7);  // shares it
    engine.updateMappableParameter(1, 106, 0xB0, -1);                  // any controller
    engine.updateMappableParameter(1, 14, 0xB0, 7);
    engine.updateMappableParameter(1, 180, 0xB0, 8);
    // The map holds every pair in the order they were recorded (by id), tied or not.
    EXPECT_EQ(walked(1, 7), (std::vector<int>{14, 23, 106}));
    for (int controller : {7, 8, 9}) EXPECT_EQ(send(controller), walked(1, controller)) << controller;
    EXPECT_EQ(send(8), (std::vector<int>{106, 180}));

    engine.updateMappableParameter(1, 23, 0xB0, 8);  // learnt anew
    engine.updateMappableParameter(1, 14, -1, -1);   // let go
    EXPECT_EQ(send(7), (std::vector<int>{106}));
    EXPECT_EQ(send(8), (std::vector<int>{23, 106, 180}));
    EXPECT_EQ(send(8), walked(1, 8));

    engine.deleteModule(engine.at(0));  // the amplifier is module 0 now
    ASSERT_EQ(engine.chain().size(), 1u);
    for (int controller : {7, 8, 9}) EXPECT_EQ(send(controller), walked(0, controller)) << controller;
    EXPECT_EQ(send(8), (std::vector<int>{23, 106, 180}));
}

TYPED_TEST(oruMidiMapTest, NoteOffAndProgramChangeNeverSearchTheMap)
{
    this->engine.updateMappableParameter(1, 23, 0x90, -1);
    this->engine.updateMappableParameter(1, 106, 0xC0, -1);
    EXPECT_EQ(this->engine.OnMidiIn(0x90, 60, 0), 1);
    EXPECT_EQ(this->drive(), 2.0f);
    EXPECT_EQ(this->engine.OnMidiIn(0xC5, 12, 0), 1);
    EXPECT_EQ(this->engine.programs, std::vector<int>{12});
    EXPECT_EQ(this->amp->m.pre1, 1.0f);
    // A note-on with velocity drives the note entry.
    this->engine.OnMidiIn(0x91, 60, 127);
    EXPECT_EQ(this->drive(), 10.0f);
}

// The MIDI worker holds the chain lock, which the audio thread waits for, only for work
// that allocates nothing: the walk's copy of the map gets its room before the lock is taken
// (nothing allocates between the first and the last module call of the message), and a
// program change loads its program after the lock is released.
TYPED_TEST(oruMidiMapTest, MessagesAllocateAndLoadNothingUnderTheChainLock)
{
    auto& engine = this->engine;
    for (int id : {23, 106, 180, 14}) engine.updateMappableParameter(1, id, 0xB0, 7);
    for (int k = 0; k < 40; ++k) engine.map().push_back({-1, 28, 0xB0, 99});  // a long map
    long atMidi = -1, atSet = -1;
    this->amp->onMidiMessage = [&] { atMidi = oruScopedAllocationCount::total(); };
    this->amp->onSetParameter = [&](int) { atSet = oruScopedAllocationCount::total(); };
    EXPECT_EQ(engine.OnMidiIn(0xB0, 7, 64), 1);
    ASSERT_GE(atMidi, 0);
    ASSERT_GE(atSet, 0);
    EXPECT_EQ(atSet - atMidi, 0) << "allocated with the chain lock held";
    EXPECT_EQ(this->drive(), 5.03937006f);
    EXPECT_EQ(this->amp->m.type1st, 5);

    bool heldDuringLoad = true;
    engine.onSetProgram = [&] { heldDuringLoad = oruLockHeldElsewhere(*engine.getChainLock()); };
    EXPECT_EQ(engine.OnMidiIn(0xC0, 4, 0), 1);
    EXPECT_EQ(engine.programs, std::vector<int>{4});
    EXPECT_FALSE(heldDuringLoad);
}

// With no blocks running the message is dispatched on the calling thread. Its reflect and
// enable requests reach the panels before the chain lock is let go: after it, the GUI thread
// may destroy a panel (a load retired its module, the editor closed) before the post is made.
TYPED_TEST(oruMidiMapTest, PanelPostsAreMadeUnderTheChainLock)
{
    using Engine = typename TestFixture::Engine;
    struct Link : RecordingEditorLink {
        Engine* engine = nullptr;
        int outsideTheLock = 0;
        void reflectPanelAsync(oruModulePanel* panel) override
        {
            RecordingEditorLink::reflectPanelAsync(panel);
            if (!oruLockHeldElsewhere(*engine->getChainLock())) ++outsideTheLock;
        }
        void enableDisableControlsAsync(oruModulePanel* panel) override
        {
            RecordingEditorLink::enableDisableControlsAsync(panel);
            if (!oruLockHeldElsewhere(*engine->getChainLock())) ++outsideTheLock;
        }
    } link;
    link.engine = &this->engine;
    this->engine.updateMappableParameter(1, 23, 0xB0, 7);   // a float: reflected
    this->engine.updateMappableParameter(1, 180, 0xB0, 8);  // a switch: enabled and reflected
    std::thread worker([&] {
        EXPECT_EQ(this->engine.OnMidiIn(0xB0, 7, 64), 1);
        EXPECT_EQ(this->engine.OnMidiIn(0xB0, 8, 127), 1);
    });
    worker.join();
    EXPECT_EQ(link.reflected, (std::vector<oruModulePanel*>{fakePanel(1), fakePanel(1)}));
    EXPECT_EQ(link.enabled, std::vector<oruModulePanel*>{fakePanel(1)});
    EXPECT_EQ(link.outsideTheLock, 0) << "a panel was posted to after the chain lock was released";
}

TYPED_TEST(oruMidiMapTest, EntriesOutsideTheLimitsArePassedOver)
{
    this->engine.map().push_back({9, 23, 0xB0, 1});
    this->engine.map().push_back({1, 700, 0xB0, 1});
    this->engine.map().push_back({1, -4, 0xB0, 1});
    this->engine.map().push_back({1, 23, 0xB1, 1});  // channel bits stored: never matches
    EXPECT_EQ(this->engine.OnMidiIn(0xB1, 1, 100), 1);
    EXPECT_EQ(this->drive(), 2.0f);
    EXPECT_EQ(this->engine.getParamMapParameterName(std::prev(this->engine.map().end(), 3)), "");
    EXPECT_EQ(this->engine.getParamMapModuleName(std::prev(this->engine.map().end(), 4)), "");
}

TYPED_TEST(oruMidiMapTest, ChainHeaderEntryDrivesTheLevel)
{
    this->engine.updateMappableParameter(-2, 28, 0xB0, 3);
    this->engine.OnMidiIn(0xB0, 3, 127);
    EXPECT_EQ(static_cast<float>(this->engine.outputDb()), 32.0f);
    this->engine.OnMidiIn(0xB0, 3, 0);
    EXPECT_EQ(static_cast<float>(this->engine.outputDb()), -32.0f);
}

TYPED_TEST(oruMidiMapTest, LearningThroughTheDialog)
{
    FakeMidiMapDialog dialog;
    g_dialog = &dialog;
    oruFakeEditorServices editor;
    editor.midiMapDialogs = &makeDialog;
    int whileOpen = -1, afterLearn = -1;
    dialog.duringModal = [&](FakeMidiMapDialog& d) {
        // Waiting at once for one parameter: a control change on channel 10 is learned.
        afterLearn = this->engine.OnMidiIn(0xB9, 21, 90);
        // Open, no longer waiting: messages are dropped.
        whileOpen = this->engine.OnMidiIn(0xB9, 21, 90);
        EXPECT_FALSE(d.waiting);
    };
    EXPECT_EQ(this->engine.openMidiMap(nullptr, 1, 23), 1);
    EXPECT_EQ(afterLearn, 1);
    EXPECT_EQ(whileOpen, 0);
    EXPECT_TRUE(dialog.destroyed);
    EXPECT_EQ(this->drive(), 2.0f);
    int status = 0, data = 0;
    auto entry = this->engine.map().begin();
    while (entry != this->engine.map().end() && !(entry->iModuleIndex == 1 && entry->iParameterId == 23)) ++entry;
    ASSERT_NE(entry, this->engine.map().end());
    EXPECT_TRUE(this->engine.getParamMapMidi(entry, &status, &data));
    EXPECT_EQ(status, 0xB0);
    EXPECT_EQ(data, 21);
    // The learned pair answers on channel 1 too, once the dialog is gone.
    this->engine.OnMidiIn(0xB0, 21, 127);
    EXPECT_EQ(this->drive(), 10.0f);
    g_dialog = nullptr;
}

TYPED_TEST(oruMidiMapTest, LearningReplacesAndClearingKeepsTheEntry)
{
    const size_t size = this->engine.map().size();
    this->engine.updateMappableParameter(1, 23, 0xB0, 1);
    this->engine.updateMappableParameter(1, 23, 0x90, 2);
    EXPECT_EQ(this->engine.map().size(), size);
    this->engine.updateMappableParameter(1, 23, -1, -1);
    EXPECT_EQ(this->engine.map().size(), size);
    // Dialogs get a copy: changing it leaves the engine's map alone.
    orucParamMap* copy = this->engine.getParamMap();
    ASSERT_NE(copy, &this->engine.map());
    EXPECT_EQ(copy->size(), size);
    copy->clear();
    EXPECT_EQ(this->engine.map().size(), size);
}

TYPED_TEST(oruMidiMapTest, VerificationReportsButKeepsStaleEntries)
{
    this->engine.map().push_back({1, 17, 0xB0, 4});
    this->engine.map().push_back({9, 23, -1, -1});
    oruLogCapture log;
    this->engine.verifyMap();
    EXPECT_TRUE(hasRow(log, ORU_LOG_WARNING, "Mapping 17 in module 1 is no longer mappable. Old preset?"));
    EXPECT_TRUE(hasRow(log, ORU_LOG_WARNING, "Mapping 23 in module 9 is no longer mappable. Old preset?"));
    EXPECT_EQ(this->engine.map().back().iModuleIndex, 9);
}

TYPED_TEST(oruMidiMapTest, AccessorsName)
{
    auto first = this->engine.map().begin();
    EXPECT_EQ(this->engine.getParamMapModuleName(first), "chunk_gain");
    EXPECT_EQ(this->engine.getParamMapParameterName(first), "Enable or disable module");
    this->engine.updateMappableParameter(-2, 202, 0xB0, 1);
    auto last = std::prev(this->engine.map().end());
    EXPECT_EQ(this->engine.getParamMapModuleName(last), "Chain header");
    EXPECT_EQ(this->engine.getParamMapParameterName(last), "Input level");
    EXPECT_EQ(this->engine.getParamMapModuleIndex(last), -2);
}
