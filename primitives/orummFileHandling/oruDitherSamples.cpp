#include "oruDitherSamples.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {

constexpr int32_t kBlockSamples = 256;        // one block: 128 frames of 2 channels
constexpr int32_t kWidestSample = 8;          // bytes of the widest format (64-bit float)
constexpr float kScale24 = 2147418112.0f;     // 32767 * 65536: full scale of the 3- and 4-byte formats
constexpr float kLimit24 = 0.99f;             // those outputs stay within 0.99 of full scale

// Carried truncation error of each channel for the 8- and 16-bit outputs. Shared by every
// converter of the process, as the signal a channel carries is one stream across calls.
float g_channelError[oruDitherSamples::kMaxChannels] = {};

void reverseEach(uint8_t* bytes, int32_t count, int32_t width)
{
    if (width < 2) return;
    for (int32_t i = 0; i < count; ++i) std::reverse(bytes + i * width, bytes + (i + 1) * width);
}

template <typename T>
T load(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void store(uint8_t* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

// Sample bytes (already in little-endian order) to float.
float toFloat(int32_t code, const uint8_t* p)
{
    switch (code) {
    case 1: return (float(p[0]) - 127.0f) / 128.0f;
    case 2: return float(int8_t(p[0])) / 128.0f;
    case 3: case 4: return float(load<int16_t>(p)) / 32767.0f;
    case 5: case 6: case 7: case 8: case 9: case 10: {
        const int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24);
        return float(v) / kScale24;
    }
    case 11: case 12: return float(double(load<int32_t>(p)) / double(kScale24));
    case 13: case 14: return load<float>(p);
    case 15: case 16: return load<float>(p) * (1.0f / 8388608.0f);
    case 17: case 18: return load<float>(p) / 32767.0f;
    default: return float(load<double>(p));  // 19, 20
    }
}

// Float to the limited three- and four-byte integer scale; NaN becomes silence.
int32_t toScaled24(float x)
{
    if (!(x == x)) return 0;
    const float limited = x > kLimit24 ? kLimit24 : x < -kLimit24 ? -kLimit24 : x;
    return int32_t(limited * kScale24);
}

// Float to an error-fed integer: a := e + offset + scale * x, limited to [lo, hi], then
// truncated; the error left is carried, but never more than one step, so a stretch of
// clipped signal does not build up an error that holds the output at its limit long
// after the signal has come back into range.
int32_t errorFed(float x, float offset, float scale, float lo, float hi, float& e)
{
    if (!(x == x)) x = 0.0f;
    const float a = e + offset + scale * x;
    float out;
    if (a > hi) out = hi;
    else if (a < lo) out = lo;
    else out = std::trunc(a);
    const float left = a - out;
    e = left > 1.0f ? 1.0f : left < -1.0f ? -1.0f : left;
    return int32_t(out);
}

// Float to the destination format. False when the code has no rule from float.
bool fromFloat(int32_t code, float x, uint8_t* p, float& e)
{
    switch (code) {
    case 1: p[0] = uint8_t(errorFed(x, 127.0f, 128.0f, 0.0f, 255.0f, e)); return true;
    case 2: p[0] = uint8_t(int8_t(errorFed(x, 0.0f, 128.0f, -127.0f, 127.0f, e))); return true;
    case 3: case 4: store<int16_t>(p, int16_t(errorFed(x, 0.0f, 32767.0f, -32766.0f, 32766.0f, e))); return true;
    case 5: case 6: case 7: case 8: case 9: case 10: {
        const uint32_t v = uint32_t(toScaled24(x));
        p[0] = uint8_t(v >> 8);
        p[1] = uint8_t(v >> 16);
        p[2] = uint8_t(v >> 24);
        return true;
    }
    case 11: case 12: store<int32_t>(p, toScaled24(x)); return true;
    case 13: store<float>(p, x); return true;
    case 15: case 16: store<float>(p, x * 8388608.0f); return true;
    case 17: case 18: store<float>(p, x * 32767.0f); return true;
    case 19: case 20: store<double>(p, double(x)); return true;
    default: return false;  // 14 and anything unknown
    }
}

}  // namespace

oruDitherSamples::oruDitherSamples(int32_t sourceCode, int32_t destinationCode)
    : m_sourceCode(sourceCode), m_destinationCode(destinationCode) {}

oruDitherSamples::~oruDitherSamples() = default;

int32_t oruDitherSamples::bytesPerSample(int32_t code)
{
    static const int32_t bytes[21] = {0, 1, 1, 2, 2, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 8, 8};
    return code >= 1 && code <= 20 ? bytes[code] : 0;
}

void oruDitherSamples::resetErrorFeedback()
{
    std::fill(std::begin(g_channelError), std::end(g_channelError), 0.0f);
}

float oruDitherSamples::errorFeedback(int32_t channel)
{
    return channel >= 0 && channel < kMaxChannels ? g_channelError[channel] : 0.0f;
}

bool oruDitherSamples::convert(const void* source, void* destination, int32_t frames, int32_t channels)
{
    const int32_t srcBytes = bytesPerSample(m_sourceCode);
    const int32_t dstBytes = bytesPerSample(m_destinationCode);
    if (srcBytes == 0 || dstBytes == 0 || frames < 0 || channels < 1 || channels > kMaxChannels)
        return false;
    if (frames == 0) return true;
    if (!source || !destination) return false;

    const uint8_t* src = static_cast<const uint8_t*>(source);
    uint8_t* dst = static_cast<uint8_t*>(destination);
    if (m_sourceCode == m_destinationCode) {
        if (src != dst) std::memmove(dst, src, size_t(frames) * size_t(channels) * size_t(srcBytes));
        return true;
    }

    // Work areas for one block; a block holds as many whole frames as fit in 256
    // samples, so any channel count up to kMaxChannels stays inside them.
    alignas(8) uint8_t sourceArea[kBlockSamples * kWidestSample];
    float floatArea[kBlockSamples];
    const int32_t blockFrames = kBlockSamples / channels;

    for (int32_t done = 0; done < frames;) {
        const int32_t n = std::min(blockFrames, frames - done);
        const int32_t samples = n * channels;
        if (m_sourceCode == 13) {
            std::memcpy(floatArea, src, size_t(samples) * 4);
        } else {
            std::memcpy(sourceArea, src, size_t(samples) * size_t(srcBytes));
            if (m_sourceCode % 2 == 0) reverseEach(sourceArea, samples, srcBytes);
            for (int32_t i = 0; i < samples; ++i)
                floatArea[i] = toFloat(m_sourceCode, sourceArea + i * srcBytes);
        }

        if (m_destinationCode == 13) {
            std::memcpy(dst, floatArea, size_t(samples) * 4);
        } else {
            for (int32_t c = 0; c < channels; ++c) {
                float& e = g_channelError[c];
                for (int32_t f = 0; f < n; ++f) {
                    uint8_t* out = dst + (f * channels + c) * dstBytes;
                    if (!fromFloat(m_destinationCode, floatArea[f * channels + c], out, e)) return false;
                    if (m_destinationCode % 2 == 0) reverseEach(out, 1, dstBytes);
                }
            }
        }
        src += size_t(samples) * size_t(srcBytes);
        dst += size_t(samples) * size_t(dstBytes);
        done += n;
    }
    return true;
}
