// The tweak dialog: the board's layout and hit test on generated pictures, the hover texts,
// the pictures chosen per kind, the board composed from the skin (and without it), the modal
// stack, one dialog per engine, and the click dispatch seen through a modal hook: which editor
// opens with which caption and style, what it is bound to, and when the module rebuilds.
#include "tweakModuleDialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <wx/choice.h>
#include <wx/scrolwin.h>
#include <wx/image.h>
#include <wx/toplevel.h>

#include "TweakModuleDB.h"
#include "TweakModuleEditors.h"
#include "TweakModuleFrequencyResponse.h"
#include "TweakModuleCabinetBox.h"
#include "TweakModuleGenfilter.h"
#include "TweakModulePowerSupply.h"
#include "TweakModuleSignalIO.h"
#include "orucCabinetBox.h"
#include "orucPowerSupply.h"
#include "orucSignalIO.h"
#include "TweakModuleIR.h"
#include "TweakModuleNFB.h"
#include "TweakModuleOscilloscope.h"
#include "TweakModuleSpeakers.h"
#include "TweakModuleThdAnalysis.h"
#include "TweakModuleTransient.h"
#include "TweakModuleTubeV2.h"
#include "oruEditorTestBench.h"
#include "oruModalProbe.h"
#include "oruSlider.h"
#include "oruLogCapture.h"
#include "orucGenfilter.h"
#include "orucTube3.h"
#include "orucTubeSettings.h"

namespace {

// Matches the level exactly and the text as a substring, in whichever row it turns up, so a test
// needs neither the full wording nor the order of the log.
bool logged(oruLogCapture& log, oruLogLevel level, const char* text)
{
    for (const auto& row : log.rows())
        if (row.level == level && row.text.find(text) != std::string::npos) return true;
    return false;
}

// ---- The board's rules on bare items.

TweakItem placed(int stage, int w, int h, int x = -1, int y = -1)
{
    TweakItem item;
    item.kind = int32_t(oruTweakKind::Image);
    item.stage = stage;
    item.x = x;
    item.y = y;
    item.picture = std::make_unique<oruBitmap>(w, h);
    return item;
}

struct Place {
    int x, y;
};

// The x and y of an item are the centre of its picture. Columns are packed without gaps and
// centred as one block on 375, and the pictures of a column stand 64 apart around 201. Three 64
// wide columns make 192, so the block starts at 375 - 96 = 279 and the centres are 311, 375 and
// 439. Two stacked pictures sit 32 above and below the middle, at 169 and 233.
TEST(TweakBoardLayout, StagesArePackedAndCentredOnTheBoard)
{
    struct Case {
        const char* name;
        std::vector<std::vector<int>> stages;  // per item: stage, width, height[, x, y]
        std::vector<Place> expected;
    };
    // For the odd widths, 33 + 20 = 53 halves to 26, so the block starts at 349. The first centre
    // is 349 + 16 = 365, the next column begins at 365 + 16 = 381 and its centre is 391. In the
    // last case the columns are 60 and 40 wide, which starts the block at 325 and gives 355 and
    // 405.
    const std::vector<Case> cases = {
        {"input, none, output", {{0, 64, 64}, {1, 64, 64}, {2, 64, 64}}, {{311, 201}, {375, 201}, {439, 201}}},
        {"a stage of two", {{0, 64, 40}, {0, 64, 40}}, {{375, 169}, {375, 233}}},
        {"a stage of three", {{0, 64, 40}, {0, 64, 40}, {0, 64, 40}}, {{375, 137}, {375, 201}, {375, 265}}},
        // An odd column 33 wide moves the next one on by 32 (the halves truncate).
        {"odd width", {{0, 33, 10}, {1, 20, 10}}, {{365, 201}, {391, 201}}},
        // Stage 1 is skipped: it takes no room.
        {"skipped stage", {{0, 64, 10}, {2, 64, 10}}, {{343, 201}, {407, 201}}},
        // Explicit places, even with one coordinate at -1, are left alone; the top row too.
        {"explicit", {{0, 64, 10, 100, 50}, {0, 64, 10, -1, 70}, {-1, 40, 10, -1, -1}, {0, 64, 10}},
         {{100, 50}, {-1, 70}, {-1, -1}, {375, 201}}},
        // A column is as wide as its widest picture; narrower ones are centred in it.
        {"widest decides", {{0, 20, 10}, {0, 60, 10}, {1, 40, 10}}, {{355, 169}, {355, 233}, {405, 201}}},
    };
    for (const Case& c : cases) {
        std::vector<TweakItem> items;
        for (const auto& s : c.stages)
            items.push_back(placed(s[0], s[1], s[2], s.size() > 3 ? s[3] : -1, s.size() > 4 ? s[4] : -1));
        oruLayoutTweakStages(items, kTweakBoardWidth, kTweakBoardHeight);
        ASSERT_EQ(items.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].x, c.expected[i].x) << c.name << " item " << i;
            EXPECT_EQ(items[i].y, c.expected[i].y) << c.name << " item " << i;
        }
    }
}

TEST(TweakBoardLayout, AModuleWithManyStagesGetsABoardItsColumnsFitOn)
{
    // The board grows from the skin's size when its columns or its tallest stack do not fit.
    // Columns are centred on the middle line, so the height is twice the reach below it: in a
    // stack of seven the lowest centre lies 6 * 32 = 192 down, plus 20 for half the picture and
    // the room for its caption.
    struct Case {
        const char* name;
        int columns, stack;  // columns of 64 x 40 pictures, the tallest column's pictures
        int width, height;
    };
    const Case cases[] = {
        {"three columns", 3, 1, kTweakBoardWidth, kTweakBoardHeight},
        {"eleven columns: 704 and the margins", 11, 2, 704 + 2 * kTweakBoardMargin, kTweakBoardHeight},
        {"nineteen columns", 19, 2, 19 * 64 + 2 * kTweakBoardMargin, kTweakBoardHeight},
        {"a stack of seven", 3, 7, kTweakBoardWidth, 2 * (6 * 32 + 20 + kTweakCaptionRoom)},
    };
    for (const Case& c : cases) {
        std::vector<TweakItem> items;
        for (int s = 0; s < c.columns; ++s)
            for (int k = 0; k < (s == 1 ? c.stack : 1); ++k) items.push_back(placed(s, 64, 40));
        const wxSize size = oruTweakBoardSize(items, wxSize(kTweakBoardWidth, kTweakBoardHeight));
        EXPECT_EQ(size.x, c.width) << c.name;
        EXPECT_EQ(size.y, c.height) << c.name;
        // Laid out on it, every picture is whole with room for its name below.
        oruLayoutTweakStages(items, size.x, size.y);
        for (const TweakItem& item : items) {
            EXPECT_GE(item.x - 32, 0) << c.name;
            EXPECT_LE(item.x + 32, size.x) << c.name;
            EXPECT_LE(item.y + 20 + kTweakCaptionRoom, size.y) << c.name;
        }
    }
    // A top row wider than the columns widens the board too.
    std::vector<TweakItem> top;
    // The right edge is 900 + 64 / 2 = 932, and the margin counts once because this picture is
    // placed from the left and not centred.
    top.push_back(placed(-1, 64, 40, 900, 40));
    EXPECT_EQ(oruTweakBoardSize(top, wxSize(kTweakBoardWidth, kTweakBoardHeight)).x, 932 + kTweakBoardMargin);
}

// The window that shows a board: the board whole where the room holds it; else the room, with a
// bar along each side the board overflows, a bar taking room from the other side; never
// smaller than a quarter of the skin's board.
TEST(TweakBoardLayout, TheBoardsWindowKeepsToTheRoomWithBarsOnlyWhereTheBoardOverflows)
{
    struct Case {
        const char* what;
        wxSize board, room, expected;
    };
    // 16 is the width a vertical bar takes and 14 the height of a horizontal one. A 1170 x 450
    // board in a room of 1000 x 700 needs a horizontal bar, so the window is 450 + 14 = 464 high.
    // In a room 460 high those 464 overflow too, a second bar is needed and the whole room is
    // used. Likewise 750 + 16 = 766 exceeds 755.
    const wxSize bar(16, 14);
    const Case cases[] = {
        {"fits", {750, 402}, {1000, 800}, {750, 402}},
        {"fits exactly", {750, 402}, {750, 402}, {750, 402}},
        {"too wide: a horizontal bar below it", {1170, 450}, {1000, 700}, {1000, 464}},
        {"too wide, and the bar makes it too tall", {1170, 450}, {1000, 460}, {1000, 460}},
        {"too tall, and the bar makes it too wide", {750, 402}, {755, 400}, {755, 400}},
        {"too tall: a vertical bar beside it", {750, 900}, {1000, 600}, {766, 600}},
        {"a tiny room", {750, 402}, {50, 50}, {187, 100}},
        {"a tiny room and a small board", {120, 80}, {50, 50}, {120, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The lower limit is 750 / 4 = 187 by 402 / 4 = 100, even where that exceeds the room, but
        // it does not stretch a board that is smaller itself: 120 x 80 stays as it is.
        const wxSize got = oruTweakViewSize(c.board, c.room, bar);
        EXPECT_EQ(got.x, c.expected.x);
        EXPECT_EQ(got.y, c.expected.y);
    }
}

TEST(TweakBoardLayout, AnItemWithoutPictureTakesThePlaceholdersPlace)
{
    std::vector<TweakItem> items;
    items.push_back(placed(0, 64, 64));
    TweakItem bare;
    bare.kind = int32_t(oruTweakKind::Image);
    bare.stage = 1;
    items.push_back(std::move(bare));
    oruLayoutTweakStages(items, kTweakBoardWidth, kTweakBoardHeight);
    EXPECT_EQ(items[1].width(), kTweakPlaceholderSide);
    // The block is 64 for the picture plus 48 for the placeholder, 112 in all, and starts at 375 -
    // 56 = 319. The centres follow as 319 + 32 = 351 and 319 + 64 + 24 = 407.
    EXPECT_EQ(items[0].x, 375 - 56 + 32);  // a 112 wide block
    EXPECT_EQ(items[1].x, 375 - 56 + 64 + 24);
    EXPECT_EQ(oruTweakHitTest(items, items[1].x - 24, items[1].y - 24), 1);
}

TEST(TweakBoardHitTest, LeftAndTopEdgesInsideRightAndBottomOutsideEarlierItemWins)
{
    std::vector<TweakItem> items;
    items.push_back(placed(0, 20, 10, 100, 100));  // covers x 90..109, y 95..104
    items.push_back(placed(0, 20, 10, 105, 100));  // overlaps the first from x 95 on
    struct Case {
        int x, y, expected;
    };
    // The points lie on the outermost pixels of the two pictures and one step beyond them. The
    // second picture covers x 95 to 114, so 110 and 114 belong to it alone and 115 to neither.
    for (const Case& c : std::vector<Case>{{90, 95, 0},
                                           {109, 104, 0},
                                           {89, 100, -1},
                                           {100, 94, -1},
                                           {100, 105, -1},
                                           {100, 100, 0},  // both: the earlier one
                                           {110, 100, 1},
                                           {114, 104, 1},
                                           {115, 100, -1}})
        EXPECT_EQ(oruTweakHitTest(items, c.x, c.y), c.expected) << c.x << ", " << c.y;
}

TEST(TweakBoardText, HoverTextsByKind)
{
    orucTubeSettings tube{};
    tube.tubeType = 1;
    TweakItem item;
    item.kind = int32_t(oruTweakKind::Tube);
    item.caption = "V1A";
    // The item holds the address of the record and the text is built from it on each call, so the
    // changes below show up without touching the item.
    item.settings = &tube;
    EXPECT_EQ(oruTweakHoverText(item), "V1A: 12AX7 / ECC83 Triode (Syl)");
    tube.disabled = true;
    EXPECT_EQ(oruTweakHoverText(item), "V1A: 12AX7 / ECC83 Triode (Syl) (Disabled)");
    tube.tubeType = 18;  // no such type: no name
    EXPECT_EQ(oruTweakHoverText(item), "V1A:  (Disabled)");
    tube.tubeType = 17;
    tube.disabled = false;
    EXPECT_EQ(oruTweakHoverText(item), "V1A: 12AX7 / ECC83 Triode (Custom)");
    // A module that is gone is not read.
    EXPECT_EQ(oruTweakHoverText(item, false), "V1A: ");

    struct Case {
        oruTweakKind kind;
        const char* caption;
        const char* text;
    };
    // The measurement kinds have no caption and bring a text of their own, and the feedback loop
    // replaces its caption. A plain picture shows its caption, where null must give an empty text
    // and not be read as a string.
    for (const Case& c : std::vector<Case>{{oruTweakKind::FrequencyResponse, nullptr, "Frequency analysis"},
                                           {oruTweakKind::ThdAnalysis, nullptr, "Harmonic Distortion analysis"},
                                           {oruTweakKind::Oscilloscope, nullptr, "Oscilloscope analysis"},
                                           {oruTweakKind::Transient, nullptr, "Transient analysis"},
                                           {oruTweakKind::ImpulseResponse, nullptr, "Save as Impulse Response (IR)"},
                                           {oruTweakKind::NFB, "Feedback loop (NFB)", "Negative feedback loop (NFB)"},
                                           {oruTweakKind::PowerSupply, "Power supply", "Power supply"},
                                           {oruTweakKind::Image, "Gain", "Gain"},
                                           {oruTweakKind::Image, "", ""},
                                           {oruTweakKind::Image, nullptr, ""}}) {
        TweakItem other;
        other.kind = int32_t(c.kind);
        other.caption = c.caption;
        EXPECT_EQ(oruTweakHoverText(other), c.text) << int(c.kind);
    }
}

TEST(TweakBoardText, SpeakerAndMicrophonePicturesFollowTheirRecords)
{
    // Index 3 of the record gives the number of speakers, which becomes the number in the file
    // name.
    int32_t speakers[8] = {0, 0, 0, 4};
    EXPECT_EQ(oruTweakSpeakerPicture(reinterpret_cast<orucSpeakerSettings*>(speakers)), "tweak_speakers_4.png");
    // Index 3 says whether a model is chosen and index 4 picks the picture, so with index 3 at 0
    // the 3 behind it no longer counts.
    int32_t mike[8] = {0, 0, 0, 1, 3};
    EXPECT_EQ(oruTweakMikePicture(reinterpret_cast<orucMikeSettings*>(mike)), "tweak_mike_3.png");
    mike[3] = 0;  // no model chosen
    EXPECT_EQ(oruTweakMikePicture(reinterpret_cast<orucMikeSettings*>(mike)), "tweak_mike_none.png");
}

// ---- The dialog on a module panel of the editor.

// A module that describes what the test asks and counts its rebuilds.
class BoardModule : public oruTestGainModule<float, 0> {
public:
    using oruTestGainModule<float, 0>::oruTestGainModule;
    // Without a describe function the module adds nothing, which is the case of a module with no
    // editable parts; calling the empty std::function would throw.
    void describeComponents(II_tweakModuleDialog* dialog) override
    {
        if (describe) describe(dialog);
    }
    void prepare() override
    {
        ++prepares;
        oruTestGainModule<float, 0>::prepare();
    }
    void unprepare() override
    {
        ++unprepares;
        oruTestGainModule<float, 0>::unprepare();
    }

    // Must be set before the dialog is built, because the dialog collects its items while it is
    // constructed.
    std::function<void(II_tweakModuleDialog*)> describe;
    // A rebuild shows as one unprepare() and one prepare(). The dispatch test compares
    // differences, so calls made earlier do not matter there.
    int prepares = 0;
    int unprepares = 0;
};

using Hook = oruModalProbe;

// Joins a hand-made panel and module to an open editor. The module is not appended to the engine's
// chain, so a test decides what it describes, when it is detached from the panel and how its
// rebuilds are counted. Skin pictures are written after SetUp() and before open(), since the
// dialog takes them from the skin folder.
class TweakDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        bench = std::make_unique<oruEditorTestBench>(2);
        ASSERT_NE(bench->open(), nullptr);
        oruAddImageHandlers();
        module = std::make_unique<BoardModule>(bench->engine.get());
        const int position[2] = {0, 0};
        panel = new oruTestPanel(bench->gui, module.get(), bench->engine.get(), position, "test_gain");
        panel->wxPanel::Create(bench->frame, wxID_ANY, wxPoint(0, 0), wxSize(750, 128));
        // The list of bindings is static and outlives a test, so it is emptied here for the later
        // check that no entry was added.
        oruTweakEditorDialog::bindings().clear();
    }
    void TearDown() override
    {
        // The panel was given plain pointers to the module and the engine, so it goes first, then
        // the module, then the bench. The pointer is null after the test that destroys the panel
        // itself.
        if (panel) panel->Destroy();
        oruGuiTest::pump(10);
        module.reset();
        bench.reset();
    }

    // An opaque w x h picture in the skin folder.
    void picture(const wxString& name, int w, int h, unsigned char red = 200, unsigned char green = 150,
                 unsigned char blue = 40, wxBitmapType type = wxBITMAP_TYPE_PNG)
    {
        wxImage image(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) image.SetRGB(x, y, red, green, blue);
        ASSERT_TRUE(image.SaveFile(bench->skin.root() + "/skins/" + name, type)) << name;
    }
    void board(unsigned char grey = 30) { picture("circuitboard.jpg", 750, 402, grey, grey, grey, wxBITMAP_TYPE_JPEG); }

    std::unique_ptr<tweakModuleDialog> open()
    {
        // Builds the dialog without showing it. The items are there at once, while the tests call
        // board() before they read where an item of a stage was laid out.
        return std::make_unique<tweakModuleDialog>(panel, 10010, "Module Tweak GUI", wxDefaultPosition,
                                                   wxSize(400, 300), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    }

    std::unique_ptr<oruEditorTestBench> bench;
    std::unique_ptr<BoardModule> module;
    oruTestPanel* panel = nullptr;
};

TEST_F(TweakDialog, AModuleWithoutComponentsShowsInputNoneAndOutputCentredOnTheBoard)
{
    board();
    for (const char* name : {"tweak_input.png", "tweak_none.png", "tweak_output.png"}) picture(name, 64, 64);
    auto dialog = open();
    dialog->board();
    const auto& items = dialog->items();
    ASSERT_EQ(items.size(), 8u);  // five measurements, input, none, output
    for (size_t i = 5; i < 8; ++i) {
        EXPECT_EQ(items[i].kind, int32_t(oruTweakKind::Image));
        EXPECT_EQ(items[i].stage, int(i) - 5);
        EXPECT_EQ(items[i].x, 311 + 64 * (int(i) - 5));
        EXPECT_EQ(items[i].y, 201);
    }
    EXPECT_EQ(oruTweakHoverText(items[6]), "No editable components...");
    // The stage counter ends on the output's column: input 0, the none picture 1, output 2.
    EXPECT_EQ(dialog->m_stage, 2);
    EXPECT_EQ(dialog->GetName(), "dialog");
    EXPECT_EQ(dialog->GetClassInfo()->GetClassName(), wxString("tweakModuleDialog"));
}

TEST_F(TweakDialog, TheTopRowRunsFromTheLeftFivePixelsApart)
{
    for (const char* name : {"tweak_frequency_response.png", "tweak_thd_analysis.png", "tweak_oscilloscope.png",
                             "tweak_transient.png", "tweak_ir.png"})
        picture(name, 40, 30);
    picture("tweak_rectifier.png", 50, 30);
    orucPowerSupplySettings* supply = reinterpret_cast<orucPowerSupplySettings*>(this);
    module->describe = [&](II_tweakModuleDialog* d) { d->addPowerSupply(supply, nullptr); };
    auto dialog = open();
    const auto& items = dialog->items();
    // The row starts at x 10. A 40 wide picture is centred on 10 + 20 = 30 and ends at 50; with a
    // gap of 5 the next centre is 55 + 20 = 75. The power supply joins the row after the last one:
    // 230 + 5 + 50 / 2 = 260.
    const int expectedX[] = {30, 75, 120, 165, 210};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(items[size_t(i)].x, expectedX[i]);
        EXPECT_EQ(items[size_t(i)].y, 40);
        EXPECT_EQ(items[size_t(i)].stage, -1);
    }
    const TweakItem& power = items[6];  // after the input
    EXPECT_EQ(power.kind, int32_t(oruTweakKind::PowerSupply));
    EXPECT_EQ(power.x, 260);
    EXPECT_EQ(power.y, 40);
    EXPECT_STREQ(power.caption, "Power supply");
    EXPECT_EQ(power.count, 1);
}

TEST_F(TweakDialog, TubePictureByTopologyAndMissingPicturesTakeThePlaceholder)
{
    board();
    picture("tweak_tube_v2.png", 30, 30);
    picture("tweak_pentode.png", 34, 34);
    static orucTubeSettings triode{}, pentode{};
    // The schematic value selects the pentode's picture; the record left at zero gets the ordinary
    // tube's picture.
    pentode.schematic = 2;
    module->describe = [&](II_tweakModuleDialog* d) {
        d->addTube(&triode, "V1A", nullptr, 0, 0);
        d->addTube(&pentode, "V2", nullptr, 0, 0);
        d->addImage("tweak_not_there.png", "Ghost", -1, -1);
    };
    auto dialog = open();
    const auto& items = dialog->items();
    // Item 5 is the input, so the described items start at 6. The widths 30 and 34 tell which file
    // was loaded and differ from the placeholder's 48.
    EXPECT_EQ(items[6].width(), 30);
    EXPECT_EQ(items[7].width(), 34);
    EXPECT_EQ(items[8].picture, nullptr);
    EXPECT_EQ(items[8].width(), kTweakPlaceholderSide);
    // The measurement pictures are missing too: the board composes all the same.
    const oruBitmap& composed = dialog->board();
    EXPECT_EQ(composed.GetWidth(), 750);
    // The three items share a stage, so they stack 64 apart around 201, and the missing picture
    // keeps its slot like the others.
    EXPECT_EQ(items[6].y, 201 - 64);
    EXPECT_EQ(items[8].y, 201 + 64);
}

TEST_F(TweakDialog, AMissingBoardGivesABlankBoardAndAnErrorRow)
{
    oruLogCapture log;
    auto dialog = open();
    const oruBitmap& composed = dialog->board();
    EXPECT_EQ(composed.GetWidth(), kTweakBoardWidth);
    EXPECT_EQ(composed.GetHeight(), kTweakBoardHeight);
    EXPECT_TRUE(logged(log, ORU_LOG_ERROR, "Could not load the circuit board"));
    const auto view = dialog->composeView();  // nothing hovered: the board itself
    EXPECT_EQ(view->GetWidth(), kTweakBoardWidth);
}

TEST_F(TweakDialog, TheHoverFrameAndTextAreDrawnIntoTheBoard)
{
    board(30);
    // Both pictures have the grey of the board, so a different colour at the points checked below
    // comes from the hover drawing.
    picture("tweak_frequency_response.png", 40, 30, 30, 30, 30);  // the board's colour
    static orucTubeSettings tube{};
    tube.disabled = true;
    picture("tweak_tube_v2.png", 40, 40, 30, 30, 30);
    module->describe = [&](II_tweakModuleDialog* d) { d->addTube(&tube, "V1A", nullptr, 0, 0); };
    auto dialog = open();
    dialog->board();
    const TweakItem& first = dialog->items()[0];
    dialog->setHoverItem(0);
    auto view = dialog->composeView();
    uint8_t r, g, b, a;
    view->getPixel(first.x - 20, first.y - 15, r, g, b, a);  // the frame's first dot
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({127, 100, 90}));
    view->getPixel(first.x - 19, first.y - 15, r, g, b, a);  // dotted: the next pixel is the picture's
    EXPECT_NEAR(r, 30, 6);
    // The text box: white inside, under the picture.
    view->getPixel(first.x, first.y + 15 + 6 + 3, r, g, b, a);
    // The point lies 15 down to the picture's lower edge, 6 across the gap and 3 into the box.
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({255, 255, 255}));

    // Five measurements and the input come first. A tube type of zero is a real type here, 6DJ8,
    // and its name is read because liveCore() reports the module as present.
    const int tubeIndex = 6;
    EXPECT_EQ(oruTweakHoverText(dialog->items()[size_t(tubeIndex)], dialog->liveCore() != nullptr),
              "V1A: 6DJ8 Triode (Disabled)");
}

TEST_F(TweakDialog, RegistersOnTheModalStackWhileItLives)
{
    EXPECT_EQ(bench->gui->modalStackDepth(), 0u);
    {
        // The dialog is not shown, so the entry comes from its constructor and goes with its
        // destructor at the closing brace.
        auto dialog = open();
        EXPECT_EQ(bench->gui->modalStackDepth(), 1u);
    }
    EXPECT_EQ(bench->gui->modalStackDepth(), 0u);
}

TEST_F(TweakDialog, TheEngineOpensOneTweakDialogAtATime)
{
    Hook hook;
    // Limits the second request to the first entry. If the nested call did open a dialog, the hook
    // would run again and, without this counter, recurse without end.
    int nested = 0;
    hook.onEnter = [&](wxDialog* dialog) {
        if (!dynamic_cast<tweakModuleDialog*>(dialog)) return;
        EXPECT_EQ(dialog->GetId(), 10010);
        EXPECT_EQ(dialog->GetTitle(), "Module Tweak GUI");
        EXPECT_EQ(bench->gui->modalStackDepth(), 1u);
        // A second tweak button while the first dialog is open opens nothing.
        if (nested++ == 0) {
            // The call still reports true although nothing opens; the proof is that entered stays
            // at 1 below.
            EXPECT_TRUE(bench->engine->openModuleTweak(panel));
        }
    };
    EXPECT_TRUE(bench->engine->openModuleTweak(panel));
    EXPECT_EQ(hook.entered, 1);
    EXPECT_EQ(bench->gui->modalStackDepth(), 0u);
    EXPECT_TRUE(bench->engine->openModuleTweak(panel));  // closed: opens again
    EXPECT_EQ(hook.entered, 2);
}

// ---- Dispatch.

struct Seen {
    // Plain copies, taken inside the hook, so the checks after openItem() do not touch an editor
    // that may be gone.
    std::string className;
    wxString title;
    bool resizable = false;
};

TEST_F(TweakDialog, EachKindOpensItsEditorAndTheCircuitKindsRebuildTheModule)
{
    // The items carry addresses of these objects, not copies. Being static, they outlive the
    // dialog and each editor opened on them.
    static orucFilterSettings band{};
    static orucGenfilter<float, 0> floatFilter;
    static orucGenfilter<double, 1> doubleFilter;
    static orucTubeSettings tube{};
    static orucTube3<float, 0> stage;  // the editor asks the running stage for its figures
    static float feedback = 0.3f, level = -6.0f;
    static float gains[2], inverse[2];
    static double dgains[2], dinverse[2];
    static int32_t records[8][8] = {};
    static int32_t speakerType = 1;
    static orucCabinetBoxSettings box{};
    static orucPowerSupplySettings supply{};
    static orucSignalIOSettings signal{};
    struct CountingSignalIO : II_orucSignalIO {
        int computes = 0;
        void computeFilters(const orucSignalIOSettings&) override { ++computes; }
    };
    static CountingSignalIO signalBlock;
    auto rec = [](int i) { return static_cast<void*>(records[i]); };
    module->describe = [&](II_tweakModuleDialog* d) {
        // The pointer type of the filter decides between the float and the double kind. The last
        // argument is handed on unchanged to the editor's flags, which the check for 0x10001
        // relies on.
        d->addGenfilter(&band, &floatFilter, 2, "Bright", 0x10001);
        d->addGenfilter(&band, &doubleFilter, 1, "Deep", 0);
        d->addTonestack(static_cast<orucTonestackSettings*>(rec(0)), "Tone stack", 0, -1, -1);
        d->addTube(&tube, "V1A", &stage, 0, 7);
        d->addNFB(&feedback);
        d->addDB(&level, gains, inverse, 2, "Master");
        d->addDB(&level, dgains, dinverse, 2, "Master");
        d->addCabinetBox(&box, "Cabinet", 0, -1, -1);
        d->addPowerSupply(&supply, nullptr);
        d->addSignalIO(&signal, &signalBlock);
        d->addTransformer(static_cast<orucTransformerSettings*>(rec(6)));
        d->addSpeakers(static_cast<orucSpeakerSettings*>(rec(7)), &speakerType, "Speakers", 0, -1, -1);
        d->addMicrophone(static_cast<orucMikeSettings*>(rec(0)), 0, -1, -1);
        d->addImage("tweak_arrow_right.png", "", -1, -1);
    };
    auto dialog = open();
    // The interface pointer is taken once here so that later comparisons as void pointers use the
    // address of this base and not that of the whole object.
    II_miscCoreAccess* core = module.get();

    struct Case {
        oruTweakKind kind;
        const char* className;
        const char* title;
        bool resizable;
        bool rebuilds;
    };
    // One row per kind that has an editor, with the title it must show. The title is the item's
    // caption for filters, tone stack, tube and level, while the cabinet's caption gives way to
    // Cabinet size. The measurements, filters and level controls cause no rebuild; the other kinds
    // change the circuit and rebuild the module once.
    const std::vector<Case> cases = {
        {oruTweakKind::FrequencyResponse, "TweakModuleFrequencyResponse", "Frequency response", false, false},
        {oruTweakKind::ThdAnalysis, "TweakModuleThdAnalysis", "Harmonic Distortion Analysis", false, false},
        {oruTweakKind::Oscilloscope, "TweakModuleOscilloscope", "Oscilloscope", false, false},
        {oruTweakKind::Transient, "TweakModuleTransient", "Transient", false, false},
        {oruTweakKind::ImpulseResponse, "TweakModuleIR", "Save as IR...", false, false},
        {oruTweakKind::GenfilterFloat, "TweakModuleGenfilter", "Bright", true, false},
        {oruTweakKind::GenfilterDouble, "TweakModuleGenfilter", "Deep", true, false},
        {oruTweakKind::Tonestack, "TweakModuleTonestack", "Tone stack", true, true},
        {oruTweakKind::Tube, "TweakModuleTubeV2", "V1A", false, true},
        {oruTweakKind::NFB, "TweakModuleNFB", "Feedback loop (NFB)", true, true},
        {oruTweakKind::DBFloat, "TweakModuleDB", "Master", true, false},
        {oruTweakKind::DBDouble, "TweakModuleDB", "Master", true, false},
        {oruTweakKind::CabinetBox, "TweakModuleCabinetBox", "Cabinet size", true, true},
        {oruTweakKind::PowerSupply, "TweakModulePowerSupply", "Power supply", true, true},
        {oruTweakKind::SignalIO, "TweakModuleSignalIO", "Input & Output shaping", true, true},
        {oruTweakKind::Transformer, "TweakModuleTransformer", "Audio transformer", true, true},
        {oruTweakKind::Speakers, "TweakModuleSpeakers", "Speakers", true, true},
        {oruTweakKind::Microphone, "TweakModuleMiking", "Microphone", true, true},
    };
    Hook hook;
    std::vector<Seen> seen;
    struct FilterBinding {
        orucGenfilter<float, 0>* floatFilter;
        orucGenfilter<double, 1>* doubleFilter;
        int count;
        int options;
    };
    std::vector<FilterBinding> filters;  // what the filter editors were bound to
    std::vector<std::vector<const void*>> bound;  // what the other editors of this file were bound to
    // Frequency response, impulse response, harmonic distortion, oscilloscope, transient.
    II_miscCoreAccess* measuredCore[5] = {};
    // Starts at a non-null address, so the later null checks prove that the hook stored a value.
    const void* measuredStage[2] = {&tube, &tube};  // oscilloscope, transient: none from the board
    float shownFeedback = 0.0f, shownLevel = 0.0f;
    int shownType = -1;
    // Compared with null after the loop and not dereferenced there, since the editor may be gone
    // by then.
    const TweakModuleTubeV2* tubeEditor = nullptr;
    std::vector<const void*> tubeTargets;
    std::vector<int> tubeNumbers;
    // Runs while an editor is modal. A cast to a class that does not match gives null, so each
    // entry fills in the slots of its own editor. The lists grow over the whole loop, whereas seen
    // is cleared before each case.
    hook.onEnter = [&](wxDialog* d) {
        if (auto* tool = dynamic_cast<TweakModuleFrequencyResponse*>(d)) measuredCore[0] = tool->core();
        if (auto* tool = dynamic_cast<TweakModuleIR*>(d)) measuredCore[1] = tool->core();
        if (auto* tool = dynamic_cast<TweakModuleThdAnalysis*>(d)) measuredCore[2] = tool->core();
        if (auto* tool = dynamic_cast<TweakModuleOscilloscope*>(d)) {
            measuredCore[3] = tool->core();
            measuredStage[0] = tool->tube();
        }
        if (auto* tool = dynamic_cast<TweakModuleTransient*>(d)) {
            measuredCore[4] = tool->core();
            measuredStage[1] = tool->tube();
        }
        auto* filterEditor = dynamic_cast<TweakModuleGenfilter*>(d);
        const bool genfilter = filterEditor != nullptr;
        if (auto* e = dynamic_cast<TweakModuleSignalIO*>(d)) bound.push_back({e->settings(), e->signalIO()});
        if (auto* e = dynamic_cast<TweakModuleCabinetBox*>(d)) bound.push_back({e->settings()});
        if (auto* e = dynamic_cast<TweakModulePowerSupply*>(d)) bound.push_back({e->settings()});
        if (filterEditor)
            filters.push_back({filterEditor->floatFilters(), filterEditor->doubleFilters(), filterEditor->count(),
                               filterEditor->flags()});
        seen.push_back({genfilter ? std::string("TweakModuleGenfilter") : wxString(d->GetClassInfo()->GetClassName()).ToStdString(), d->GetTitle(),
                        d->HasFlag(wxRESIZE_BORDER)});
        EXPECT_EQ(d->GetParent(), dialog.get());
        // The circuit editors show what they were bound to.
        if (auto* nfb = dynamic_cast<TweakModuleNFB*>(d)) shownFeedback = nfb->coefficientSlider()->displayValue();
        if (auto* db = dynamic_cast<TweakModuleDB*>(d)) shownLevel = db->levelSlider()->displayValue();
        if (auto* speakers = dynamic_cast<TweakModuleSpeakers*>(d)) shownType = speakers->typeList()->GetSelection();
        if (auto* editor = dynamic_cast<TweakModuleTubeV2*>(d)) {
            tubeEditor = editor;
            tubeTargets = {editor->settings(), editor->core(), editor->tube()};
            tubeNumbers = {editor->instanceCount(), editor->flags()};
        }
    };
    const auto& items = dialog->items();
    for (const Case& c : cases) {
        int index = -1;
        for (size_t i = 0; i < items.size() && index < 0; ++i)
            if (items[i].kind == int32_t(c.kind)) index = int(i);
        ASSERT_GE(index, 0) << c.className;
        seen.clear();
        const int prepares = module->prepares, unprepares = module->unprepares;
        dialog->openItem(index);
        ASSERT_EQ(seen.size(), 1u) << c.className;
        EXPECT_EQ(seen[0].className, c.className);
        EXPECT_EQ(seen[0].title, c.title) << c.className;
        EXPECT_EQ(seen[0].resizable, c.resizable) << c.className;
        EXPECT_EQ(module->unprepares - unprepares, c.rebuilds ? 1 : 0) << c.className;
        EXPECT_EQ(module->prepares - prepares, c.rebuilds ? 1 : 0) << c.className;
    }

    // Every kind opened its real dialog: no stand-in recorded a binding.
    EXPECT_TRUE(oruTweakEditorDialog::bindings().empty());
    // What the set operations were given.
    EXPECT_NE(tubeEditor, nullptr);
    // The stage is cast to its interface first: the editor works with that type, and as a void
    // pointer the base address can differ from the object's own.
    EXPECT_EQ(tubeTargets, (std::vector<const void*>{&tube, core, static_cast<II_orucTube*>(&stage)}));
    EXPECT_EQ(tubeNumbers, (std::vector<int>{1, 7}));
    EXPECT_EQ(shownFeedback, 0.3f);
    EXPECT_EQ(shownLevel, -6.0f);
    EXPECT_EQ(shownType, 1);
    // The order is that of the cases: cabinet, power supply, signal shaping.
    const std::vector<std::vector<const void*>> editorsBound = {{&box}, {&supply}, {&signal, &signalBlock}};
    EXPECT_EQ(bound, editorsBound);
    EXPECT_EQ(signalBlock.computes, 1) << "the signal editor recomputes the block once when it opens";
    for (II_miscCoreAccess* measured : measuredCore) EXPECT_EQ(measured, core);
    EXPECT_EQ(measuredStage[0], nullptr);
    EXPECT_EQ(measuredStage[1], nullptr);
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[0].floatFilter, &floatFilter);
    EXPECT_EQ(filters[0].count, 2);
    EXPECT_EQ(filters[0].options, 0x10001);
    EXPECT_EQ(filters[1].doubleFilter, &doubleFilter);

    // A picture-only item opens nothing and rebuilds nothing.
    seen.clear();
    // The indexes -1 and size() lie just outside the list at either end and must be turned away
    // before the list is read.
    const int prepares = module->prepares;
    dialog->openItem(int(items.size()) - 2);  // the arrow, before the output
    dialog->openItem(-1);
    dialog->openItem(int(items.size()));
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(module->prepares, prepares);
}

TEST_F(TweakDialog, ANewSpeakerCountGetsItsPictureAtTheOldPlace)
{
    board();
    picture("tweak_speakers_1.png", 40, 40);
    picture("tweak_speakers_2.png", 60, 40);
    static int32_t speakers[8] = {0, 0, 0, 1};
    static int32_t type = 0;
    module->describe = [&](II_tweakModuleDialog* d) {
        d->addSpeakers(reinterpret_cast<orucSpeakerSettings*>(speakers), &type, "Speakers", 0, -1, -1);
    };
    auto dialog = open();
    dialog->board();
    // The reference must stay valid through openItem(), which exchanges the picture inside the
    // item and leaves the list as it is.
    const TweakItem& item = dialog->items()[6];
    const int x = item.x, y = item.y;
    EXPECT_EQ(item.width(), 40);
    Hook hook;
    int32_t count = 2;
    // The count is captured by reference, so each opening writes the value it has at that moment,
    // first 2 and then 4.
    hook.onEnter = [&](wxDialog*) { speakers[3] = count; };  // the editor changes the count
    dialog->openItem(6);
    EXPECT_EQ(item.width(), 60);
    count = 4;  // no picture for four
    dialog->openItem(6);
    // The old picture must go even though no new one was found, or the board would go on showing
    // two speakers.
    EXPECT_EQ(item.picture, nullptr);
    dialog->board();
    // After the first layout the item has real coordinates, which a further layout treats as
    // explicit and keeps, although the width has gone from 40 to 60 to the placeholder's.
    EXPECT_EQ(item.x, x);
    EXPECT_EQ(item.y, y);
}

TEST_F(TweakDialog, OnceTheModuleLeftThePanelNothingOpensAndNoRecordIsRead)
{
    static orucTubeSettings tube{};
    static orucTube3<float, 0> stage;  // the editor asks the running stage for its figures
    module->describe = [&](II_tweakModuleDialog* d) { d->addTube(&tube, "V1A", nullptr, 0, 0); };
    auto dialog = open();
    EXPECT_EQ(dialog->liveCore(), module.get());
    panel->detachCore();  // the chain was rebuilt under the open dialog
    EXPECT_EQ(dialog->liveCore(), nullptr);
    Hook hook;
    oruLogCapture log;
    // The click asks for the live module first. The record belongs to a module that may no longer
    // exist, so the dialog warns and goes no further.
    dialog->openItem(6);
    EXPECT_EQ(hook.entered, 0);
    EXPECT_EQ(module->prepares, 0);
    EXPECT_TRUE(logged(log, ORU_LOG_WARNING, "no longer in the chain"));
    dialog->setHoverItem(6);
    EXPECT_NO_FATAL_FAILURE(dialog->composeView());
}

TEST_F(TweakDialog, APanelDestroyedUnderTheOpenDialogLeavesTheDialogStandingAndInert)
{
    static orucTubeSettings tube{};
    static orucTube3<float, 0> stage;  // the editor asks the running stage for its figures
    module->describe = [&](II_tweakModuleDialog* d) { d->addTube(&tube, "V1A", nullptr, 0, 0); };
    auto dialog = open();
    EXPECT_NE(dialog->GetParent(), panel);  // hangs from the editor's window
    // wx deletes child windows with their parent, so as a child of the panel the dialog would be
    // gone after the Destroy() below.
    EXPECT_EQ(dialog->GetParent(), wxGetTopLevelParent(panel));
    panel->Destroy();  // a program change rebuilt the panel stack on the GUI thread
    // Keeps TearDown() from destroying the panel a second time.
    panel = nullptr;
    oruGuiTest::pump(20);
    EXPECT_EQ(dialog->liveCore(), nullptr);
    Hook hook;
    dialog->openItem(6);
    EXPECT_EQ(hook.entered, 0);
    EXPECT_EQ(module->prepares, 0);
    dialog->setHoverItem(6);
    EXPECT_EQ(oruTweakHoverText(dialog->items()[6], dialog->liveCore() != nullptr), "V1A: ");
    EXPECT_NE(dialog->composeView(), nullptr);
}

using PassLive = oruTestPassModule<float, 0>;

// The board keeps its module alive when a host thread deletes it from the chain, and its end
// deletes the module (no leak, no second delete).
TEST(TweakDialogLife, AModuleDeletedUnderTheOpenBoardIsKeptUntilTheBoardCloses)
{
    // Uses a bench of its own, since the module has to sit in the engine's chain for
    // deleteModule(); the fixture's module is not in it.
    ORU_REQUIRE_DISPLAY();
    oruEditorTestBench bench(4);
    bench.skin.writeBackground("test_pass", 128, 40, 120, 40);
    bench.engine->append("test_pass");
    ASSERT_NE(bench.open(), nullptr);
    oruModulePanel* panel = bench.panel(0);
    ASSERT_NE(panel, nullptr);
    II_miscCoreAccess* module = bench.engine->at(0);
    // Taken after append(), so the module under test is included in the count.
    const int live = PassLive::live;
    auto board = std::make_unique<tweakModuleDialog>(panel, 10010, "Module Tweak GUI", wxDefaultPosition,
                                                     wxSize(400, 300), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    ASSERT_EQ(board->liveCore(), module);
    // The deletion runs on another thread, as a host would do it. The join makes sure it has
    // finished before settle() lets the GUI thread catch up with it.
    std::thread host([&] { bench.engine->deleteModule(module); });
    host.join();
    bench.settle();  // the panel goes on this thread
    EXPECT_EQ(bench.engine->getModuleCount(), 0);
    EXPECT_EQ(board->liveCore(), nullptr);
    EXPECT_EQ(PassLive::live, live);  // kept while the board is open
    // The call is valid because the board still holds the module; after board.reset() the pointer
    // must not be used.
    EXPECT_STREQ(module->getTypeName(), "test_pass");
    board.reset();
    // Closing the board is what ends the module, and a drop by exactly one rules out a second
    // destructor run.
    EXPECT_EQ(PassLive::live, live - 1);
    // A board closed before any rebuild leaves its module in the chain.
    bench.engine->append("test_pass");
    bench.settle();
    board = std::make_unique<tweakModuleDialog>(bench.panel(0), 10010, "Module Tweak GUI", wxDefaultPosition,
                                                wxSize(400, 300), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    board.reset();
    EXPECT_EQ(bench.engine->getModuleCount(), 1);
    EXPECT_EQ(PassLive::live, live);
}

// A board wider than the screen's work area: the dialog keeps to the area, its board window
// scrolls sideways, and the name of an item at the edge of the part shown is drawn inside that
// part, not beside it on the board scrolled away.
TEST_F(TweakDialog, OnANarrowScreenTheBoardScrollsAndANameStaysInThePartShown)
{
    board(30);
    picture("tweak_tube_v2.png", 48, 48, 90, 160, 90);
    static orucTubeSettings tube{};
    module->describe = [&](II_tweakModuleDialog* d) {
        // Raising the stage after each tube gives it a column of its own: 20 pictures 48 wide take
        // 960, more than the area's 600.
        for (int i = 0; i < 20; ++i) {
            d->addTube(&tube, "V1A", nullptr, 0, 0);
            ++d->stage();
        }
    };
    // The dialog measures the work area while it is built, so the narrow area is set just before
    // and the empty rectangle takes it away again at once; left in place it would reach later
    // tests.
    oruTweakSetWorkArea(wxRect(0, 0, 600, 500));
    auto dialog = open();
    oruTweakSetWorkArea(wxRect());
    EXPECT_LE(dialog->GetSize().x, 600);
    EXPECT_LE(dialog->GetSize().y, 500);
    const oruBitmap& composed = dialog->board();
    ASSERT_GT(composed.GetWidth(), 600);
    wxScrolledWindow* view = dialog->boardWindow();
    ASSERT_NE(view, nullptr);
    const wxSize shown = view->GetClientSize();
    ASSERT_LT(shown.x, composed.GetWidth());
    // The fifteenth tube's right edge on the right edge of the part shown.
    const int index = 6 + 14;
    const TweakItem& item = dialog->items()[size_t(index)];
    // Half of the 48 wide tube is 24, so this puts its right edge at the right end of the window.
    // Scroll() counts in scroll units, and the next check holds because a unit is one pixel.
    view->Scroll(item.x + 24 - shown.x, 0);
    const wxRect keep = dialog->visibleBoard();
    EXPECT_EQ(keep.x, item.x + 24 - shown.x);
    // GetRight() names the last pixel inside the rectangle, hence 24 - 1.
    EXPECT_EQ(keep.GetRight(), item.x + 23);
    // The origin is where the board's pixel 0, 0 lies in the dialog, so scrolling right moves it
    // left by the same amount.
    EXPECT_EQ(dialog->boardOrigin(), view->GetPosition() - wxPoint(keep.x, 0));
    dialog->setHoverItem(index);
    const auto picture = dialog->composeView();
    int inside = 0, beside = 0;
    const int row = item.y + 24 + 6 + 3;  // inside the text box
    // Board and tube are drawn in darker colours, so a pure white pixel in this row belongs to the
    // text box. A box that ran past the part shown would be counted in beside.
    for (int x = 0; x < picture->GetWidth(); ++x) {
        uint8_t r, g, b, a;
        picture->getPixel(x, row, r, g, b, a);
        if (r == 255 && g == 255 && b == 255) ++(keep.Contains(wxPoint(x, row)) ? inside : beside);
    }
    EXPECT_GT(inside, 40);
    EXPECT_EQ(beside, 0);
}

// ---- On the screen, with the real skin and real pointer moves.

TEST_F(TweakDialog, TheBoardOnScreenFramesAndNamesTheHoveredPicture)
{
    board(30);
    for (const char* name : {"tweak_input.png", "tweak_none.png", "tweak_output.png"}) picture(name, 64, 40);
    picture("tweak_tube_v2.png", 48, 48, 90, 160, 90);
    static orucTubeSettings tube{};
    static orucTube3<float, 0> stage;  // the editor asks the running stage for its figures
    tube.tubeType = 15;
    module->describe = [&](II_tweakModuleDialog* d) {
        d->addTube(&tube, "V3", nullptr, 0, 0);
        ++d->stage();
    };
    auto dialog = open();
    dialog->Show();
    oruGuiTest::pump(200);
    dialog->board();
    const TweakItem& item = dialog->items()[6];
    // Turns board coordinates into coordinates of the dialog, which both the pointer move and the
    // grabbed picture use.
    const wxPoint origin = dialog->boardOrigin();
    oruGuiTest::moveTo(dialog.get(), origin + wxPoint(item.x, item.y));
    // The hover index changes when the motion event arrives, not with the move itself, so it is
    // waited for.
    ASSERT_TRUE(oruGuiTest::waitUntil([&] { return dialog->hoverItem() == 6; }));
    dialog->Update();
    oruGuiTest::pump(200);
    auto shot = oruGuiTest::grabWindow(dialog.get());
    ASSERT_NE(shot, nullptr);
    oruGuiTest::saveArtefact(*shot, "tweak_board_hover");
    uint8_t r, g, b, a;
    const wxPoint corner = origin + wxPoint(item.x - 24, item.y - 24);
    shot->getPixel(corner.x, corner.y, r, g, b, a);
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({127, 100, 90}));
    const wxPoint box = origin + wxPoint(item.x, item.y + 24 + 6 + 3);
    shot->getPixel(box.x, box.y, r, g, b, a);
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({255, 255, 255}));
    EXPECT_EQ(oruTweakHoverText(item), "V3: EL34 Pentode");
    dialog->Hide();
}

}  // namespace
