// The graph under an X server: the rubber-band zoom with real input, zooming out through the
// skinned menu, the cursor read-out tip, bad indices, tiny sizes, a grab of a full plot and
// the resource handler.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>

#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/uiaction.h>
#include <wx/xrc/xmlres.h>

#include "oruDirectories.h"
#include "oruGraph.h"
#include "oruGuiTest.h"
#include "oruLogCapture.h"
#include "oruPopupMenu.h"
#include "oruTempDir.h"
#include "oruTipWindow.h"

namespace {

// Drives a 400 × 300 graph in a real frame, partly with the actual pointer and partly with events
// handed straight to its handler. The tests rest on one geometry: margins of 45 pixels leave a
// plot area of 310 × 210 starting at (45, 45), from which the expected values are computed. A test
// sets ranges, units and curves first, then sends input and reads the scales, the read-out text or
// the pixels. The tip window is shared by all controls, so it is closed between tests.
class GraphFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        oruSetDataRoot(OSTRANA_BUILD_DIR);
        frame = new wxFrame(nullptr, wxID_ANY, "oruGraph test", wxPoint(50, 50), wxSize(520, 420));
        panel = new wxPanel(frame, wxID_ANY);
        graph = new oruGraph(panel, wxID_ANY, wxPoint(10, 10), wxSize(400, 300));
        graph->setType(0);
        graph->setSkinDir("skins");
        frame->Show();
        // Under X a window appears some time after Show, and real pointer input would miss it
        // before then.
        oruGuiTest::waitUntil([&] { return graph->IsShownOnScreen(); });
        oruGuiTest::pump(100);
    }
    void TearDown() override
    {
        oruControl::closeTipWindow();
        // TearDown also runs when SetUp skipped the test for lack of a display; frame is still
        // null then. A top-level window is deleted later from the event loop, which is why the
        // loop is pumped afterwards.
        if (frame) frame->Destroy();
        oruGuiTest::pump(50);
    }
    // Handles the event before returning, without the X server, so callers can check the result at
    // once. The button state is filled in by hand because a motion event made in code carries none
    // and would not count as dragging.
    void send(wxEventType type, int x, int y, bool leftDown)
    {
        wxMouseEvent e(type);
        e.SetPosition(wxPoint(x, y));
        e.m_leftDown = leftDown;
        e.SetEventObject(graph);
        graph->GetEventHandler()->ProcessEvent(e);
    }
    void drag(wxPoint from, wxPoint to)
    {
        send(wxEVT_LEFT_DOWN, from.x, from.y, true);
        send(wxEVT_MOTION, to.x, to.y, true);
        send(wxEVT_LEFT_UP, to.x, to.y, false);
    }
    // curve 0 in dB over 0..1000 Hz: −10 dB from 200 to 600 Hz, −20 dB around it.
    void bandCurve(const wxString& yUnit)
    {
        graph->setXRange(0.0f, 1000.0f, 0);
        graph->setYRange(-20.0f, 0.0f, 0);
        graph->setXUnit("Hz", 0);
        graph->setYUnit(yUnit, 0);
        // 100 samples over 1000 Hz put sample k at 10 k Hz, so samples 20 to 60 form the band.
        std::vector<float> curve(100, -20.0f);
        for (int k = 20; k <= 60; ++k) curve[size_t(k)] = -10.0f;
        graph->setCurve(curve.data(), 100, 1, 0, *wxBLUE, 0);
    }

    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
    oruGraph* graph = nullptr;
    oruGuiTest::ProviderGuard providers;
};

TEST_F(GraphFixture, ARealRubberBandZoomsBothScalesToTheMatchingValues)
{
    graph->setXRange(0.0f, 1000.0f, 0);
    graph->setYRange(-60.0f, 0.0f, 0);
    graph->refreshGraph(1);
    wxUIActionSimulator sim;
    oruGuiTest::moveTo(graph, {100, 200});
    // Press and release go through the X server and arrive as queued events, so the loop must run
    // between the steps. The intermediate move makes this a drag with several motions, not a jump.
    sim.MouseDown();
    oruGuiTest::pump(50);
    oruGuiTest::moveTo(graph, {130, 150});
    oruGuiTest::moveTo(graph, {150, 100});
    oruGuiTest::pump(50);
    // The drag runs upward from row 200 to row 100; the rectangle must still have its origin at
    // the top left and positive sizes.
    EXPECT_EQ(graph->rubberBand(), wxRect(100, 100, 50, 100));
    sim.MouseUp();
    ASSERT_TRUE(oruGuiTest::waitUntil([&] { return graph->scale(0).xZoomed(); }));
    // Rows 200 and 100 and columns 100 and 150 of a 310 × 210 plot area at (45, 45).
    const oruGraphScale& s0 = graph->scale(0);
    // The plot's bottom is row 255, so row 200 lies 55 rows above it: -60 + 60 × 55 / 210 = -44.3
    // dB. Column 100 lies 55 columns from the left edge, 1000 × 55 / 310 = 177 Hz.
    EXPECT_NEAR(s0.zoomYMin, -60.0f + 60.0f * 55.0f / 210.0f, 1e-3f);
    EXPECT_NEAR(s0.zoomYMax, -60.0f + 60.0f * 155.0f / 210.0f, 1e-3f);
    EXPECT_NEAR(s0.zoomXMin, 1000.0f * 55.0f / 310.0f, 1e-2f);
    EXPECT_NEAR(s0.zoomXMax, 1000.0f * 105.0f / 310.0f, 1e-2f);
    const oruGraphScale& s1 = graph->scale(1);
    // Scale 1 was given no range and runs from 0 to 1, so its limits are the bare fractions of the
    // plot area.
    EXPECT_NEAR(s1.zoomYMin, 55.0f / 210.0f, 1e-5f);
    EXPECT_NEAR(s1.zoomXMax, 105.0f / 310.0f, 1e-5f);
    EXPECT_TRUE(graph->rubberBand().IsEmpty());
}

TEST_F(GraphFixture, AClickOrAFlatDragDoesNotZoom)
{
    drag({100, 100}, {100, 100});
    // The width alone would do for a zoom, but a height of 0 would give an empty y range, so
    // neither axis may change.
    drag({100, 100}, {200, 100});
    EXPECT_FALSE(graph->scale(0).xZoomed());
    EXPECT_FALSE(graph->scale(0).yZoomed());
}

TEST_F(GraphFixture, ZoomOutFullFromTheMenuRestoresBothScalesAfterTwoZooms)
{
    drag({100, 200}, {200, 100});
    const float firstMax = graph->scale(0).zoomXMax;
    // As fractions of the full range, the first zoom ends at 155 / 310 = 0.5 and the second at
    // about 0.29, since its columns are read within the first.
    drag({100, 200}, {150, 100});  // a zoom inside the zoom narrows it
    EXPECT_LT(graph->scale(0).zoomXMax, firstMax);
    oruGuiTest::moveTo(graph, {60, 60});
    send(wxEVT_RIGHT_DOWN, 60, 60, false);
    oruPopupMenu* menu = oruPopupMenu::latestRoot();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->itemRects().size(), 1u);
    // The menu is a window of its own, so the click goes to it in its own coordinates; (10, 10)
    // lies on its single entry.
    for (wxEventType type : {wxEVT_MOTION, wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
        wxMouseEvent e(type);
        e.SetPosition(wxPoint(10, 10));
        e.SetEventObject(menu);
        menu->GetEventHandler()->ProcessEvent(e);
    }
    ASSERT_TRUE(oruGuiTest::waitUntil([&] { return !graph->scale(0).xZoomed(); }));
    // One choice has to undo both nested zooms on both scales, not step back by one.
    for (int i : {0, 1}) {
        EXPECT_FALSE(graph->scale(i).xZoomed());
        EXPECT_FALSE(graph->scale(i).yZoomed());
    }
}

TEST_F(GraphFixture, TheReadOutShowsCursorCurveValueAndTheBandOfADbPlot)
{
    bandCurve("dB");
    send(wxEVT_MOTION, 45 + 124, 45 + 105, false);  // 400 Hz, −10 dB
    // Column 124 of 310 is 400 Hz and row 105 of 210 is -10 dB. The band's ends are the first
    // samples at least 3 dB lower on either side, 19 and 61, hence 190 and 610 Hz.
    EXPECT_EQ(graph->m_tipFormat, "Cursor position: 400.00Hz = -10.00dB\n\nGraph values: 400.00Hz = -10.00dB"
                                  "\nBandwidth: 190 - 610 Hz (+/-3dB)");
    EXPECT_NE(oruControl::currentTipWindow(), nullptr);
    // At the left edge the x read-out is the range's start.
    EXPECT_TRUE(graph->readout(45, 100).StartsWith("Cursor position: 0.0Hz = "));
    // In a margin the tip closes.
    send(wxEVT_MOTION, 20, 100, false);
    EXPECT_EQ(oruControl::currentTipWindow(), nullptr);
    EXPECT_TRUE(graph->m_tipFormat.empty());
}

TEST_F(GraphFixture, OnlyADbPlotHasABandwidthLineAndUnitsAreNeverFormats)
{
    bandCurve("Phase");
    EXPECT_FALSE(graph->readout(45 + 124, 150).Contains("Bandwidth"));
    bandCurve("dB");
    std::vector<float> edge(100, -10.0f);
    // Going down from 400 Hz, the first lower sample is 29, which gives 290 Hz. Going up, the
    // curve never falls, and a > stands in place of the upper end.
    for (int k = 0; k < 30; ++k) edge[size_t(k)] = -20.0f;  // only the lower side falls
    graph->setCurve(edge.data(), 100, 1, 0, *wxBLUE, 0);
    EXPECT_TRUE(graph->readout(45 + 124, 150).EndsWith("\nBandwidth: 290 - > Hz (+/-3dB)"));
    // Taken as a format, this unit would make printf look for arguments that do not exist. It has
    // to reach the tip text character by character.
    graph->setXUnit("%n%s%%", 0);
    send(wxEVT_MOTION, 45 + 124, 150, false);
    EXPECT_TRUE(graph->m_tipFormat.StartsWith("Cursor position: 400.00%n%s%% = "));
}

TEST_F(GraphFixture, ACurveWithoutSamplesGivesNoTip)
{
    // The point is inside the plot area, so the missing samples are the only reason for no tip.
    send(wxEVT_MOTION, 100, 100, false);
    EXPECT_EQ(oruControl::currentTipWindow(), nullptr);
    EXPECT_TRUE(graph->readout(100, 100).empty());
}

TEST_F(GraphFixture, TheThirteenthMarkerIsDroppedAndClearingFreesEverySlot)
{
    // There are 12 slots, so m0 to m11 fill them and m12 finds none. The last argument runs
    // through -1, 0 and 1 to use each of its kinds.
    for (int j = 0; j < 13; ++j) graph->addMarker(float(j), 0.5f, wxString::Format("m%d", j), false, j % 3 - 1);
    EXPECT_EQ(graph->markerText(0), "m0");
    EXPECT_EQ(graph->markerText(11), "m11");
    graph->clearMarkers();
    graph->addMarker(0.0f, 0.0f, "again", true, 0);
    EXPECT_EQ(graph->markerText(0), "again");
    // Only slot 0 was refilled, so an old text in slot 1 would mean that clearing had merely reset
    // a count.
    EXPECT_TRUE(graph->markerText(1).empty());
}

TEST_F(GraphFixture, BadCurveAndScaleIndicesAreLoggedAndIgnored)
{
    // Must exist before the calls, as it can only collect what is logged during its lifetime.
    oruLogCapture log;
    const float samples[3] = {0.1f, 0.2f, 0.3f};
    graph->setCurve(samples, 3, 1, 8, *wxRED, 0);
    graph->setCurve(samples, 3, 1, -1, *wxRED, 0);
    // Curve 0 is valid but scale 2 is not. The whole call has to be refused before any sample is
    // stored, which the empty read-out at the end confirms.
    graph->setCurve(samples, 3, 1, 0, *wxRED, 2);
    graph->setXRange(0.0f, 1.0f, 5);
    int bugs = 0;
    for (const auto& r : log.rows()) bugs += r.level == ORU_LOG_BUG ? 1 : 0;
    EXPECT_EQ(bugs, 4);
    EXPECT_TRUE(graph->readout(100, 100).empty()) << "curve 0 got nothing";
}

TEST_F(GraphFixture, WildSamplesAndTinySizesPaint)
{
    std::vector<float> wild(4096);
    // Not a number, infinity, values whose scaling may overflow and one too small for a normal
    // float, mixed with an ordinary value so that neighbouring points differ wildly.
    const float values[] = {NAN, INFINITY, 1e30f, 1e-40f, -1e30f, 0.5f};
    for (size_t k = 0; k < wild.size(); ++k) wild[k] = values[k % 6];
    graph->setYRange(0.0f, 0.0f, 0);  // a flat range
    for (int c = 0; c < 8; ++c) graph->setCurve(wild.data(), 4096, 0, c, *wxRED, c % 2);
    graph->addMarker(0.5f, 0.5f, "m", false, 0);
    // Two margins of 45 use up 90 pixels, so sizes up to 90 have no plot area and 91 leaves a
    // single pixel.
    for (int size : {0, 1, 45, 89, 90, 91, 100}) {
        graph->SetSize(size, size);
        graph->Update();
        oruGuiTest::pump(10);
        // Up to 90 the read-out must be empty; above that either outcome is accepted.
        EXPECT_TRUE(graph->readout(size / 2, size / 2).empty() || size > 90);
    }
    // Back to a real plot area, so that the points checked below are computed for one that can
    // hold curves.
    graph->SetSize(400, 300);
    graph->Update();
    for (int c = 0; c < 8; ++c)
        for (const oruPointF& p : graph->curvePoints(c)) ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

TEST_F(GraphFixture, AFullPlotShowsItsCurvesOverTheGrid)
{
    graph->setXRange(0.0f, 22050.0f, 0);
    graph->setXRange(0.0f, 22050.0f, 1);
    graph->setXUnit("Hz", 0);
    // 70 dB over 210 rows are 3 rows per dB. Curve 0 at -29 dB is 35 dB above the bottom, thus 105
    // rows up, exactly the middle of the plot.
    graph->setYRange(-64.0f, 6.0f, 0);
    graph->setYUnit("dB", 0);
    graph->setYRange(-10.0f, 10.0f, 1);
    graph->setYUnit("Phase", 1);
    // The warp moves samples sideways only; curve 0 is flat, so its row stays the same.
    graph->setXLinearity(5.0f, 0);
    graph->setXLinearity(5.0f, 1);
    const wxColour colours[8] = {*wxRED, *wxBLUE, wxColour(0, 150, 0), *wxBLACK,
                                 wxColour(200, 0, 200), wxColour(0, 150, 150), wxColour(150, 100, 0), *wxWHITE};
    std::vector<float> curve(16384);
    for (int c = 0; c < 8; ++c) {
        for (size_t k = 0; k < curve.size(); ++k)
            curve[k] = c == 0 ? -29.0f : (c % 2 ? 5.0f : -40.0f) * std::sin(float(k) * 0.001f * float(c + 1));
        graph->setCurve(curve.data(), 16384, c == 7 ? 1 : 0, c, colours[c], c % 2);
    }
    graph->addMarker(1000.0f, -29.0f, "1 kHz", true, 0);
    graph->addMarker(0.0f, 0.0f, "legend", true, -1);
    oruGuiTest::pump(100);
    auto pixels = oruGuiTest::grabWindow(graph);
    ASSERT_TRUE(pixels);
    // Saved before the colour checks, so the picture is there to look at when one of them fails.
    oruGuiTest::saveArtefact(*pixels, "graph_eight_curves");
    uint8_t r, g, b, a;
    // Curve 0, flat at −29 dB (row 45 + 105), drawn red over the background.
    pixels->getPixel(45 + 200, 45 + 105, r, g, b, a);
    // Compares red with green instead of asking for pure red, which leaves room for blending at
    // the line's edge.
    EXPECT_GT(int(r), int(g) + 40);
    // A text-free spot of the plot area away from every curve keeps the background colour,
    // lifted by the highlight overlay at most.
    pixels->getPixel(47, 47, r, g, b, a);
    EXPECT_NEAR(int(r), 215, 40);
    EXPECT_NEAR(int(g), 215, 40);
    // The left y axis in the axis colour.
    pixels->getPixel(45, 150, r, g, b, a);
    EXPECT_LT(int(r), 160);
}

TEST(oruGraphXrc, TheHandlerReadsSkinTypeAndWarp)
{
    ORU_REQUIRE_DISPLAY();
    oruSetDataRoot(OSTRANA_BUILD_DIR);
    oruTempDir dir("orugraph");
    std::ofstream(dir.path() + "/graph.xrc") << R"(<?xml version="1.0"?>
<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.5.3.0">
  <object class="wxPanel" name="IDS_GRAPH_PANEL">
    <object class="oruGraph" name="IDS_GRAPH">
      <pos>5,5</pos><size>300,200</size>
      <BITMAP_PATH>skins/</BITMAP_PATH><TYPE>0</TYPE><ALINEARITY_X>5.5</ALINEARITY_X><ALINEARITY_Y>x</ALINEARITY_Y>
    </object>
  </object>
</resource>)";
    // The resource system takes ownership of the handler. InitAllHandlers adds the standard ones,
    // without which the enclosing wxPanel could not be created.
    wxXmlResource::Get()->AddHandler(new oruGraphXmlHandler);
    wxXmlResource::Get()->InitAllHandlers();
    ASSERT_TRUE(wxXmlResource::Get()->Load(wxString::FromUTF8(dir.path() + "/graph.xrc")));
    auto* frame = new wxFrame(nullptr, wxID_ANY, "xrc");
    wxPanel* panel = wxXmlResource::Get()->LoadPanel(frame, "IDS_GRAPH_PANEL");
    ASSERT_NE(panel, nullptr);
    // Found by the id derived from the resource name, because the window's own name is control, as
    // checked below, and not IDS_GRAPH.
    auto* graph = dynamic_cast<oruGraph*>(wxWindow::FindWindowById(XRCID("IDS_GRAPH"), panel));
    ASSERT_NE(graph, nullptr);
    // The trailing slash of the resource's path is dropped.
    EXPECT_EQ(graph->BITMAP_PATH, "skins");
    EXPECT_EQ(graph->Type, 0);
    EXPECT_FLOAT_EQ(graph->scale(0).xWarp, 5.5f);
    // The text x is no number and must leave the y warp at 0.
    EXPECT_FLOAT_EQ(graph->scale(0).yWarp, 0.0f);
    EXPECT_EQ(graph->GetName(), "control");
    // The resource system is shared by the whole process and would otherwise keep an entry for a
    // file in a temporary directory.
    wxXmlResource::Get()->Unload(wxString::FromUTF8(dir.path() + "/graph.xrc"));
    frame->Destroy();
    oruGuiTest::pump(20);
}

}  // namespace
