// The resource-handler pattern with a handler for the test control: every base property read
// from an XRC text, and floats read with a decimal point whatever the numeric locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <wx/frame.h>
#include <wx/panel.h>
#include <fstream>
#include <wx/xrc/xmlres.h>

#include "oruControlXmlHandler.h"
#include "oruGuiTest.h"
#include "oruTempDir.h"
#include "oruTestControl.h"

namespace {

// Writes an XRC text to a private folder, loads a panel from it through a handler built on the
// shared base readers, and checks the fields of the two controls that result. The handler has to
// be registered before the panel is loaded, and the file stays loaded in the global resource
// object until it is unloaded by the same path. Tests find each control by the id derived from its
// XRC name, and a load counter in the control shows how often its bitmaps were asked for.
class oruXrcTestControl : public oruControl {
public:
    oruXrcTestControl() = default;
    int loads = 0;
    // Counts the call and reports success without touching a file, so the exact number of loads
    // can be asserted.
    bool OnLoadBitmaps() override { return ++loads, true; }
    wxDECLARE_DYNAMIC_CLASS(oruXrcTestControl);
};
wxIMPLEMENT_DYNAMIC_CLASS(oruXrcTestControl, oruControl);

class oruXrcTestControlXmlHandler : public oruControlXmlHandler {
public:
    wxObject* DoCreateResource() override
    {
        // Uses the instance given to the resource system, or makes one with the default
        // constructor. The window does not exist until createControlWindow has run, so the steps
        // that act on it come later.
        XRC_MAKE_INSTANCE(control, oruXrcTestControl);
        createControlWindow(control);
        // Each of these names is also an element of IDS_FULL below, so that one control exercises
        // the whole list.
        readControlProperties(control, {"midiAware", "fLog", "fMin", "fMax", "fValue", "BITMAP_PATH", "Type",
                                        "HSL_MODIFIERS", "oruToolTip", "INTEGER_LOCKED", "MOVEMENT_WEIGHT",
                                        "ValuePrintf"});
        SetupWindow(control);
        control->adaptToNotebookBackground();
        return control;
    }
    bool CanHandle(wxXmlNode* node) override { return IsOfClass(node, "oruXrcTestControl"); }
};

// IDS_FULL gives its bounds the wrong way round (fMin 10, fMax 0) to force an inverted range.
// IDS_SPARSE has no bounds, a folder without a type, and text where fLog needs a number.
const char* const kXrc = R"(<?xml version="1.0"?>
<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.5.3.0">
  <object class="wxPanel" name="IDS_TEST_PANEL">
    <object class="oruXrcTestControl" name="IDS_FULL">
      <pos>10,12</pos><size>30,20</size>
      <midiAware>1</midiAware><fLog>2.5</fLog><fMin>10</fMin><fMax>0</fMax><fValue>2</fValue>
      <BITMAP_PATH>knobs/</BITMAP_PATH><Type>3</Type><HSL_MODIFIERS>0.1 0.2 0.3</HSL_MODIFIERS>
      <oruToolTip>%.1f dB</oruToolTip><INTEGER_LOCKED>1</INTEGER_LOCKED><MOVEMENT_WEIGHT>0.5</MOVEMENT_WEIGHT>
      <ValuePrintf>%.3f %s</ValuePrintf>
    </object>
    <object class="oruXrcTestControl" name="IDS_SPARSE">
      <fValue>0.5</fValue><MOVEMENT_WEIGHT>2</MOVEMENT_WEIGHT><fLog>abc</fLog><BITMAP_PATH>x</BITMAP_PATH>
    </object>
  </object>
</resource>)";

wxString xrcPath(const oruTempDir& dir) { return wxString::FromUTF8(dir.path() + "/test.xrc"); }

bool loadXrc(const oruTempDir& dir)
{
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before Load reads it.
    std::ofstream(dir.path() + "/test.xrc") << kXrc;
    return wxXmlResource::Get()->Load(xrcPath(dir));
}

class XrcFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        wxXmlResource::Get()->AddHandler(new oruXrcTestControlXmlHandler);
        wxXmlResource::Get()->InitAllHandlers();
        // A fatal failure here keeps the test body from running, so find can use panel without
        // checking it.
        ASSERT_TRUE(loadXrc(dir));
        frame = new wxFrame(nullptr, wxID_ANY, "xrc");
        panel = wxXmlResource::Get()->LoadPanel(frame, "IDS_TEST_PANEL");
        ASSERT_NE(panel, nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp stopped early, and then the frame may still be null.
        if (frame) frame->Destroy();
        wxXmlResource::Get()->Unload(xrcPath(dir));
        wxXmlResource::Get()->ClearHandlers();
        oruGuiTest::pump(10);
    }
    oruXrcTestControl* find(const char* name)
    {
        // The cast yields null for a missing window or one of another class, which is why the
        // tests assert on the result first.
        return wxDynamicCast(panel->FindWindow(XRCID(name)), oruXrcTestControl);
    }
    oruTempDir dir{"ostrana_xrc"};
    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
};

TEST_F(XrcFixture, EveryBasePropertyIsRead)
{
    oruXrcTestControl* c = find("IDS_FULL");
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->midiAware);
    EXPECT_FLOAT_EQ(c->fLog, 2.5f);
    // The bounds 10 and 0 are stored in ascending order, and m_inverted keeps the fact that they
    // were swapped.
    EXPECT_FLOAT_EQ(c->fMin, 0.0f);
    EXPECT_FLOAT_EQ(c->fMax, 10.0f);
    EXPECT_TRUE(c->m_inverted);
    EXPECT_FLOAT_EQ(c->fValue, 8.0f);  // 2 mirrored within [0, 10], read before INTEGER_LOCKED
    EXPECT_EQ(c->BITMAP_PATH, "knobs");
    EXPECT_EQ(c->Type, 3);
    EXPECT_EQ(c->loads, 1);  // loaded once both skin folder and type were known
    EXPECT_TRUE(c->m_bitmapsLoaded);
    EXPECT_FLOAT_EQ(c->m_hue, 0.1f);
    EXPECT_FLOAT_EQ(c->m_saturation, 0.2f);
    EXPECT_FLOAT_EQ(c->m_lightness, 0.3f);
    EXPECT_EQ(c->m_tipFormat, "%.1f dB");
    EXPECT_TRUE(c->INTEGER_LOCKED);
    // 0.5 × 1.2 = 0.6, which stays below the 1.05 limit that the sparse control reaches.
    EXPECT_FLOAT_EQ(c->MOVEMENT_WEIGHT, 0.6f);
    EXPECT_EQ(c->ValuePrintf, "%.3f %s");
    EXPECT_EQ(c->GetPosition(), wxPoint(10, 12));
    EXPECT_EQ(c->GetName(), "control");
    EXPECT_FALSE(c->HasFlag(wxBORDER_NONE));  // the resource's style, nothing added
}

TEST_F(XrcFixture, MissingPropertiesKeepDefaults)
{
    oruXrcTestControl* c = find("IDS_SPARSE");
    ASSERT_NE(c, nullptr);
    EXPECT_FLOAT_EQ(c->fValue, 0.5f);  // no bounds: stored unclamped
    EXPECT_FALSE(c->m_inverted);
    EXPECT_FLOAT_EQ(c->MOVEMENT_WEIGHT, 1.05f);  // 2 × 1.2, limited
    EXPECT_EQ(c->fLog, 0.0f);                    // not a number
    EXPECT_EQ(c->Type, -1);
    EXPECT_EQ(c->loads, 0);  // a folder without a type loads nothing
    EXPECT_FALSE(c->midiAware);
}

TEST(oruControlXmlLocale, FloatsReadWithAPointUnderADecimalCommaLocale)
{
    ORU_REQUIRE_DISPLAY();
    // A German locale of our own, so the test does not depend on what the machine generated.
    oruTempDir dir("ostrana_locale");
    const std::string locales = dir.path();
    const std::string make = "localedef -i de_DE -f UTF-8 '" + locales + "/de_DE.UTF-8' >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0) << "localedef (package locales) is needed";
    // The C library consults LOCPATH when it loads a locale, so it must be set before setlocale.
    setenv("LOCPATH", locales.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    EXPECT_EQ(std::strtod("0,5", nullptr), 0.5);  // the locale is really in force
    double v = 0.0;
    EXPECT_TRUE(wxString("0.5").ToCDouble(&v));
    EXPECT_EQ(v, 0.5);

    wxXmlResource::Get()->AddHandler(new oruXrcTestControlXmlHandler);
    wxXmlResource::Get()->InitAllHandlers();
    ASSERT_TRUE(loadXrc(dir));
    auto* frame = new wxFrame(nullptr, wxID_ANY, "xrc");
    wxPanel* panel = wxXmlResource::Get()->LoadPanel(frame, "IDS_TEST_PANEL");
    // The properties were read during LoadPanel, so the locale can go back now. Doing it before
    // the next assertion keeps a null panel from leaving the comma in force for later tests.
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    ASSERT_NE(panel, nullptr);
    auto* sparse = wxDynamicCast(panel->FindWindow(XRCID("IDS_SPARSE")), oruXrcTestControl);
    ASSERT_NE(sparse, nullptr);
    // A reader that followed the locale would stop at the point and give 0 here, and 2 instead of
    // 2.5 for fLog below.
    EXPECT_FLOAT_EQ(sparse->fValue, 0.5f);
    auto* full = wxDynamicCast(panel->FindWindow(XRCID("IDS_FULL")), oruXrcTestControl);
    EXPECT_FLOAT_EQ(full->fLog, 2.5f);
    frame->Destroy();
    wxXmlResource::Get()->Unload(xrcPath(dir));
    wxXmlResource::Get()->ClearHandlers();
}

}  // namespace
