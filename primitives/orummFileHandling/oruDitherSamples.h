#pragma once
// Interleaved sample-format conversion through 32-bit float.
//
// Format codes 1..20: odd codes store multi-byte samples little-endian, the even code
// after each is the same format byte-reversed (big-endian); 1 and 2 are two different
// one-byte formats.
//   1 unsigned 8-bit (midpoint 127)    2 signed 8-bit
//   3/4 16-bit (scale 32767, output limited to +-32766)
//   5/6 20-bit, 7/8 22-bit, 9/10 24-bit: all in 3 bytes, scale 2147418112 on the sample
//        shifted into the top three bytes of a 32-bit word
//   11/12 32-bit integer (scale 2147418112)
//   13/14 32-bit float                 15/16 float on a 24-bit integer scale (x * 2^-23)
//   17/18 float on a 16-bit integer scale (x / 32767)
//   19/20 64-bit float
// Outputs of the three- and four-byte integer formats are limited to +-0.99 of full
// scale. Conversions to 8- and 16-bit carry each channel's truncation error to the
// channel's next frame (error feedback).
//
// A conversion allocates nothing and takes no lock: it works through two work areas
// on the stack. Conversions to float keep no shared state and may run on any thread;
// the error feedback of 8- and 16-bit outputs is one process-wide set of accumulators,
// so those conversions are made from one thread at a time.
#include <cstddef>
#include <cstdint>

class oruDitherSamples {
public:
    // Most channels a conversion takes: the number of error accumulators.
    static constexpr int32_t kMaxChannels = 24;

    oruDitherSamples(int32_t sourceCode, int32_t destinationCode);
    virtual ~oruDitherSamples();

    // Converts frames x channels interleaved samples from `source` into `destination`,
    // which holds frames x channels samples of the destination format. False for a code
    // outside 1..20, a destination without a rule from float (14), a negative frame count
    // or a channel count outside 1..kMaxChannels. Zero frames: true, nothing written.
    bool convert(const void* source, void* destination, int32_t frames, int32_t channels);

    // Bytes of one sample of a code, 0 for a code outside 1..20.
    static int32_t bytesPerSample(int32_t code);

    // Sets every channel's carried error to zero (tests and fresh exports).
    static void resetErrorFeedback();
    // The error carried to the next frame of a channel (0 for a channel out of range).
    static float errorFeedback(int32_t channel);

private:
    int32_t m_sourceCode;       // format of the bytes read
    int32_t m_destinationCode;  // format of the bytes written
};
