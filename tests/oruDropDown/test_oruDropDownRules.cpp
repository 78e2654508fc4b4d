// The drop-down list's rules without a display: the label ellipsis, file-mode paths, the
// expanded list's geometry and its order by value.
#include <gtest/gtest.h>

#include "oruDropDownRules.h"

namespace {
// Six pixels a character, independent of any font.
int32_t sixEach(const wxString& text) { return int32_t(text.length()) * 6; }
}  // namespace

TEST(DropDownRules, EllipsisKeepsTheEndOfPlainAndTheBeginningOfEditableLabels)
{
    const wxString text = "impulses/cabinet_4x12_close.wav";  // 31 characters
    EXPECT_EQ(oruDropDownEllipsis(text, 31 * 6, false, sixEach), text);
    EXPECT_EQ(oruDropDownEllipsis(text, 10 * 6, false, sixEach), "...ose.wav");  // 3 + 7 characters
    EXPECT_EQ(oruDropDownEllipsis(text, 10 * 6, true, sixEach), "impulse...");
    EXPECT_EQ(oruDropDownEllipsis(text, 2 * 6, true, sixEach), "...");  // nothing fits
    EXPECT_EQ(oruDropDownEllipsis("", 0, false, sixEach), "");
}

TEST(DropDownRules, PathsCompareIgnoringCaseAndSeparator)
{
    EXPECT_TRUE(oruDropDownSamePath("A/B.WAV", "a\\b.wav"));
    EXPECT_FALSE(oruDropDownSamePath("a/b.wav", "a/b.wavx"));

    struct Case {
        const char* path;
        const char* folder;
        const char* relative;  // null: not inside
    } cases[] = {
        {"/r/a/x.wav", "/r/a/", "x.wav"},
        {"/R/A/sub/x.wav", "/r/a", "sub/x.wav"},
        {"/r/ab/x.wav", "/r/a/", nullptr},     // a longer folder name is no child
        {"/other/x.wav", "/r/a/", nullptr},
        {"/r/a/", "/r/a/", nullptr},           // the folder itself is no file
        {"/r/a/../b/x.wav", "/r/a/", nullptr}, // climbing out
        {"r/a/x.wav", "/r/a/", nullptr},       // relative against absolute
    };
    for (const Case& c : cases) {
        const std::optional<wxString> got = oruDropDownRelativePath(c.path, c.folder);
        if (!c.relative) {
            EXPECT_FALSE(got) << c.path;
            continue;
        }
        ASSERT_TRUE(got) << c.path;
        EXPECT_EQ(*got, c.relative) << c.path;
    }
    EXPECT_EQ(oruDropDownFolder("C:\\ir\\set"), "C:/ir/set/");
    EXPECT_EQ(oruDropDownFolder("/ir/"), "/ir/");
    EXPECT_EQ(oruDropDownFolder(""), "");
}

TEST(DropDownRules, ExpandedListGeometry)
{
    const oruExpandedGeometry three(3);
    EXPECT_EQ(three.visibleRows, 3);
    EXPECT_FALSE(three.scrolling);
    EXPECT_EQ(three.scrollBarWidth, 0);
    EXPECT_EQ(three.height(), 56);

    const oruExpandedGeometry forty(40);
    EXPECT_EQ(forty.visibleRows, 15);
    EXPECT_TRUE(forty.scrolling);
    EXPECT_EQ(forty.scrollBarWidth, 12);
    EXPECT_EQ(forty.firstRowFor(30), 23);
    EXPECT_EQ(forty.firstRowFor(38), 25);  // the last row at the bottom
    EXPECT_EQ(forty.firstRowFor(-1), 0);
    int32_t offset = 0, size = 0;
    forty.thumb(23, offset, size);
    EXPECT_EQ(offset, 138);  // 23 / 40 * 240
    EXPECT_EQ(size, 90);     // 240 * 15 / 40; the thumb is size + 1 high
    forty.thumb(25, offset, size);
    EXPECT_LE(offset + size, 240);

    // One notch toward the user scrolls one row down; never below 0 nor past the end.
    EXPECT_EQ(forty.afterWheel(10, -120, 120), 11);
    EXPECT_EQ(forty.afterWheel(10, 120, 120), 9);
    EXPECT_EQ(forty.afterWheel(0, 240, 120), 0);
    EXPECT_EQ(forty.afterWheel(25, -120, 120), 25);
    // Dragging: 40 rows over 240 pixels, 1/6 row a pixel.
    EXPECT_EQ(forty.whileDragging(0, 60), 10);
    EXPECT_EQ(forty.whileDragging(10, -100), 0);
    EXPECT_EQ(forty.whileDragging(10, 1000), 25);
}

TEST(DropDownRules, OrderByValueIsStable)
{
    EXPECT_EQ(oruDropDownOrderByValue({5, 2, 5, 1}), (std::vector<int32_t>{3, 1, 0, 2}));
    EXPECT_EQ(oruDropDownOrderByValue({}), std::vector<int32_t>{});
    EXPECT_EQ(oruDropDownOrderByValue({7, 7, 7}), (std::vector<int32_t>{0, 1, 2}));
}
