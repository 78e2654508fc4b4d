#pragma once
// Reading an impulse-response file for the two convolvers: the reverb's FFT convolver and
// the cabinet's impulse reader. A RIFF/WAVE file (or the program's encoded form) of one or
// two channels is read through orummFileHandling into interleaved single-precision samples.
//
// Only regular files are opened, so a name that points at a FIFO or a device never blocks
// the caller (which holds the chain lock). The reader shows no box of its own: the caller
// reports a failure once. Samples that are not finite numbers are read as 0, so one bad
// sample cannot turn a whole impulse into NaN.
//
// Threads: the loading thread, off the audio path (allocates, opens files, logs).
#include <cstdint>
#include <memory>
#include <type_traits>

class wxString;  // only declared: what a module includes pulls no wx header (the build checks it)

enum class oruImpulseReadStatus {
    Loaded,       // samples, frames, channels and rate are set
    NotOpened,    // missing, not a regular file, unreadable, or not a RIFF file
    BadChannels,  // the channel count is neither 1 nor 2; nothing was read
    NoSamples,    // the sample read gave no buffer (no frames, no "data", short, bad format)
};

struct oruImpulseFile {
    std::unique_ptr<float[]> samples;  // frames × channels values, interleaved
    int32_t frames = 0;                // frames read, at most the cap given
    int32_t channels = 0;              // 1 or 2 once loaded
    float sampleRateHz = 0.0f;         // the file's rate
};

// True for an existing regular file (symbolic links followed): the only kind an impulse is
// read from.
bool oruIsRegularFile(const wxString& path);

// Reads at most `maxFrames` frames of the file at `path` into `file`.
oruImpulseReadStatus oruReadImpulseFile(const wxString& path, int32_t maxFrames, oruImpulseFile& file);

// The samples of a loaded file in the engine's type: the float engine takes the reader's
// buffer itself, the double engine a widened copy (the reader's buffer is released).
template <typename T>
std::unique_ptr<T[]> oruTakeImpulseSamples(oruImpulseFile& file)
{
    if constexpr (std::is_same_v<T, float>) {
        return std::move(file.samples);
    } else {
        const int64_t count = int64_t(file.frames) * file.channels;
        std::unique_ptr<T[]> widened(new T[std::size_t(count > 0 ? count : 1)]);
        for (int64_t i = 0; i < count; ++i) widened[i] = static_cast<T>(file.samples[i]);
        file.samples.reset();
        return widened;
    }
}

// Checked before an impulse of `length` samples is converted from `fileRate` to `targetRate`
// Hz: true when the ratio is a positive finite number and the converted length stays within
// 8 × `readCap` samples (the largest growth an impulse may get), so a tiny file rate against
// a high target can never size a giant buffer or overflow a count. Logs a refusal.
bool oruImpulseConversionAllowed(int length, float fileRate, float targetRate, int32_t readCap);
