#pragma once
// Synthetic impulse responses for the program's default cabinets and reverb, made from fixed
// seeds by our own pseudo-random generator: the same bytes on every run.
//
// Cabinet (mono): a magnitude response drawn on a fine frequency grid (a fourth-order
// high-pass with a cabinet resonance, a presence bump, an eighth-order low-pass and a few
// shallow notches, plus a little seeded ripple), turned into its minimum-phase impulse through
// the folded real cepstrum (Oppenheim & Schafer, "Discrete-Time Signal Processing", ch. 13),
// then, when it rings longer, shaped by an exponential window whose rate is chosen so that
// the response has fallen by 60 dB at `decayMs`.
//
// Reverb (stereo): a silent pre-delay, sparse early reflections of random sign, then noise
// decorrelated between the channels (separate generator streams) in three fourth-order bands
// (below 500 Hz, 500 Hz to 4 kHz, above 4 kHz) of independent noise that decay
// exponentially with their own reverberation times, the highest band fastest.
//
// Units: Hz, ms, seconds, dB (20·log10). Samples are full scale ±1.
#include <cstdint>
#include <string>
#include <vector>

// splitmix64: small, fast, and fully specified, so every platform draws the same numbers.
class irRandom {
public:
    explicit irRandom(uint64_t seed) : m_state(seed) {}
    uint64_t next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [-1, 1).
    double uniform() { return double(next() >> 11) * 0x1p-52 - 1.0; }

private:
    uint64_t m_state;
};

struct irCabinetShape {
    uint64_t seed;
    double rateHz = 48000;
    double lengthMs = 50;      // length of the file
    double decayMs = 47;       // where the response has fallen by 60 dB at the latest
    double highPassHz = 95;    // fourth-order Butterworth corner
    double resonanceHz = 115;  // cabinet resonance (closed back)
    double resonanceDb = 2.5;
    double presenceHz = 3000;
    double presenceDb = 5;
    double lowPassHz = 5600;   // eighth-order Butterworth corner
    double notchHz[3] = {1250, 1900, 4300};
    double notchDb = -4;
};

struct irReverbShape {
    uint64_t seed;
    double rateHz = 48000;
    double lengthS = 2.0;
    double preDelayMs = 10;
    int reflections = 9;        // early reflections per channel, 10 … 80 ms
    double tailStartMs = 30;    // the noise fades in from here …
    double tailFullMs = 60;     // … to full level here
    double lowT60 = 2.0;        // reverberation time below 500 Hz, seconds
    double midT60 = 1.6;
    double highT60 = 0.7;       // above 4 kHz
};

// Mono cabinet impulse, peak 0.9.
std::vector<float> irMakeCabinet(const irCabinetShape& shape);
// Interleaved stereo reverb impulse, peak 0.9.
std::vector<float> irMakeReverb(const irReverbShape& shape);

// A plain 24-bit PCM WAV (samples rounded to the nearest step of 2^-23, clamped).
bool irWriteWav24(const std::string& path, const std::vector<float>& interleaved, int channels, int rateHz);
// The program's encoded form: 32-bit float samples, enciphered.
bool irWriteEncoded(const std::string& path, const std::vector<float>& interleaved, int channels, int rateHz);
