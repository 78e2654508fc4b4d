// The tweak dialog on the real modules of both engines with the real skin: every module that
// describes its circuit gets a board whose pictures all exist and have their places, a click
// on each of its circuit items rebuilds the module and it still plays, its frequency response
// is measured at the module's own rate, and one board is kept as a picture for a person. On a
// screen smaller than a board the dialog keeps to the screen and its board scrolls: every item
// is brought into view, named under the real pointer and opened by a real click there, and
// the wheel reaches the board's far end. An editor open while another thread rebuilds the
// chain writes into a module kept alive until the board closes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <wx/scrolwin.h>
#include <wx/uiaction.h>

#include "FFTReal.h"
#include "oruModalProbe.h"
#include "oruSlider.h"
#include "oruPrecision.h"
#include "oruTweakMeasure.h"
#include "oruTweakRig.h"
#include "tweakModuleDialog.h"

namespace {

const char* const kDescribedTypes[] = {"power_01",           "amp_tavrelCorvane", "amp_tavrelBrimstar",
                                       "pre_tavrelCorvane",  "power_tavrelCorvane", "reverb_2",
                                       "chorus",             "fx_03",             "delay2"};
// The board whole inside its dialog, beside and above the Done button, and every picture whole
// on the board with room for its name below it.
void expectBoardInsideDialog(tweakModuleDialog& dialog)
{
    const oruBitmap& board = dialog.board();
    EXPECT_GE(board.GetWidth(), kTweakBoardWidth);
    EXPECT_GE(board.GetHeight(), kTweakBoardHeight);
    const wxRect area(dialog.boardOrigin(), wxSize(board.GetWidth(), board.GetHeight()));
    EXPECT_TRUE(wxRect(dialog.GetClientSize()).Contains(area))
        << area.x << "," << area.y << " " << area.width << "x" << area.height;
    const wxWindow* done = dialog.FindWindow(wxID_CANCEL);
    ASSERT_NE(done, nullptr);
    EXPECT_FALSE(done->GetRect().Intersects(area));
    for (const TweakItem& item : dialog.items()) {
        const wxRect picture(item.x - item.width() / 2, item.y - item.height() / 2, item.width(), item.height());
        EXPECT_TRUE(wxRect(0, 0, board.GetWidth(), board.GetHeight()).Contains(picture))
            << (item.caption ? item.caption : "") << " at " << item.x << "," << item.y;
        if (item.stage >= 0) {
            EXPECT_LE(picture.GetBottom() + kTweakCaptionRoom, board.GetHeight());
        }
    }
}

// Turns the real wheel (XTest buttons 4 and 5) `notches` times toward the user.
void turnWheelTowardUser(int notches)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    for (int i = 0; i < notches; ++i) {
        XTestFakeButtonEvent(display, 5, True, 0);
        XTestFakeButtonEvent(display, 5, False, 0);
    }
    XFlush(display);
    XCloseDisplay(display);
}

// Gives the dialogs a work area of its own for a test's life.
struct WorkArea {
    explicit WorkArea(const wxRect& area) { oruTweakSetWorkArea(area); }
    ~WorkArea() { oruTweakSetWorkArea(wxRect()); }
};

// The dialog within the work area's size, Done whole in its client area and clear of the
// board's window.
void expectDialogWithin(tweakModuleDialog& dialog, const wxSize& area)
{
    EXPECT_LE(dialog.GetSize().x, area.x);
    EXPECT_LE(dialog.GetSize().y, area.y);
    const wxWindow* done = dialog.FindWindow(wxID_CANCEL);
    ASSERT_NE(done, nullptr);
    const wxRect client(dialog.GetClientSize());
    EXPECT_TRUE(client.Contains(done->GetRect())) << done->GetRect().x << "," << done->GetRect().y;
    EXPECT_TRUE(client.Contains(dialog.boardWindow()->GetRect()));
    EXPECT_FALSE(done->GetRect().Intersects(dialog.boardWindow()->GetRect()));
}

template <typename P>
class TweakBoards : public oruTweakRealSkinTest<P> {};

TYPED_TEST_SUITE(TweakBoards, oruPrecisions);

TYPED_TEST(TweakBoards, EveryDescribedModuleGetsACompleteBoardAndRebuildsAfterAnEdit)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    for (const char* type : kDescribedTypes) {
        SCOPED_TRACE(type);
        oruTweakRig<T, n> rig(type);
        ASSERT_NE(rig.panel(), nullptr);
        tweakModuleDialog dialog(rig.panel(), 10010, "Module Tweak GUI", wxDefaultPosition, wxSize(400, 300),
                                 wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
        expectBoardInsideDialog(dialog);
        const auto& items = dialog.items();
        for (const TweakItem& item : items) {
            if (item.kind == int32_t(oruTweakKind::Image) && item.caption &&
                wxString(item.caption) == "No editable components...")
                ADD_FAILURE() << "the module describes no part";
            EXPECT_NE(item.picture, nullptr) << "kind " << item.kind << " " << (item.caption ? item.caption : "");
            EXPECT_NE(item.x, -1) << item.kind;  // every item has its place
            EXPECT_NE(item.y, -1) << item.kind;
        }
        // The frequency response of the live module, at the module's own rate.
        II_miscCoreAccess* core = rig.panel()->getCore();
        ASSERT_NE(core, nullptr);
        const oruFrequencyResponse response = oruMeasureFrequencyResponse(*core);
        ASSERT_EQ(response.db.size(), 4096u);
        EXPECT_EQ(response.sampleRate, n == 1 ? 4 * 44100.0f : 44100.0f);
        EXPECT_EQ(response.nonFiniteSamples, 0);
        for (size_t k = 0; k < response.db.size(); ++k) {
            ASSERT_FALSE(std::isnan(response.db[k])) << k;
            ASSERT_TRUE(std::isfinite(response.phase[k])) << k;
        }
        // Every editor once, each answered at once; the module rebuilds and still plays.
        oruModalProbe probe;
        for (size_t i = 0; i < items.size(); ++i) dialog.openItem(int(i));
        EXPECT_GT(probe.entered, 5);
        const float peak = rig.play();
        EXPECT_TRUE(std::isfinite(peak));
        EXPECT_GT(peak, 0.0f);
        if (n == 1) {  // a picture of every board for a person, its last stage item named
            dialog.Show();
            oruGuiTest::pump(100);
            int last = -1;
            for (size_t i = 0; i < items.size(); ++i)
                if (items[i].stage >= 0 && items[i].kind != int32_t(oruTweakKind::Image) && items[i].y > 100) last = int(i);
            if (last >= 0) oruGuiTest::moveTo(&dialog, dialog.boardOrigin() + wxPoint(items[size_t(last)].x, items[size_t(last)].y));
            oruGuiTest::pump(200);
            if (auto shot = oruGuiTest::grabWindow(&dialog))
                oruGuiTest::saveArtefact(*shot, std::string("tweak_board_") + type);
            dialog.Hide();
        }
    }
}


TYPED_TEST(TweakBoards, TheCabinetsBoardLiesInsideItsDialog)
{
    oruTweakRig<typename TypeParam::Sample, TypeParam::n> rig("convolver");
    ASSERT_NE(rig.panel(), nullptr);
    tweakModuleDialog dialog(rig.panel(), 10010, "Module Tweak GUI", wxDefaultPosition, wxSize(400, 300),
                             wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    expectBoardInsideDialog(dialog);
    EXPECT_EQ(dialog.items().size(), 8u);  // five tools, input, "No editable components...", output
}

// A work area smaller than every board both ways: the dialog keeps to it and each item scrolled
// to the window's middle is shown whole; in the single-precision engine the real pointer over
// it names it (the earlier of two overlapping pictures wins, as everywhere on the board) and a
// real click there opens its editor: the one named by the item's caption where it has one.
TYPED_TEST(TweakBoards, OnASmallScreenEveryItemIsScrolledIntoViewNamedAndOpenedByAClick)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    const WorkArea small(wxRect(0, 0, 640, 400));
    std::vector<const char*> types(std::begin(kDescribedTypes), std::end(kDescribedTypes));
    types.push_back("convolver");
    for (const char* type : types) {
        SCOPED_TRACE(type);
        oruTweakRig<T, n> rig(type);
        ASSERT_NE(rig.panel(), nullptr);
        tweakModuleDialog dialog(rig.panel(), 10010, "Module Tweak GUI", wxDefaultPosition, wxSize(400, 300),
                                 wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
        dialog.Show();
        ASSERT_TRUE(oruGuiTest::waitUntil([&] { return dialog.IsShownOnScreen(); }));
        oruGuiTest::pump(50);
        expectDialogWithin(dialog, wxSize(640, 400));
        wxScrolledWindow* view = dialog.boardWindow();
        const wxSize shown = view->GetClientSize();
        const oruBitmap& board = dialog.board();
        EXPECT_LT(shown.x, board.GetWidth());  // it scrolls both ways
        EXPECT_LT(shown.y, board.GetHeight());
        const auto& items = dialog.items();
        for (size_t i = 0; i < items.size(); ++i) {
            const TweakItem& item = items[i];
            const char* caption = item.caption ? item.caption : "";
            SCOPED_TRACE(testing::Message() << "item " << i << " kind " << item.kind << " " << caption);
            view->Scroll(item.x - shown.x / 2, item.y - shown.y / 2);
            oruGuiTest::pump(10);
            const wxRect picture(item.x - item.width() / 2, item.y - item.height() / 2, item.width(), item.height());
            EXPECT_TRUE(dialog.visibleBoard().Contains(picture));
            const wxPoint at = dialog.boardOrigin() + wxPoint(item.x, item.y);
            EXPECT_TRUE(wxRect(view->GetPosition(), shown).Contains(at));
            const int expected = oruTweakHitTest(items, item.x, item.y);
            // The pointer's road does not depend on the engine: it is walked in one of them.
            if (n != 0) continue;
            oruGuiTest::moveTo(&dialog, at);
            EXPECT_TRUE(oruGuiTest::waitUntil([&] { return dialog.hoverItem() == expected; }))
                << "hovered " << dialog.hoverItem() << ", expected " << expected;
            // The five measurement tools open the same way on every board (and are measured
            // elsewhere): clicked on the first board only.
            const bool tool = i < 5 && type != types.front();
            if (tool || item.kind == int32_t(oruTweakKind::Image) || expected != int(i)) continue;
            oruModalProbe probe;
            wxString title;
            probe.onEnter = [&](wxDialog* editor) {
                if (title.empty() && editor->GetParent() == &dialog) title = editor->GetTitle();
            };
            wxUIActionSimulator().MouseClick();
            EXPECT_TRUE(oruGuiTest::waitUntil([&] { return !title.empty(); })) << "no editor opened";
            const oruTweakKind kind = oruTweakKind(item.kind);
            if (kind == oruTweakKind::Tube || kind == oruTweakKind::GenfilterFloat ||
                kind == oruTweakKind::GenfilterDouble || kind == oruTweakKind::Tonestack ||
                kind == oruTweakKind::DBFloat || kind == oruTweakKind::DBDouble) {
                EXPECT_EQ(title, wxString::FromUTF8(caption));
            }
        }
        dialog.Hide();
    }
}

// The Brimstar's wide board on a screen too narrow for it: the board scrolls sideways only,
// and the plain wheel over it carries it to its right end, where the last stage is shown
// whole and named under the pointer. The view is kept as a picture for a person.
TYPED_TEST(TweakBoards, TheWheelCarriesTheBrimstarsWideBoardToItsRightEnd)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    const WorkArea narrow(wxRect(0, 0, 1000, 700));
    oruTweakRig<T, n> rig("amp_tavrelBrimstar");
    ASSERT_NE(rig.panel(), nullptr);
    tweakModuleDialog dialog(rig.panel(), 10010, "Module Tweak GUI", wxDefaultPosition, wxSize(400, 300),
                             wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    dialog.Show();
    ASSERT_TRUE(oruGuiTest::waitUntil([&] { return dialog.IsShownOnScreen(); }));
    oruGuiTest::pump(50);
    expectDialogWithin(dialog, wxSize(1000, 700));
    wxScrolledWindow* view = dialog.boardWindow();
    const oruBitmap& board = dialog.board();
    const wxSize shown = view->GetClientSize();
    ASSERT_LT(shown.x, board.GetWidth());
    EXPECT_GE(shown.y, board.GetHeight());  // nothing to scroll down (an overlay bar lies below the board)
    EXPECT_EQ(dialog.visibleBoard().height, board.GetHeight());
    // The rightmost stage item and the pointer over the board's middle.
    const auto& items = dialog.items();
    int last = -1;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].stage >= 0 && items[i].kind != int32_t(oruTweakKind::Image) &&
            (last < 0 || items[i].x > items[size_t(last)].x))
            last = int(i);
    ASSERT_GE(last, 0);
    const TweakItem& item = items[size_t(last)];
    oruGuiTest::moveTo(&dialog, view->GetPosition() + wxPoint(item.x - (board.GetWidth() - shown.x), item.y));
    const int slack = board.GetWidth() - shown.x;
    turnWheelTowardUser((slack + 39) / 40 + 2);  // more than enough to reach the end
    ASSERT_TRUE(oruGuiTest::waitUntil([&] { return view->GetViewStart().x == slack; }))
        << "view at " << view->GetViewStart().x << " of " << slack;
    EXPECT_EQ(view->GetViewStart().y, 0);
    const wxRect picture(item.x - item.width() / 2, item.y - item.height() / 2, item.width(), item.height());
    EXPECT_TRUE(dialog.visibleBoard().Contains(picture));
    EXPECT_TRUE(oruGuiTest::waitUntil([&] { return dialog.hoverItem() == last; }))
        << "hovered " << dialog.hoverItem() << ", expected " << last << " " << (item.caption ? item.caption : "");
    dialog.Update();
    oruGuiTest::pump(100);
    if (auto shot = oruGuiTest::grabWindow(&dialog)) oruGuiTest::saveArtefact(*shot, "tweak_board_scrolled_right");
    dialog.Hide();
}

// The magnitudes of a captured impulse response as the view computes them: the mono fold placed
// where the view's probe stands, windowed and transformed the same way.
std::vector<float> captureMagnitudes(const oruImpulseCapture& capture)
{
    std::vector<float> block(kOruMeasureLength, 0.0f), packed(kOruMeasureLength, 0.0f);
    for (int i = 0; i < capture.frames && kOruMeasureLength / 2 + i < kOruMeasureLength; ++i)
        block[size_t(kOruMeasureLength / 2 + i)] = 0.5f * (capture.samples[size_t(2 * i)] + capture.samples[size_t(2 * i + 1)]);
    orucFftWindow(kOruMeasureLength).apply(block.data());
    FFTReal<float>(kOruMeasureLength).forward(block.data(), packed.data());
    oruFrequencyResponse curves;
    oruFrequencyCurves(packed.data(), curves);
    return curves.db;
}

// The largest departure, over 80 Hz to 8 kHz, of a capture's magnitudes from the view's once
// the level the file was normalised to is taken out (the median difference).
float departureFromView(const oruImpulseResponseView& view, const oruImpulseCapture& capture)
{
    const std::vector<float> saved = captureMagnitudes(capture);
    std::vector<float> difference;
    for (size_t k = 0; k < view.db.size(); ++k) {
        const float hz = float(k) * view.sampleRate / float(kOruMeasureLength);
        if (hz >= 80.0f && hz <= 8000.0f) difference.push_back(saved[k] - view.db[k]);
    }
    if (difference.empty()) return 1e9f;
    std::vector<float> sorted = difference;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    const float offset = sorted[sorted.size() / 2];
    float worst = 0.0f;
    for (float d : difference) worst = std::max(worst, std::fabs(d - offset));
    return worst;
}

TYPED_TEST(TweakBoards, TheSavedImpulseResponseIsTheResponseTheViewShows)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    // The cabinet and the amplifiers, with their factory settings. (The single-precision
    // Corvane's own response is not steady at its low end: two views one after the other differ
    // by 2 dB there, so it is compared in the double engine only.)
    for (const char* type : {"convolver", "amp_tavrelCorvane", "amp_tavrelBrimstar", "pre_tavrelCorvane",
                             "power_tavrelCorvane", "power_01"}) {
        if (n == 0 && std::string(type) == "amp_tavrelCorvane") continue;
        SCOPED_TRACE(type);
        oruTweakRig<T, n> rig(type);
        ASSERT_NE(rig.panel(), nullptr);
        II_miscCoreAccess* core = rig.panel()->getCore();
        ASSERT_NE(core, nullptr);
        rig.play();
        rig.playSilence(4.0f);  // the supply recovers from the tone: the module stands still
        const oruImpulseResponseView view = oruMeasureImpulseResponseView(*core);
        const oruImpulseCapture capture = oruCaptureImpulseResponse(*core);
        ASSERT_EQ(view.db.size(), 4096u);
        ASSERT_TRUE(capture.measured);
        ASSERT_GT(capture.frames, 1);
        const float departure = departureFromView(view, capture);
        EXPECT_LE(departure, 1.0f) << capture.frames << " frames";
        // The file keeps the response's tail, not only the samples above -48 dB.
        EXPECT_GT(capture.frames, int(0.01f * core->getSampleRate()));
    }
}

TYPED_TEST(TweakBoards, AnEditorOpenWhileAnotherThreadRebuildsTheChainWritesIntoAModuleKeptAlive)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    struct Case {
        const char* name;
        std::function<void(oruTweakRigEngine<T, n>&, II_miscCoreAccess*)> rebuild;
    };
    const Case cases[] = {
        {"module replaced", [](auto& engine, II_miscCoreAccess* old) {
             engine.replaceModule(old, engine.getModuleCoreIndex("power_01"));
         }},
        {"program change", [](auto& engine, II_miscCoreAccess*) { engine.setProgram(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        oruTweakRig<T, n> rig("power_01");
        ASSERT_NE(rig.panel(), nullptr);
        II_miscCoreAccess* old = rig.panel()->getCore();
        auto dialog = std::make_unique<tweakModuleDialog>(rig.panel(), 10010, "Module Tweak GUI", wxDefaultPosition,
                                                          wxSize(400, 300), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
        int supply = -1;
        for (size_t i = 0; i < dialog->items().size(); ++i)
            if (dialog->items()[i].kind == int32_t(oruTweakKind::PowerSupply)) supply = int(i);
        ASSERT_GE(supply, 0);
        oruModalProbe probe;
        int written = 0, editors = 0;
        probe.onEnter = [&](wxDialog* editor) {
            if (editor->GetParent() != dialog.get()) return;  // a message box left by an earlier load
            ++editors;
            // The host's thread rebuilds the chain while the editor is open.
            std::thread host([&] { c.rebuild(rig.engine, old); });
            host.join();
            oruGuiTest::pump(20);  // the old panel goes on this thread
            EXPECT_LT(rig.engine.findModuleIndex(old), 0);
            // Then the user drags every slider of the editor to its end.
            for (wxWindow* child : editor->GetChildren())
                if (auto* slider = dynamic_cast<oruSlider*>(child)) {
                    slider->setValueOnly(slider->fMax);
                    ++written;
                }
        };
        dialog->openItem(supply);
        EXPECT_EQ(editors, 1);
        EXPECT_GT(written, 0);
        EXPECT_EQ(dialog->liveCore(), nullptr);
        // Out of the chain but kept, no longer playing, while the board is open.
        EXPECT_STREQ(old->getTypeName(), "power_01");
        EXPECT_FALSE(old->isPrepared());
        dialog.reset();  // the board's end lets go of the old module
        oruGuiTest::pump(20);
        EXPECT_TRUE(std::isfinite(rig.play()));
    }
}

}  // namespace
