// The bitmap object: construction, validity, row layouts, pixel copy, text fields.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "oruBitmap.h"
#include "oruBitmapTestKit.h"
#include "oruLogCapture.h"

using namespace oruBitmapTest;

namespace {

// Matches a part of the text and only rows at error level, so the same words logged as a warning
// do not count. The tests construct the capture before the call that should log.
bool loggedError(oruLogCapture& capture, const std::string& text)
{
    for (const auto& row : capture.rows())
        if (row.level == ORU_LOG_ERROR && row.text.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace

TEST(oruBitmapObject, FreshBitmapIsZeroFilledAndValid)
{
    for (Layout l : kLayouts) {
        SCOPED_TRACE(layoutName(l));
        oruBitmap bm = make(10, 7, l);
        ASSERT_TRUE(bm.IsOk());
        EXPECT_TRUE(bm.hasRawAccess());
        EXPECT_EQ(bm.GetWidth(), 10);
        EXPECT_EQ(bm.GetHeight(), 7);
        EXPECT_EQ(bm.getDepth(), 32);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 10; ++x) ASSERT_EQ(get(bm, x, y), (Bgra{0, 0, 0, 0})) << x << "," << y;
        // Rows are addressed through the stride, top row first.
        EXPECT_EQ(bm.rowPointer(1) - bm.rowPointer(0), bm.strideBytes());
        // The absolute value is needed because a bottom-up layout has a negative stride; 40 is 10
        // pixels of 4 bytes, the least a row can take.
        EXPECT_GE(std::abs(bm.strideBytes()), 40);
    }
    // The default layout pads rows, so code that assumes 4 × width shows up in the tests.
    EXPECT_EQ(oruBitmap(10, 1).strideBytes(), 48);
    // 12 bytes is exactly 3 pixels, so a stride without padding is accepted, and its sign is kept.
    EXPECT_LT(oruBitmap(3, 3, -12).strideBytes(), 0);
}

// Having no pixels is not the same as being invalid: this constructor gives a 0 × 0 bitmap that is
// OK, while asking for 0 × 20 by size is refused in the next test.
TEST(oruBitmapObject, EmptyConstructorIsValidWithNoPixels)
{
    oruBitmap bm;
    EXPECT_TRUE(bm.IsOk());
    EXPECT_EQ(bm.GetWidth(), 0);
    EXPECT_EQ(bm.GetHeight(), 0);
    EXPECT_EQ(bm.getDepth(), 32);
}

TEST(oruBitmapObject, SizesThatCannotBeMadeLogAndLeaveAnInvalidBitmap)
{
    struct Case {
        int w, h;
        const char* row;
    };
    const Case cases[] = {{0, 20, "Could not create bitmap with size 0 x 20"},
                          {20, -1, "Could not create bitmap with size 20 x -1"},
                          {oruBitmap::kMaxSide + 1, 1, "Could not create bitmap with size 32768 x 1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // A fresh capture for each case, so that a row logged by an earlier size cannot satisfy
        // the check for a later one.
        oruLogCapture capture;
        oruBitmap bm(c.w, c.h);
        EXPECT_FALSE(bm.IsOk());
        // Both sides read 0 after a refusal, even where one of them was acceptable, as the 20 in
        // 20 x -1.
        EXPECT_EQ(bm.GetWidth(), 0);
        EXPECT_EQ(bm.GetHeight(), 0);
        EXPECT_TRUE(loggedError(capture, c.row));
    }
    // A stride shorter than a row, or not whole pixels, is refused the same way.
    for (ptrdiff_t stride : {ptrdiff_t(36), ptrdiff_t(-36), ptrdiff_t(42)}) {
        // Ten pixels need 40 bytes: 36 is too short in either direction, and 42 is long enough but
        // no multiple of 4.
        oruBitmap bm(10, 2, stride);
        EXPECT_FALSE(bm.IsOk()) << stride;
        EXPECT_EQ(bm.GetWidth(), 0);
    }
}

TEST(oruBitmapObject, CopyHasOwnPixels)
{
    for (Layout l : kLayouts) {
        SCOPED_TRACE(layoutName(l));
        oruBitmap src = make(9, 5, l);
        fillPattern(src);
        oruBitmap copy(src);
        ASSERT_TRUE(copy.IsOk());
        EXPECT_TRUE(samePixels(copy, src));
        // Writes the last pixel of the copy only; if the two shared a store, the source would no
        // longer show its pattern there.
        put(copy, 8, 4, {1, 2, 3, 4});
        EXPECT_EQ(get(src, 8, 4), pattern(8, 4));

        std::unique_ptr<oruBitmap> cl(src.clone());
        EXPECT_TRUE(samePixels(*cl, src));
    }
}

TEST(oruBitmapObject, SharedPointerConstructorCopiesAndReleases)
{
    auto src = boost::make_shared<oruBitmap>(4, 3);
    fillPattern(*src, 3);
    oruBitmap copy(src);
    // The count is back at 1, so the copy keeps no reference to the bitmap it was made from.
    EXPECT_EQ(src.use_count(), 1);
    EXPECT_TRUE(samePixels(copy, *src));

    // The braces matter: with round brackets this line would declare a function instead of a
    // bitmap.
    oruBitmap none{boost::shared_ptr<oruBitmap>()};
    EXPECT_FALSE(none.IsOk());
    EXPECT_EQ(none.GetWidth(), 0);
}

TEST(oruBitmapObject, CopyPixelsRefusesMismatch)
{
    oruBitmap a(10, 10), b(10, 11), invalid(0, 0);
    fillPattern(a, 1);
    fillPattern(b, 2);
    EXPECT_FALSE(a.copyPixelsFrom(&b));
    EXPECT_FALSE(a.copyPixelsFrom(nullptr));
    EXPECT_FALSE(a.copyPixelsFrom(invalid));
    EXPECT_FALSE(invalid.copyPixelsFrom(a));
    // b was filled with seed 2, so even a partial copy before the refusal would show up here
    // against seed 1.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) ASSERT_EQ(get(a, x, y), pattern(x, y, 1));

    // Across layouts: a bottom-up bitmap copies into a padded one pixel for pixel.
    oruBitmap up = make(6, 4, Layout::BottomUp), padded = make(6, 4, Layout::Padded);
    fillPattern(up, 5);
    EXPECT_TRUE(padded.copyPixelsFrom(up));
    EXPECT_TRUE(samePixels(up, padded));
}

TEST(oruBitmapObject, TextFieldsStartAsDefaultsAndSurviveReopening)
{
    oruBitmap bm(2, 2);
    EXPECT_EQ(bm.textColour, oruColour(0, 0, 0));
    EXPECT_TRUE(bm.textColour.IsOk());
    EXPECT_EQ(bm.fontSize, 11);
    EXPECT_FALSE(bm.fontBold);
    bm.textColour = oruColour(1, 2, 3);
    bm.fontSize = 12;
    bm.fontBold = true;
    bm.openRawAccess();
    EXPECT_EQ(bm.textColour, oruColour(1, 2, 3));
    EXPECT_EQ(bm.fontSize, 12);
    EXPECT_TRUE(bm.fontBold);
}

TEST(oruBitmapObject, CreateMakesAFreshStoreOrLogs)
{
    oruBitmap bm(3, 3);
    fillPattern(bm);
    // (4, 1) is the last pixel of the new size, and its zeros show a new store and not the old
    // pattern.
    bm.create(5, 2);
    ASSERT_TRUE(bm.IsOk());
    EXPECT_EQ(bm.GetWidth(), 5);
    EXPECT_EQ(bm.GetHeight(), 2);
    EXPECT_EQ(get(bm, 4, 1), (Bgra{0, 0, 0, 0}));

    oruLogCapture capture;
    // A failed create does not fall back on the 5 × 2 store from before; the bitmap becomes
    // invalid.
    bm.create(-3, 4);
    EXPECT_FALSE(bm.IsOk());
    EXPECT_EQ(bm.GetWidth(), 0);
    EXPECT_TRUE(loggedError(capture, "Could not create bitmap with size -3 x 4"));
}

TEST(oruColour, ReadsAnyColourTypeAndKnowsWhenUnset)
{
    struct GuiColour {
        int Red() const { return 10; }
        int Green() const { return 20; }
        int Blue() const { return 30; }
        bool IsOk() const { return true; }
    };
    // GuiColour has no relation to oruColour; the implicit conversion only needs a type with these
    // accessors.
    const oruColour c = GuiColour{};
    EXPECT_EQ(c, oruColour(10, 20, 30));
    // An unset colour differs from black: oruColour(0, 0, 0), the default text colour, reports
    // IsOk.
    EXPECT_FALSE(oruColour().IsOk());
}
