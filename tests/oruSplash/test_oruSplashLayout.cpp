// The splash window's rules as plain functions: text colour, wrapping, line markers, timer.
#include "oruSplashLayout.h"

#include <gtest/gtest.h>

namespace {

struct ColourCase {
    oruColour picture;
    oruColour text;
};

TEST(oruSplashLayout, TextColourContrastsWithThePicture)
{
    const ColourCase cases[] = {
        {{255, 255, 255}, {0, 0, 0}},       {{0, 0, 0}, {255, 255, 255}},   {{128, 128, 128}, {0, 0, 0}},
        {{200, 100, 50}, {84, 0, 0}},       {{30, 60, 90}, {195, 225, 255}},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.picture.Red()) << "," << int(c.picture.Green()) << ","
                                        << int(c.picture.Blue()));
        const oruColour got = oruSplashTextColour(400, 300, [&](int, int) { return c.picture; });
        EXPECT_EQ(got, c.text);
    }
}

// The text goes below the logo: the first row under the lowest row that is not the plain field
// (JPEG noise and the frame aside), plus a gap.
TEST(oruSplashLayout, TextStaysBelowTheLogo)
{
    const oruColour field(30, 60, 90), logo(220, 220, 220);
    const struct {
        int logoTop, logoBottom;  // rows of a logo in columns 100..300; -1: none
        int expected;
    } cases[] = {{20, 100, 107}, {0, 240, 247}, {-1, -1, 0}, {150, 297, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logoBottom);
        const int top = oruSplashTextTop(400, 300, [&](int x, int y) {
            if (x < 2 || y < 2 || x > 397 || y > 297) return oruColour(0, 0, 0);  // the frame
            if (y >= c.logoTop && y <= c.logoBottom && x >= 100 && x < 300) return logo;
            const uint8_t noise = uint8_t((x * 7 + y * 13) % 9);  // a JPEG's few levels
            return oruColour(uint8_t(field.Red() + noise), uint8_t(field.Green() + noise), field.Blue());
        });
        EXPECT_EQ(top, c.expected);
    }
}

TEST(oruSplashLayout, TextColourSamplesADiagonalClampedToThePicture)
{
    // 8 samples at (i + w/2 + 50, i + h/2 + 50), i = 0..70 step 10; a picture of 100 x 100 clamps
    // every sample beyond 99 to the last column and row.
    std::vector<std::pair<int, int>> seen;
    oruSplashTextColour(100, 100, [&](int x, int y) {
        seen.emplace_back(x, y);
        return oruColour(255, 255, 255);
    });
    const std::vector<std::pair<int, int>> expected(8, {99, 99});
    EXPECT_EQ(seen, expected);
    seen.clear();
    oruSplashTextColour(400, 300, [&](int x, int y) {
        seen.emplace_back(x, y);
        return oruColour(0, 0, 0);
    });
    ASSERT_EQ(seen.size(), 8u);
    EXPECT_EQ(seen.front(), std::make_pair(250, 200));
    EXPECT_EQ(seen.back(), std::make_pair(320, 270));
}

TEST(oruSplashLayout, WrapLimitFollowsWidthAndCharacterWidth)
{
    EXPECT_EQ(oruSplashWrapLimit(400, 6.5f), int((400 * 0.85f - 10) / 6.5f));  // 50
    EXPECT_EQ(oruSplashWrapLimit(0, 6.5f), 0);
    EXPECT_EQ(oruSplashWrapLimit(400, 0.0f), 0);
}

TEST(oruSplashLayout, WrappingCutsAtTheLastBlankAndTheBlankStartsTheNextLine)
{
    // limit 10: a rest of 20 or more characters is cut.
    const std::vector<wxString> lines = oruSplashWrap("aaaa bbbb cccc dddd eeee", 10);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "aaaa bbbb");
    EXPECT_EQ(lines[1], " cccc dddd eeee");  // 15 < 20: stays whole

    const std::vector<wxString> noBlank = oruSplashWrap(wxString('x', 25), 10);
    ASSERT_EQ(noBlank.size(), 2u);
    EXPECT_EQ(noBlank[0], wxString('x', 10));
    EXPECT_EQ(noBlank[1], wxString('x', 15));

    // A piece that begins with its only blank still takes one character.
    const std::vector<wxString> leading = oruSplashWrap(" " + wxString('y', 30), 5);
    ASSERT_GE(leading.size(), 2u);
    EXPECT_EQ(leading[0], " ");
    EXPECT_EQ(oruSplashWrap("short", 10), std::vector<wxString>{"short"});
    EXPECT_TRUE(oruSplashWrap("", 10).empty());
}

TEST(oruSplashLayout, MarkersPickWeightAndSizeAndVanish)
{
    const struct {
        const char* line;
        const char* text;
        int points;
        bool bold;
    } cases[] = {
        {"(BOLD)(+2)x", "x", 14, true},
        {"plain", "plain", 12, false},
        {"a(+1)b(+2)", "ab", 15, false},
        {"(-1)(-2)small", "small", 9, false},
        {"(-2)(BOLD) twice (-2)", " twice ", 10, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const oruSplashLineStyle style = oruSplashStyleLine(c.line);
        EXPECT_EQ(style.text, c.text);
        EXPECT_EQ(style.pointSize, c.points);
        EXPECT_EQ(style.bold, c.bold);
    }
}

TEST(oruSplashLayout, TimerShowsTheParentAtTheDelayAndClosesStrictlyAfter)
{
    int showDelay = 2000;
    bool closing = false;
    long shownAt = -1, closedAt = -1;
    for (long t = 0; t <= 7000 && closedAt < 0; t += 100) {
        const oruSplashTickActions a = oruSplashTick(t, showDelay, 6000, closing);
        if (a.showParent) {
            EXPECT_EQ(shownAt, -1) << "shown twice";
            shownAt = t;
        }
        if (a.close) closedAt = t;
    }
    EXPECT_EQ(shownAt, 2000);
    EXPECT_EQ(closedAt, 6100);
    EXPECT_EQ(showDelay, -1);

    int never = -1;
    closing = false;
    EXPECT_FALSE(oruSplashTick(60000, never, 60000, closing).showParent);
    EXPECT_FALSE(closing);
}

}  // namespace
