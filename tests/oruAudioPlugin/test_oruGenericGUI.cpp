// The editor on the real engine with the test module types: the panel stack's layout and
// fillers, scrolling, posted chain edits and refreshes, the engine's editor seams, a missing
// skin, detaching a module deleted on another thread, the default cabinet loaded off the lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include <wx/xml/xml.h>

#include "oruBitmapGui.h"
#include "oruControl.h"
#include "oruDirectories.h"
#include "oruEditorIds.h"
#include "oruEditorTestBench.h"
#include "oruLogCapture.h"
#include "oruTestEngine.h"

namespace {

// Rows of the capture that contain `text`.
int countRows(oruLogCapture& capture, const char* text)
{
    int count = 0;
    for (const auto& row : capture.rows()) count += row.text.find(text) != std::string::npos;
    return count;
}

// A cabinet stand-in: its default-cabinet load records the name, whether it was in the chain
// and whether another thread could take the chain lock meanwhile.
struct CabinetLoad {
    int loads = 0;
    wxString name;
    bool inChain = true;
    bool lockHeld = true;
    std::function<bool()> lockHeldElsewhere;
    II_miscNativeAccess* engine = nullptr;
};
CabinetLoad g_cabinetLoad;

template <typename T, int n>
class CabinetStandIn : public oruTestPassModule<T, n> {
public:
    using oruTestPassModule<T, n>::oruTestPassModule;
    const char* getTypeName() override { return "convolver"; }
    void loadDefaultCabinet(const wxString& name) override
    {
        ++g_cabinetLoad.loads;
        g_cabinetLoad.name = name;
        g_cabinetLoad.inChain = g_cabinetLoad.engine->findModuleIndex(this) >= 0;
        g_cabinetLoad.lockHeld = g_cabinetLoad.lockHeldElsewhere();
    }
};

void registerWithCabinet(std::vector<MODULE_CORE_INFO>& cores)
{
    oruRegisterTestModules(cores);
    REGISTER_CORE("convolver", CabinetStandIn, 6);
}

// Panels of the test types 128 high unless a test says otherwise.
class Editor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        oruTestPanel::styles().clear();
        for (const char* type : {"test_gain", "test_pass", "utl_splitter_merge"}) oruTestPanel::styles()[type] = {};
    }
    void TearDown() override { oruTestPanel::styles().clear(); }

    std::unique_ptr<oruEditorTestBench> bench(int rows)
    {
        auto made = std::make_unique<oruEditorTestBench>(rows);
        made->skin.writeBackground("test_gain", 128, 120, 40, 40);
        made->skin.writeBackground("test_pass", 128, 40, 120, 40);
        return made;
    }
};

}  // namespace

TEST_F(Editor, EmptyChainOfTwoRowsHasOneFillerWithTheInsertButtonAndNoScrolling)
{
    auto b = bench(2);
    ASSERT_NE(b->open(), nullptr);
    EXPECT_EQ(b->engine->getMainGUI(), b->gui);
    EXPECT_EQ(b->fillers(), 1);
    ASSERT_NE(b->gui->getFiller(0), nullptr);
    EXPECT_NE(b->gui->getFiller(0)->FindWindow(oruEditorIds::insertModuleLast()), nullptr);
    EXPECT_EQ(b->gui->getTotalHeight(), 128);  // header 64 + one filler 64
    EXPECT_FALSE(b->gui->getScrollBar()->IsEnabled());
    EXPECT_EQ(b->gui->getScrollBar()->GetRange(), 100);
    EXPECT_EQ(b->gui->GetSize().GetHeight(), 128);
    EXPECT_EQ(b->gui->getScrollBar()->GetPosition().x, 750);
    // A second request returns the same editor.
    EXPECT_EQ(b->engine->createGUI(b->frame), b->gui);
}

TEST_F(Editor, SixteenRowsWithTwoPanelsGetElevenFillersStackedWithoutGaps)
{
    auto b = bench(16);
    b->engine->append("test_gain");
    b->engine->append("test_pass");
    ASSERT_NE(b->open(), nullptr);
    EXPECT_EQ(b->fillers(), 11);
    // Header, panels and fillers follow each other without a gap.
    int y = 0;
    std::vector<wxWindow*> stack{b->gui->getChainHeader(), b->panel(0), b->panel(1)};
    for (int k = 0; k < 11; ++k) stack.push_back(b->gui->getFiller(k));
    for (wxWindow* w : stack) {
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->GetPosition(), wxPoint(0, y));
        y += w->GetSize().GetHeight();
    }
    EXPECT_EQ(y, 16 * 64);
    // Repeated rebuilds keep exactly one insert button.
    b->gui->refreshModuleConfiguration(true);
    b->gui->refreshModuleConfiguration(true);
    int buttons = 0;
    for (wxWindow* child : b->gui->getFiller(0)->GetChildren())
        buttons += child->GetId() == oruEditorIds::insertModuleLast();
    EXPECT_EQ(buttons, 1);
}

TEST_F(Editor, AChainTallerThanTheViewScrollsByRowsWithinItsBounds)
{
    auto b = bench(2);
    b->engine->append("test_gain");
    b->engine->append("test_pass");
    ASSERT_NE(b->open(), nullptr);
    EXPECT_EQ(b->fillers(), 1);
    EXPECT_EQ(b->gui->getTotalHeight(), 64 + 256 + 64);
    wxScrollBar* bar = b->gui->getScrollBar();
    EXPECT_TRUE(bar->IsEnabled());
    EXPECT_EQ(bar->GetThumbSize(), 128);
    EXPECT_EQ(bar->GetRange(), 384);
    struct Step {
        int rotation;
        int offset;
    };
    const Step steps[] = {{+120, 0}, {-120, -64}, {-120, -128}, {-120, -192}, {-120, -256}, {-120, -256}, {+120, -192}};
    for (const Step& step : steps) {
        b->gui->scrollByWheel(step.rotation);
        EXPECT_EQ(b->gui->getScrollOffset(), step.offset) << step.rotation;
        EXPECT_EQ(bar->GetThumbPosition(), -step.offset);
        EXPECT_EQ(b->gui->getChainHeader()->GetPosition().y, step.offset);
        EXPECT_EQ(b->gui->getFiller(0)->GetPosition().y, step.offset + 320);
    }
    // A real wheel turn over a panel reaches the editor too.
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.m_wheelRotation = 120;
    b->panel(0)->GetEventHandler()->ProcessEvent(wheel);
    EXPECT_EQ(b->gui->getScrollOffset(), -128);
}

TEST_F(Editor, DeletingAtTheBottomReturnsTheStackToTheTop)
{
    auto b = bench(2);
    b->engine->append("test_gain");
    b->engine->append("test_pass");
    ASSERT_NE(b->open(), nullptr);
    for (int i = 0; i < 4; ++i) b->gui->scrollByWheel(-120);
    ASSERT_EQ(b->gui->getScrollOffset(), -256);
    b->engine->deleteModule(b->engine->at(1));
    b->engine->deleteModule(b->engine->at(0));
    b->settle();
    EXPECT_EQ(b->gui->getScrollOffset(), 0);
    EXPECT_EQ(b->gui->getChainHeader()->GetPosition().y, 0);
    EXPECT_FALSE(b->gui->getScrollBar()->IsEnabled());
}

TEST_F(Editor, FillersBeyondASmallerEditorAreRemoved)
{
    auto b = bench(8);
    ASSERT_NE(b->open(), nullptr);
    EXPECT_EQ(b->fillers(), 7);  // header 64 + 7 fillers = 512
    b->engine->rowCount = 3;
    b->gui->refreshModuleConfiguration(true);
    EXPECT_EQ(b->fillers(), 2);
    for (int k = 2; k < kOruFillerSlots; ++k) EXPECT_EQ(b->gui->getFiller(k), nullptr) << k;
}

// A chain that fills the view leaves the fillers below out of the stack (they take no room when
// the stack moves); once it shrinks again, the same filler windows come back, without a window
// made again.
TEST_F(Editor, FillersLeftOutByATallChainComeBackAsTheSameWindows)
{
    auto b = bench(8);
    ASSERT_NE(b->open(), nullptr);
    ASSERT_EQ(b->fillers(), 7);
    std::vector<oruModulePanel*> fillers;
    for (int k = 0; k < 7; ++k) fillers.push_back(b->gui->getFiller(k));
    for (int i = 0; i < 4; ++i) b->engine->append("test_gain");
    b->settle();
    b->gui->refreshModuleConfiguration(true);
    ASSERT_EQ(b->fillers(), 1);
    for (int k = 1; k < 7; ++k) EXPECT_FALSE(fillers[size_t(k)]->IsShown()) << "filler " << k;
    b->gui->scrollByWheel(-120);
    const int offset = b->gui->getScrollOffset();
    ASSERT_LT(offset, 0);
    EXPECT_EQ(b->gui->getFiller(0)->GetPosition().y, offset + b->gui->getTotalHeight() - 64);
    while (b->engine->getModuleCount() > 0) b->engine->deleteModule(b->engine->at(0));
    b->settle();
    b->gui->refreshModuleConfiguration(true);
    ASSERT_EQ(b->fillers(), 7);
    int y = 64;
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(b->gui->getFiller(k), fillers[size_t(k)]) << "filler " << k;
        EXPECT_TRUE(fillers[size_t(k)]->IsShown()) << "filler " << k;
        EXPECT_EQ(fillers[size_t(k)]->GetPosition().y, y) << "filler " << k;
        y += 64;
    }
}

// Requests in a row coalesce: the one queued rebuild builds the chain as it is when it runs.
TEST_F(Editor, QueuedRefreshesFreezeOnceRebuildOnceAndThaw)
{
    auto b = bench(4);
    ASSERT_NE(b->open(), nullptr);
    const int rebuilds = b->gui->rebuildCount();
    const int freezes = b->gui->freezeCount();
    // Three from the GUI thread, three from a host thread: never waiting for the GUI thread.
    for (int i = 0; i < 3; ++i) b->gui->refreshModuleConfiguration(false);
    EXPECT_TRUE(b->gui->isFrozen());
    EXPECT_EQ(b->gui->freezeCount(), freezes + 1);
    EXPECT_EQ(b->gui->queuedRebuilds(), 1);
    b->settle();
    EXPECT_EQ(b->gui->rebuildCount(), rebuilds + 1);
    EXPECT_FALSE(b->gui->isFrozen());

    std::thread host([&] {
        for (int i = 0; i < 3; ++i) b->gui->refreshModuleConfiguration(false);
    });
    host.join();
    b->settle();
    EXPECT_EQ(b->gui->freezeCount(), freezes + 2);
    EXPECT_EQ(b->gui->rebuildCount(), rebuilds + 2);
    EXPECT_FALSE(b->gui->isFrozen());
}

TEST_F(Editor, PostedChainEditsReachTheEngineAndTheStackFollows)
{
    auto b = bench(16);
    b->engine->append("test_gain");
    b->engine->append("test_pass");
    ASSERT_NE(b->open(), nullptr);
    II_miscCoreAccess* gain = b->engine->at(0);
    II_miscCoreAccess* pass = b->engine->at(1);
    auto post = [&](int id, II_miscCoreAccess* core, int registryIndex) {
        wxCommandEvent request(wxEVT_MENU, id);
        request.SetClientData(core);
        request.SetInt(registryIndex);
        b->gui->GetEventHandler()->QueueEvent(request.Clone());
    };
    post(oruEditorIds::insertModuleBeforeByCore(), pass, b->engine->core("test_gain"));
    post(oruEditorIds::insertModuleAfterByCore(), gain, b->engine->core("test_pass"));
    post(oruEditorIds::deleteModuleByCore(), nullptr, 0);  // no module: ignored
    b->settle();
    EXPECT_EQ(b->engine->chainNames(), (std::vector<std::string>{"test_gain", "test_pass", "test_gain", "test_pass"}));
    EXPECT_EQ(b->engine->findModuleIndex(pass), 3);
    post(oruEditorIds::replaceModuleByCore(), gain, b->engine->core("test_pass"));
    post(oruEditorIds::deleteModuleByCore(), pass, 0);
    b->settle();
    EXPECT_EQ(b->engine->chainNames(), (std::vector<std::string>{"test_pass", "test_pass", "test_gain"}));
    // One panel per module, stacked under the header in chain order.
    EXPECT_EQ(oruTestPanel::live, 3);
    int y = b->gui->getChainHeader()->GetSize().GetHeight();
    for (int k = 0; k < 3; ++k) {
        ASSERT_NE(b->panel(k), nullptr);
        EXPECT_EQ(b->panel(k)->GetPosition().y, y) << k;
        y += b->panel(k)->GetSize().GetHeight();
    }
}

TEST_F(Editor, ADefaultCabinetRequestWithoutACabinetTypeChangesNothing)
{
    auto b = bench(4);
    b->engine->append("test_gain");
    ASSERT_NE(b->open(), nullptr);
    oruLogCapture capture;
    oruServices().requestCabinet(b->gui, "cab.wav", b->engine->at(0));
    b->settle();
    EXPECT_EQ(b->engine->chainNames(), std::vector<std::string>{"test_gain"});
    EXPECT_TRUE(countRows(capture, "Don't we have RIR in stock?") > 0);
}

TEST_F(Editor, TheDefaultCabinetIsLoadedBeforeItJoinsTheChainWithoutHoldingTheChainLock)
{
    auto b = bench(4);
    // An engine whose registry has a cabinet type.
    const oruModuleRegistration previous = oruSetExtraModuleRegistration(&registerWithCabinet);
    b->engine = std::make_unique<oruEditorTestEngine>();
    b->engine->rowCount = 4;
    b->engine->postCtor(-1, -1);
    oruSetExtraModuleRegistration(previous);
    b->skin.writeBackground("convolver", 128, 40, 40, 120);
    b->engine->append("test_gain");
    ASSERT_NE(b->open(), nullptr);
    g_cabinetLoad = CabinetLoad{};
    g_cabinetLoad.engine = b->engine.get();
    g_cabinetLoad.lockHeldElsewhere = [&] { return oruLockHeldElsewhere(*b->engine->getChainLock()); };
    oruServices().requestCabinet(b->gui, "Coll/Cab 4x12/cab.wav", b->engine->at(0));
    b->settle();
    EXPECT_EQ(b->engine->chainNames(), (std::vector<std::string>{"test_gain", "convolver"}));
    EXPECT_EQ(g_cabinetLoad.loads, 1);
    EXPECT_EQ(g_cabinetLoad.name, "Coll/Cab 4x12/cab.wav");
    EXPECT_FALSE(g_cabinetLoad.inChain);   // loaded while built aside
    EXPECT_FALSE(g_cabinetLoad.lockHeld);  // a block could run meanwhile
    // A second request finds the cabinet and loads nothing.
    oruServices().requestCabinet(b->gui, "other.wav", b->engine->at(0));
    b->settle();
    EXPECT_EQ(g_cabinetLoad.loads, 1);
    EXPECT_EQ(b->engine->getModuleCount(), 2);
    g_cabinetLoad = CabinetLoad{};
}

TEST_F(Editor, DroppedFilesReachTheEditorOneByOne)
{
    auto b = bench(2);
    ASSERT_NE(b->open(), nullptr);
    oruLogCapture capture;
    wxArrayString files;
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) files.Add(name);
    wxDropTarget* target = b->gui->getFiller(0)->GetDropTarget();  // a panel answers the editor's
    ASSERT_EQ(target, b->gui->GetDropTarget());
    EXPECT_TRUE(static_cast<oruFileDropTarget*>(target)->OnDropFiles(0, 0, files));
    EXPECT_EQ(countRows(capture, "File is being droped into us"), 3);
}

TEST_F(Editor, AModuleDeletedOnAHostThreadIsDetachedAtOnceAndItsPanelGoesOnTheGuiThread)
{
    auto b = bench(4);
    b->engine->append("test_gain");
    b->engine->append("test_pass");
    ASSERT_NE(b->open(), nullptr);
    oruTestPanel* panel = b->panel(0);
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->getCore(), nullptr);
    std::thread host([&] { b->engine->deleteModule(b->engine->at(0)); });
    host.join();
    // Before the GUI thread ran anything: the panel no longer reaches the deleted module.
    EXPECT_EQ(panel->getCore(), nullptr);
    float value = 7.0f;
    EXPECT_FALSE(panel->getParameterFloat(ORU_TEST_GAIN_PARAM, value));
    wxCommandEvent click(wxEVT_BUTTON, oruEditorIds::enableModule());
    panel->GetEventHandler()->ProcessEvent(click);  // a click in between reaches nothing
    b->settle();
    EXPECT_EQ(oruTestPanel::live, 1);
    EXPECT_EQ(b->engine->chainNames(), std::vector<std::string>{"test_pass"});
}

TEST_F(Editor, OpensWithoutAnyResourceFileAndReportsItOnceTheEngineLetGo)
{
    auto b = std::make_unique<oruEditorTestBench>(2, std::string(), false);
    b->engine->append("test_gain");
    b->skin.writeBackground("test_gain", 128, 90, 90, 90);
    const int shown = oruGuiTest::dialogsShown;
    oruGuiTest::dialogAnswers.push_back(4);
    oruLogCapture capture;
    ASSERT_NE(b->open(), nullptr);
    EXPECT_FALSE(b->gui->skinLoaded());
    EXPECT_EQ(oruGuiTest::dialogsShown, shown);  // not under the engine's chain lock
    // Panels and fillers still have windows of their sizes.
    ASSERT_NE(b->panel(0), nullptr);
    EXPECT_EQ(b->panel(0)->GetSize(), wxSize(750, 128));
    EXPECT_EQ(b->gui->getFiller(0)->GetSize(), wxSize(750, 64));
    EXPECT_NE(b->panel(0)->getEnableButton(), nullptr);
    b->settle();
    EXPECT_EQ(oruGuiTest::dialogsShown, shown + 1);
    EXPECT_TRUE(countRows(capture, "Please reinstall program.") > 0);
    EXPECT_TRUE(countRows(capture, "XRC file(s) load = Failed!") > 0);
}

namespace {

// Names of the objects at the top of a layout document, in order.
std::vector<wxString> topObjects(const wxXmlDocument& document)
{
    std::vector<wxString> names;
    for (const wxXmlNode* node = document.GetRoot() ? document.GetRoot()->GetChildren() : nullptr; node;
         node = node->GetNext())
        if (node->GetName() == "object") names.push_back(node->GetAttribute("name"));
    return names;
}

// Opens the bench's editor, which loads its layout and builds the test panel at its size.
void expectOpensOnItsLayout(oruEditorTestBench& b)
{
    ASSERT_NE(b.open(), nullptr);
    EXPECT_TRUE(b.gui->skinLoaded());
    ASSERT_NE(b.panel(0), nullptr);
    EXPECT_EQ(b.panel(0)->GetSize(), wxSize(750, 128));
}

}  // namespace

// Making the engine, before any editor exists, starts what the editor's first opening needs:
// the skin's pictures decoded ahead and its layout file parsed ahead, the document as the file
// reads, taken once; the opening then loads the file itself and builds its panels from it.
TEST_F(Editor, MakingTheEngineDecodesThePicturesAndParsesTheLayoutAhead)
{
    oruStopPrefetchingPictures();  // a batch an earlier engine began is not this skin's
    const long long before = oruPictureCacheStats().prefetched;
    auto b = bench(2);
    b->engine->append("test_gain");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (oruPictureCacheStats().prefetched - before < 2) {  // the two fillers' pictures at least
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no picture was decoded ahead";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const wxString layout = oruGetDataRoot() + "/skins/OstranaTarn.xrc";
    std::unique_ptr<wxXmlDocument> parsed = oruTakeLayoutParsedAhead(layout);
    ASSERT_NE(parsed, nullptr);
    wxXmlDocument fresh;
    ASSERT_TRUE(fresh.Load(layout));
    EXPECT_EQ(parsed->GetRoot()->GetName(), "resource");
    EXPECT_EQ(topObjects(*parsed), topObjects(fresh));
    EXPECT_FALSE(topObjects(fresh).empty());
    EXPECT_EQ(oruTakeLayoutParsedAhead(layout), nullptr) << "taken once";
    EXPECT_EQ(oruTakeLayoutParsedAhead(layout + ".none"), nullptr);
    expectOpensOnItsLayout(*b);
}

// A layout file changed after it was parsed ahead is not answered from the parse: the opening
// reads the file as it is now.
TEST_F(Editor, ALayoutChangedSinceItsParseAheadIsReadAnew)
{
    auto b = bench(2);
    b->engine->append("test_gain");
    const std::string layout = (oruGetDataRoot() + "/skins/OstranaTarn.xrc").ToStdString();
    std::filesystem::last_write_time(layout, std::filesystem::last_write_time(layout) + std::chrono::seconds(3));
    EXPECT_EQ(oruTakeLayoutParsedAhead(wxString::FromUTF8(layout)), nullptr);
    expectOpensOnItsLayout(*b);
}

TEST_F(Editor, TheEngineDestroysAndRefreshesItsEditor)
{
    auto b = bench(2);
    b->engine->append("test_gain");
    ASSERT_NE(b->open(), nullptr);
    oruLogCapture capture;
    b->engine->OnRefreshGUI();
    EXPECT_TRUE(countRows(capture, "TarnelGUI::OnRefreshGUI") > 0);
    b->engine->OnDestroyGUI();
    EXPECT_EQ(b->engine->getMainGUI(), nullptr);
    EXPECT_EQ(oruTestPanel::live, 0);
    // The module forgot its panel: a new editor makes a new one.
    b->gui = nullptr;
    ASSERT_NE(b->open(), nullptr);
    EXPECT_EQ(oruTestPanel::live, 1);
}

// Every panel holds the shared delete marker while the editor is open; closing the editor gives
// back every shared picture, so ten openings leave the cache as they found it.
TEST_F(Editor, OpeningAndClosingTheEditorTenTimesGivesEverySharedPictureBack)
{
    auto b = std::make_unique<oruEditorTestBench>(8, OSTRANA_SKIN_DIR);
    b->skin.writeBackground("test_gain", 128, 150, 60, 50);
    b->skin.writeBackground("test_pass", 128, 60, 130, 70);
    for (const char* type : {"test_gain", "test_pass", "test_gain"}) b->engine->append(type);
    const wxString marker = oruGetDataRoot() + "/skins/deletemodule.png";
    const int before = oruSharedBitmapEntries();
    const int markerUsers = oruSharedBitmapCount(marker);
    for (int round = 0; round < 10; ++round) {
        ASSERT_NE(b->open(), nullptr);
        b->settle();
        // The three module panels at least (fillers and the header are panels too).
        EXPECT_GE(oruSharedBitmapCount(marker), markerUsers + 3) << "round " << round;
        b->engine->OnDestroyGUI();
        b->gui = nullptr;
        b->settle();
        EXPECT_EQ(oruSharedBitmapCount(marker), markerUsers) << "round " << round;
        EXPECT_EQ(oruSharedBitmapEntries(), before) << "round " << round;
    }
}

// The real skin: a five-module chain grabbed from the screen shows the header, the panels and
// the fillers as one contiguous stack, none of the editor's black background between them.
TEST_F(Editor, AFiveModuleChainOnTheRealSkinIsOneContiguousStackOnScreen)
{
    auto b = std::make_unique<oruEditorTestBench>(16, OSTRANA_SKIN_DIR);
    b->skin.writeBackground("test_gain", 128, 150, 60, 50);
    b->skin.writeBackground("test_pass", 128, 60, 130, 70);
    for (const char* type : {"test_gain", "test_pass", "test_gain", "test_pass", "test_gain"}) b->engine->append(type);
    ASSERT_NE(b->open(), nullptr);
    EXPECT_EQ(b->gui->getChainHeader()->GetSize().GetHeight(), 130);  // the skin's header picture
    EXPECT_EQ(b->fillers(), 4);
    oruGuiTest::pump(300);
    std::unique_ptr<oruBitmap> grab = oruGuiTest::grabWindow(b->gui);
    ASSERT_TRUE(grab && grab->IsOk());
    oruGuiTest::saveArtefact(*grab, "editor_five_modules");
    const int height = std::min(grab->GetHeight(), 16 * 64);
    for (int x : {20, 375, 730})
        for (int y = 0; y < height; ++y) {
            uint8_t r, g, bl, a;
            grab->getPixel(x, y, r, g, bl, a);
            ASSERT_GT(r + g + bl, 6) << "background between panels at (" << x << ", " << y << ")";
        }
    // The first test panel's colour shows where the stack puts it: under the header.
    uint8_t r, g, bl, a;
    grab->getPixel(375, 130 + 64, r, g, bl, a);
    EXPECT_NEAR(r, 150, 12);
    EXPECT_NEAR(g, 60, 12);
}

// The opening composes the images of the controls the view shows: the editor's first paint,
// one frame of the toolkit for the whole view, only copies them.
TEST_F(Editor, TheOpeningComposesTheImagesOfTheControlsInViewBeforeTheFirstPaint)
{
    auto b = std::make_unique<oruEditorTestBench>(16, OSTRANA_SKIN_DIR);
    b->skin.writeBackground("test_gain", 128, 150, 60, 50);
    for (const char* type : {"test_gain", "test_gain"}) b->engine->append(type);
    ASSERT_NE(b->open(), nullptr);
    int composed = 0;
    const int view = 16 * 64;
    for (wxWindow* panel : b->gui->GetChildren()) {
        if (!panel->IsShown() || panel->GetRect().GetTop() >= view) continue;
        for (wxWindow* child : panel->GetChildren()) {
            auto* control = dynamic_cast<oruControl*>(child);
            if (!control || !control->IsShown() || !control->m_bitmapsLoaded) continue;
            SCOPED_TRACE(std::string(control->GetName().utf8_str()));
            EXPECT_TRUE(control->m_image && !control->m_dirty);
            ++composed;
        }
    }
    EXPECT_GT(composed, 0);  // the real skin's header and filler carry controls
}

// Opening the editor decodes every panel's picture: the audio thread must not wait for that.
TEST_F(Editor, TheChainLockIsFreeWhileTheEditorBuildsItsPanels)
{
    auto b = bench(4);
    b->engine->append("test_gain");
    b->engine->append("test_pass");
    int probes = 0, heldElsewhere = 0;
    oruTestPanel::onConstruct() = [&] {
        ++probes;
        std::atomic<bool> taken{false};
        std::thread audio([&] {
            if (b->engine->getChainLock()->TryEnter()) {
                taken = true;
                b->engine->getChainLock()->Leave();
            }
        });
        audio.join();
        heldElsewhere += taken ? 0 : 1;
    };
    ASSERT_NE(b->open(), nullptr);
    EXPECT_EQ(probes, 2);
    EXPECT_EQ(heldElsewhere, 0);
    EXPECT_EQ(b->engine->getMainGUI(), b->gui);
}

// A queued rebuild that finds the chain as it was holds the editor's paints while it runs and
// repaints nothing whole after it (the toolkit's own thaw would repaint every panel).
TEST_F(Editor, AQueuedRebuildOfAnUnchangedChainRepaintsNoPanelWhole)
{
    auto b = bench(8);
    b->engine->append("test_gain");
    b->engine->append("test_pass");
    ASSERT_NE(b->open(), nullptr);
    b->settle();
    std::map<wxWindow*, int> whole;
    for (int k = 0; k < 2; ++k)
        b->panel(k)->Bind(wxEVT_PAINT, [&whole, panel = b->panel(k)](wxPaintEvent& event) {
            if (panel->GetUpdateRegion().Contains(wxRect(panel->GetClientSize())) == wxInRegion) ++whole[panel];
            event.Skip();
        });
    const int freezes = b->gui->freezeCount();
    b->gui->refreshModuleConfiguration(false);
    b->settle();
    EXPECT_GT(b->gui->freezeCount(), freezes) << "the rebuild ran frozen";
    EXPECT_FALSE(b->gui->isFrozen());
    EXPECT_EQ(whole[b->panel(0)], 0);
    EXPECT_EQ(whole[b->panel(1)], 0);
    // A panel repainted afterwards does paint: the paints were held, not lost.
    b->panel(1)->Refresh();
    for (int turn = 0; turn < 500 && whole[b->panel(1)] == 0; ++turn) oruGuiTest::pump(10);
    EXPECT_GE(whole[b->panel(1)], 1);
}
