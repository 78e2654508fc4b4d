// The caption's layout without a window: font sizes tried (and their limits), the chosen
// size, the text origin and the additional-id rule.
#include <gtest/gtest.h>

#include "oruCaptionLayout.h"

namespace {

std::vector<int32_t> range(int32_t from, int32_t to)
{
    std::vector<int32_t> r;
    for (int32_t s = from; s >= to; --s) r.push_back(s);
    return r;
}

TEST(oruCaptionLayout, SizesTriedFollowHeightAndMargin)
{
    EXPECT_EQ(oruCaptionSizesTried(14, 0), range(26, 18));
    EXPECT_EQ(oruCaptionSizesTried(20, 4), range(30, 22));
    // Beyond the font set: a 100-pixel control asks 198..190, limited to 127.
    EXPECT_EQ(oruCaptionSizesTried(100, 0), std::vector<int32_t>(9, 127));
    const std::vector<int32_t> tiny = oruCaptionSizesTried(3, 0);  // 4 .. −4
    EXPECT_EQ(tiny.front(), 4);
    EXPECT_EQ(tiny.back(), 1);
}

TEST(oruCaptionLayout, FirstFittingSizeOrTheLast)
{
    // A fake text 4 pixels wide a size step and as high as its size.
    auto measure = [](int32_t s, int32_t& tw, int32_t& th) {
        tw = 4 * s;
        th = s;
    };
    const auto sizes = range(26, 18);
    EXPECT_EQ(oruCaptionChooseSize(sizes, true, 64, 14, measure).size, 26);  // 104 ≤ 128
    EXPECT_EQ(oruCaptionChooseSize(sizes, true, 44, 14, measure).size, 22);  // 88 ≤ 88
    const oruCaptionFit none = oruCaptionChooseSize(sizes, true, 10, 14, measure);
    EXPECT_EQ(none.size, 18);
    EXPECT_EQ(none.textWidth, 72);
    EXPECT_EQ(oruCaptionChooseSize(sizes, false, 10, 14, measure).size, 26);  // no shrinking
}

TEST(oruCaptionLayout, TextOrigin)
{
    const oruCaptionOrigin centred = oruCaptionTextOrigin(64, 0, 0, false, 40);
    EXPECT_EQ(centred.x, 64 - 20);
    EXPECT_EQ(centred.y, 1);
    EXPECT_EQ(oruCaptionTextOrigin(64, 4, 3, false, 41).x, 64 + 3 - 20);
    EXPECT_EQ(oruCaptionTextOrigin(64, 4, 3, false, 41).y, 5);
    EXPECT_EQ(oruCaptionTextOrigin(64, 0, 9, true, 41).x, 5);
}

TEST(oruCaptionLayout, AdditionalIdFromANumber)
{
    // The resource system's ids for names are negative (−2000 and below) and count as set.
    struct Case {
        int32_t current, v, expected;
    } cases[] = {
        {-1, 7, 7},           {-1, -5, -1},         {-1, 0, -1},     {1234, 7, 1234},  {7, 9, 7},
        {-1, -2009, -2009},   {-1, -2000, -2000},   {-1, -1999, -1}, {-1, -3, -1},     {-1, -2, -1},
        {-2009, 7, -2009},    {-1, -1000000, -1000000},              {-1, -1000001, -1},
        {0, 7, 7},            {-3, -2006, -2006},
    };
    for (const Case& c : cases) EXPECT_EQ(oruCaptionIdFromNumber(c.current, c.v), c.expected) << c.current << " " << c.v;
    // −5 leaves no id, so a later 7 still sets it.
    EXPECT_EQ(oruCaptionIdFromNumber(oruCaptionIdFromNumber(-1, -5), 7), 7);
    for (int32_t none : {0, -1, -2, -3, -5, -1999, -1000001}) EXPECT_FALSE(oruCaptionIdIsSet(none)) << none;
    for (int32_t id : {1, 4321, -2000, -2009, -32000, -1000000}) EXPECT_TRUE(oruCaptionIdIsSet(id)) << id;
}

}  // namespace
