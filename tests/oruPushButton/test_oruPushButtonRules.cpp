// The push button's headless rules: faces made from the off picture alone (reference pixels
// worked out by hand from the blur, shadow and blend rules), the radio-group rule and the
// face file names.
#include <gtest/gtest.h>

#include "oruPushButtonRules.h"

namespace {

struct Pixel {
    int r, g, b, a;
    bool operator==(const Pixel&) const = default;
};
Pixel at(const oruBitmap& b, int x, int y)
{
    uint8_t r, g, bl, a;
    b.getPixel(x, y, r, g, bl, a);
    return {r, g, bl, a};
}

// 40 × 20, transparent but for an opaque red block at x 10..29, y 5..14.
oruBitmap offPicture()
{
    oruBitmap off(40, 20);
    off.clear();
    for (int y = 5; y < 15; ++y)
        for (int x = 10; x < 30; ++x) off.setPixel(x, y, 200, 10, 20, 255);
    return off;
}

TEST(oruPushButtonFaces, OffPictureAloneGivesShiftedFacesOverASoftShadow)
{
    const oruBitmap off = offPicture();
    oruDerivedFaces faces;
    ASSERT_TRUE(oruDeriveFacesFromOff(off, faces));
    ASSERT_EQ(faces.on->GetWidth(), 40);
    ASSERT_EQ(faces.on->GetHeight(), 20);
    ASSERT_EQ(faces.off->GetWidth(), 40);
    ASSERT_EQ(faces.off->GetHeight(), 20);
    const Pixel red{200, 10, 20, 255}, clear{0, 0, 0, 0};
    // Shadow inside: alpha 255 × 0.25 = 63.75 → 63; at its edge the 2 × 2 box is half
    // covered: mean 127, × 0.25 → 31. Each "over" in single precision then truncates once
    // (255 × (1 − (1 − a/255)) lands just below a): drawn onto the clear face 62 and 30,
    // and the transparent part of the picture drawn over it once more: 61 and 29.
    const Pixel shadow{0, 0, 0, 61}, shadowEdge{0, 0, 0, 29};
    struct Case {
        int x, y;
        Pixel off, on;
    } cases[] = {
        {10, 5, red, clear},          // the on face's picture starts one pixel lower right
        {11, 6, red, red},
        {29, 14, red, red},
        {30, 15, shadow, red},        // only the pressed picture reaches here
        {31, 16, shadow, shadow},     // the shadow, two pixels off
        {32, 16, shadowEdge, shadowEdge},
        {0, 0, clear, clear},
        {39, 19, clear, clear},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(at(*faces.off, c.x, c.y), c.off) << "off face at " << c.x << "," << c.y;
        EXPECT_EQ(at(*faces.on, c.x, c.y), c.on) << "on face at " << c.x << "," << c.y;
    }
}

TEST(oruPushButtonFaces, PictureAtTheEdgeIsClipped)
{
    oruBitmap off(8, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) off.setPixel(x, y, 0, 255, 0, 255);
    oruDerivedFaces faces;
    ASSERT_TRUE(oruDeriveFacesFromOff(off, faces));
    EXPECT_EQ(at(*faces.on, 7, 3), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(at(*faces.on, 0, 0), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(at(*faces.off, 0, 0), (Pixel{0, 255, 0, 255}));
}

TEST(oruPushButtonFaces, InvalidPictureIsRefused)
{
    oruBitmap none(0, 0), empty;
    oruDerivedFaces faces;
    EXPECT_FALSE(oruDeriveFacesFromOff(none, faces));
    EXPECT_FALSE(oruDeriveFacesFromOff(empty, faces));
    EXPECT_FALSE(faces.on);
    EXPECT_FALSE(faces.off);
}

TEST(oruPushButtonGroup, OnlyPushButtonsOfTheSameGroupThatAreOnGoOff)
{
    using M = oruGroupMember;
    struct Case {
        const char* what;
        std::vector<M> children;
        size_t self;
        std::vector<size_t> expected;
    } cases[] = {
        {"third pressed, first on", {{true, 2, true}, {true, 2, false}, {true, 2, true}}, 2, {0}},
        {"two others on", {{true, 2, true}, {true, 2, true}, {true, 2, true}}, 1, {0, 2}},
        {"group 0 touches nothing", {{true, 0, true}, {true, 0, true}}, 1, {}},
        {"negative group", {{true, -1, true}, {true, -1, true}}, 0, {}},
        {"the button is off", {{true, 2, true}, {true, 2, false}}, 1, {}},
        {"another group", {{true, 3, true}, {true, 2, true}}, 1, {}},
        {"not a push button", {{false, 2, true}, {true, 2, true}}, 1, {}},
        {"self out of range", {{true, 2, true}}, 5, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(oruGroupSwitchOff(c.children, c.self), c.expected) << c.what;
}

TEST(oruPushButtonNames, AtMeansTheDataRootItself)
{
    EXPECT_EQ(oruPushButtonFaceName("/data", "@", true, 3), "/data/pushbutton_on_3.png");
    EXPECT_EQ(oruPushButtonFaceName("/data", "@", false, 3), "/data/pushbutton_off_3.png");
    EXPECT_EQ(oruPushButtonFaceName("/data", "skins", true, 3), "/data/skins/pushbutton_on_3.png");
    EXPECT_EQ(oruPushButtonFaceName("/data", "@x", false, 0), "/data/@x/pushbutton_off_0.png");
}

}  // namespace

namespace {

TEST(oruPushButtonFrame, EveryOtherBorderPixelIsInverted)
{
    oruBitmap image(6, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) image.setPixel(x, y, 10, 20, 30, 200);
    oruInvertDottedFrame(image, 6, 5);
    const Pixel inverted{245, 235, 225, 200}, kept{10, 20, 30, 200};
    EXPECT_EQ(at(image, 0, 0), inverted);
    EXPECT_EQ(at(image, 1, 0), kept);
    EXPECT_EQ(at(image, 2, 4), inverted);
    EXPECT_EQ(at(image, 0, 2), inverted);
    EXPECT_EQ(at(image, 5, 2), inverted);
    EXPECT_EQ(at(image, 2, 2), kept);  // inside
    oruInvertDottedFrame(image, 60, 50);  // larger than the image: clipped, and back again
    EXPECT_EQ(at(image, 0, 0), kept);
}

}  // namespace
