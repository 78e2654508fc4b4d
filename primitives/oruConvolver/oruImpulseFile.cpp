/*
 * Loads an impulse file into interleaved floats and guards the size of a later rate conversion. A
 * read goes through the file type check, the reader and the channel check before samples are
 * fetched, cleaned and moved into the result. Each failure returns early with its own status.
 */
#include "oruImpulseFile.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include <sys/stat.h>

#include <wx/string.h>

#include "oruLog.h"
#include "oruResample.h"
#include "orummFileHandling.h"

namespace {

// Sets every value that is not a finite number (exponent field all ones) to 0. Files almost
// never hold one: each run of values is first only tested, in a loop that runs as vector code,
// and written only when it holds one.
void zeroNonFinite(float* samples, int64_t count)
{
    constexpr int64_t kRun = 1024;
    constexpr uint32_t kExponent = 0x7F800000u;
    for (int64_t first = 0; first < count; first += kRun) {
        const int64_t end = std::min(count, first + kRun);
        uint32_t found = 0;
        // Works on the bits without an early exit. A NaN 0x7FC00000 masks to 0x7F800000 and
        // matches; 1.0f, 0x3F800000, does not.
        for (int64_t i = first; i < end; ++i) found |= ((std::bit_cast<uint32_t>(samples[i]) & kExponent) == kExponent);
        if (!found) continue;
        for (int64_t i = first; i < end; ++i)
            if (!std::isfinite(samples[i])) samples[i] = 0.0f;
    }
}

}  // namespace

bool oruIsRegularFile(const wxString& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.fn_str(), &info) == 0 && S_ISREG(info.st_mode);
}

oruImpulseReadStatus oruReadImpulseFile(const wxString& path, int32_t maxFrames, oruImpulseFile& file)
{
    // Cleared first, so a failed read leaves an empty result rather than the previous impulse.
    file = oruImpulseFile{};
    // Must come before the reader is constructed, as opening a FIFO could block.
    if (!oruIsRegularFile(path)) {
        ORU_LOG(ORU_LOG_ERROR, "Could not open file %s", static_cast<const char*>(path.utf8_str()));
        return oruImpulseReadStatus::NotOpened;
    }
    orummFileHandling reader(path, ORUMM_KIND_RIFF, false, false);
    if (!reader.isValid()) return oruImpulseReadStatus::NotOpened;
    const int32_t channels = reader.getChannels();
    if (channels != 1 && channels != 2) return oruImpulseReadStatus::BadChannels;
    const int32_t rate = reader.getSampleRate();

    int32_t frames = 0;
    std::unique_ptr<float[]> samples = reader.readSamples(maxFrames, frames, ORUMM_CHUNK_DATA);
    if (!samples || frames <= 0) return oruImpulseReadStatus::NoSamples;

    // Widened before multiplying, so frames × channels cannot overflow 32 bits.
    zeroNonFinite(samples.get(), int64_t(frames) * channels);
    file.samples = std::move(samples);
    file.frames = frames;
    file.channels = channels;
    file.sampleRateHz = static_cast<float>(rate);
    return oruImpulseReadStatus::Loaded;
}

bool oruImpulseConversionAllowed(int length, float fileRate, float targetRate, int32_t readCap)
{
    int64_t converted = length;
    // `converted` counts only if convertedLength succeeds, hence the order. The limit is computed
    // in 64 bits: a readCap of 300,000,000 gives 2,400,000,000, too large for int32_t.
    if (oruResample<float, 0>(fileRate, targetRate).convertedLength(length, converted) &&
        converted <= int64_t(8) * readCap)
        return true;
    ORU_LOG(ORU_LOG_ERROR, "Impulse of %d samples at %g Hz cannot be converted to %g Hz", length,
            static_cast<double>(fileRate), static_cast<double>(targetRate));
    return false;
}
