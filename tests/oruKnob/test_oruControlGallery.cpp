// The turning and sliding controls of the generated skin's gallery panel under an X server:
// each loaded through its resource handler with the skin's own pictures, shown at the bottom,
// the middle and the top of its range and grabbed from the screen (the grabs are kept as
// artefacts for a person to look at); the picture must follow the value.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include <wx/frame.h>

#include "oruFilmStripControl2.h"
#include "oruGuiTest.h"
#include "oruMessageScript.h"
#include "oruSlider.h"
#include "oruTestSkin.h"

namespace {

// The gallery's objects of the four classes, as XRC text.
std::string galleryObjects()
{
    std::ifstream file(std::string(OSTRANA_BUILD_ROOT) + "/skins/OstranaTarn.xrc");
    std::stringstream text;
    text << file.rdbuf();
    const std::string all = text.str();
    const std::regex object(
        R"re(<object class="(oruKnob|oruFilmStripControl|oruFilmStripControl2|oruSlider)" name="IDS_GALLERY_[A-Z0-9]+">[\s\S]*?</object>)re");
    std::string found;
    for (std::sregex_iterator it(all.begin(), all.end(), object), end; it != end; ++it) found += it->str();
    return found;
}

bool differ(const oruBitmap& a, const oruBitmap& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return true;
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x) {
            uint8_t p[4], q[4];
            a.getPixel(x, y, p[0], p[1], p[2], p[3]);
            b.getPixel(x, y, q[0], q[1], q[2], q[3]);
            if (p[0] != q[0] || p[1] != q[1] || p[2] != q[2]) return true;
        }
    return false;
}

TEST(oruControlGallery, EachControlShowsItsValueWithTheSkinsPictures)
{
    ORU_REQUIRE_DISPLAY();
    oruTestSkin::addHandlerOnce<oruKnobXmlHandler>();
    oruTestSkin::addHandlerOnce<oruFilmStripControlXmlHandler>();
    oruTestSkin::addHandlerOnce<oruFilmStripControl2XmlHandler>();
    oruTestSkin::addHandlerOnce<oruSliderXmlHandler>();
    oruTestSkin skin;  // the resource file goes there; the pictures come from the build's skin
    oruSetDataRoot(OSTRANA_BUILD_ROOT);
    oruMessageScript messages;
    const std::string objects = galleryObjects();
    ASSERT_FALSE(objects.empty());

    auto* frame = new wxFrame(nullptr, wxID_ANY, "gallery", wxPoint(40, 40), wxSize(760, 300));
    wxPanel* panel = skin.loadPanel(frame, objects);
    ASSERT_TRUE(panel);
    frame->Show();
    oruGuiTest::waitUntil([&] { return frame->IsShownOnScreen(); });
    const char* names[] = {"IDS_GALLERY_KNOB", "IDS_GALLERY_STRIP", "IDS_GALLERY_STRIP2", "IDS_GALLERY_SLIDER",
                           "IDS_GALLERY_HSLIDER"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        auto* control = dynamic_cast<oruControl*>(panel->FindWindow(XRCID(name)));
        ASSERT_TRUE(control);
        std::unique_ptr<oruBitmap> grabs[3];
        const float positions[] = {0.0f, 0.5f, 1.0f};
        for (int i = 0; i < 3; ++i) {
            control->setValue(control->positionToValue(positions[i]));
            control->refreshControl(true);
            oruGuiTest::pump(80);
            ASSERT_TRUE(control->m_image) << "never composed: pictures missing";
            grabs[i] = oruGuiTest::grabWindow(control);
            ASSERT_TRUE(grabs[i]);
            oruGuiTest::saveArtefact(*grabs[i], std::string("gallery_") + name + "_" + std::to_string(i));
        }
        EXPECT_TRUE(differ(*grabs[0], *grabs[1]));
        EXPECT_TRUE(differ(*grabs[1], *grabs[2]));
    }
    EXPECT_TRUE(messages.shown.empty());
    frame->Destroy();
    oruGuiTest::pump(20);
}

}  // namespace
