/*
 * Pins down sample conversion by exact numbers: integer and float sources to float, float to
 * integer outputs, and calls that copy or are refused. A converter is built from a source and a
 * target code, then convert() takes a frame count and a channel count over interleaved samples.
 * The error carried from frame to frame is static, one value per channel for all converters, so it
 * is reset wherever an earlier conversion could disturb an exact result.
 */
#include <gtest/gtest.h>

#include "oruDitherSamples.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {
float toFloat(int code, std::vector<uint8_t> bytes)
{
    // The odd start value exposes a conversion that reports success without writing its sample.
    float out = 12345.0f;
    EXPECT_TRUE(oruDitherSamples(code, 13).convert(bytes.data(), &out, 1, 1));
    return out;
}
}  // namespace

TEST(oruDitherSamples, ToFloatValues)
{
    // The values show each scale. Unsigned 8-bit is (byte - 127) / 128, so 0 gives -127/128 =
    // -0.9921875 and 255 gives 1.0. 24-bit data is widened to 32 bits and divided by 32767 * 65536
    // = 2147418112, so 0x7FFFFF becomes 2147483392 and lands just above 1.0.
    struct Case {
        int code;
        std::vector<uint8_t> bytes;
        double expected;
    } cases[] = {
        {1, {128}, 0.0078125},          {1, {127}, 0.0},
        {1, {0}, -0.9921875},           {1, {255}, 1.0},
        {2, {0x80}, -1.0},              {2, {0x40}, 0.5},
        {3, {0x00, 0x80}, -32768.0 / 32767.0},  // -1.0000305
        {4, {0x80, 0x00}, -32768.0 / 32767.0},  // the same, big-endian
        {3, {0xFF, 0x7F}, 1.0},
        {9, {0xFF, 0xFF, 0x7F}, 2147483392.0 / 2147418112.0},  // 1.0000304
        {9, {0x00, 0x00, 0x80}, -2147483648.0 / 2147418112.0}, // -1.0000305
        {10, {0x80, 0x00, 0x00}, -2147483648.0 / 2147418112.0},
        {5, {0x00, 0x00, 0x40}, 1073741824.0 / 2147418112.0},
        {11, {0x00, 0x00, 0x00, 0x40}, 1073741824.0 / 2147418112.0},
        {12, {0x40, 0x00, 0x00, 0x00}, 1073741824.0 / 2147418112.0},
        {14, {0x3F, 0x00, 0x00, 0x00}, 0.5},
        {15, {0x00, 0x00, 0x00, 0x4B}, 1.0},                 // 8388608.0f
        {17, {0x00, 0xFE, 0xFF, 0x46}, 1.0},                 // 32767.0f
        {19, {0, 0, 0, 0, 0, 0, 0xE0, 0x3F}, 0.5},
        {20, {0xBF, 0xE0, 0, 0, 0, 0, 0, 0}, -0.5},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(toFloat(c.code, c.bytes), float(c.expected)) << "code " << c.code;
}

TEST(oruDitherSamples, FromFloatLimitsAndErrorFeedback)
{
    oruDitherSamples::resetErrorFeedback();
    // Float 1.0 to 16-bit: 32766, and the channel then carries an error of 1.0.
    const float one[2] = {1.0f, 0.0f};
    int16_t out[2] = {};
    ASSERT_TRUE(oruDitherSamples(13, 3).convert(one, out, 2, 1));
    // 1.0 scales to 32767 but the output stops at 32766; the missing 1.0 is the carried error.
    EXPECT_EQ(out[0], 32766);
    EXPECT_EQ(out[1], 1);  // the carried 1.0 arrives in the next frame
    EXPECT_FLOAT_EQ(oruDitherSamples::errorFeedback(0), 0.0f);

    // A long clipped stretch does not build up an error that outlives it.
    std::vector<float> loud(1000, 4.0f);
    loud.push_back(0.0f);
    std::vector<int16_t> o(loud.size());
    oruDitherSamples::resetErrorFeedback();
    ASSERT_TRUE(oruDitherSamples(13, 3).convert(loud.data(), o.data(), int32_t(loud.size()), 1));
    EXPECT_EQ(o[999], 32766);
    // Each loud frame asks for 4 * 32767 = 131068 and loses 98302 to the limit; if those losses
    // added up, this silent frame would still be loud.
    EXPECT_LE(std::abs(o[1000]), 1);

    // Channels keep their own error: a fraction on channel 1 never reaches channel 0.
    oruDitherSamples::resetErrorFeedback();
    const float st[4] = {0.0f, 0.6f / 32767.0f, 0.0f, 0.6f / 32767.0f};
    int16_t so[4];
    ASSERT_TRUE(oruDitherSamples(13, 3).convert(st, so, 2, 2));
    EXPECT_EQ(so[0], 0);
    EXPECT_EQ(so[2], 0);
    EXPECT_EQ(so[1], 0);
    EXPECT_EQ(so[3], 1);  // 0.6 + 0.6 = 1.2 truncates to 1

    // 32-bit and 24-bit outputs stop at 0.99 of full scale; 8-bit limits.
    int32_t i32;
    const float big = 1.0f;
    ASSERT_TRUE(oruDitherSamples(13, 11).convert(&big, &i32, 1, 1));
    EXPECT_EQ(i32, 2125943936);
    uint8_t b3[3];
    const float neg = -2.0f;
    ASSERT_TRUE(oruDitherSamples(13, 9).convert(&neg, b3, 1, 1));
    // Places the three little-endian bytes at the top of 32 bits so the sign comes out right. The
    // expected value drops its low byte too: -2125943936 becomes -2125944064.
    const int32_t v = int32_t(uint32_t(b3[0]) << 8 | uint32_t(b3[1]) << 16 | uint32_t(b3[2]) << 24);
    EXPECT_EQ(v, int32_t(-0.99f * 2147418112.0f) & ~0xFF);
    oruDitherSamples::resetErrorFeedback();
    uint8_t u8[2];
    const float ends[2] = {2.0f, -2.0f};
    ASSERT_TRUE(oruDitherSamples(13, 1).convert(ends, u8, 1, 2));
    EXPECT_EQ(u8[0], 255);
    EXPECT_EQ(u8[1], 0);
    int8_t s8[2];
    oruDitherSamples::resetErrorFeedback();
    ASSERT_TRUE(oruDitherSamples(13, 2).convert(ends, s8, 1, 2));
    EXPECT_EQ(s8[0], 127);
    // The signed limits are symmetric: -2.0 stops at -127, not at -128.
    EXPECT_EQ(s8[1], -127);

    // NaN converts to silence and leaves the error usable.
    oruDitherSamples::resetErrorFeedback();
    const float nan[2] = {std::nanf(""), 0.5f};
    int16_t no[2];
    ASSERT_TRUE(oruDitherSamples(13, 3).convert(nan, no, 2, 1));
    EXPECT_EQ(no[0], 0);
    // 0.5 * 32767 = 16383.5 truncates to 16383; a NaN kept as the carried error would spoil this
    // frame too.
    EXPECT_EQ(no[1], 16383);
}

TEST(oruDitherSamples, CopiesRefusalsAndBlocks)
{
    // Equal codes copy bytes unchanged, even big-endian ones.
    const uint8_t be[4] = {1, 2, 3, 4};
    uint8_t copy[4] = {};
    ASSERT_TRUE(oruDitherSamples(4, 4).convert(be, copy, 2, 1));
    EXPECT_EQ(std::memcmp(be, copy, 4), 0);

    float f = 0.25f;
    uint8_t sink[8] = {};
    EXPECT_TRUE(oruDitherSamples(13, 3).convert(&f, sink, 0, 1));  // zero frames
    // Code 14, big-endian float, is accepted as a source in the table above but refused as a
    // target.
    EXPECT_FALSE(oruDitherSamples(13, 14).convert(&f, sink, 1, 1));
    EXPECT_FALSE(oruDitherSamples(13, 21).convert(&f, sink, 1, 1));
    EXPECT_FALSE(oruDitherSamples(0, 13).convert(&f, sink, 1, 1));
    EXPECT_FALSE(oruDitherSamples(13, 3).convert(&f, sink, -1, 1));
    EXPECT_FALSE(oruDitherSamples(13, 3).convert(&f, sink, 1, 0));
    EXPECT_FALSE(oruDitherSamples(3, 13).convert(&f, sink, 1, oruDitherSamples::kMaxChannels + 1));

    // Stereo 64-bit and many-channel sources convert every block without loss.
    for (int channels : {2, 3, 7, 24}) {
        const int frames = 1000;
        std::vector<double> src(size_t(frames * channels));
        for (size_t i = 0; i < src.size(); ++i) src[i] = double(i % 977) / 1024.0 - 0.4;
        // The source runs from -0.4 to about 0.55, so a sample left at -9.0 cannot pass for a
        // converted one.
        std::vector<float> dst(src.size(), -9.0f);
        ASSERT_TRUE(oruDitherSamples(19, 13).convert(src.data(), dst.data(), frames, channels));
        for (size_t i = 0; i < src.size(); ++i) ASSERT_EQ(dst[i], float(src[i])) << channels << " " << i;
    }
}
