#include "oruImpulseFile.h"

#include <cmath>

#include <sys/stat.h>

#include "oruLog.h"
#include "oruResample.h"
#include "orummFileHandling.h"

bool oruIsRegularFile(const wxString& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.fn_str(), &info) == 0 && S_ISREG(info.st_mode);
}

oruImpulseReadStatus oruReadImpulseFile(const wxString& path, int32_t maxFrames, oruImpulseFile& file)
{
    file = oruImpulseFile{};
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

    const int64_t count = int64_t(frames) * channels;
    for (int64_t i = 0; i < count; ++i)
        if (!std::isfinite(samples[i])) samples[i] = 0.0f;
    file.samples = std::move(samples);
    file.frames = frames;
    file.channels = channels;
    file.sampleRateHz = static_cast<float>(rate);
    return oruImpulseReadStatus::Loaded;
}

bool oruImpulseConversionAllowed(int length, float fileRate, float targetRate, int32_t readCap)
{
    int64_t converted = length;
    if (oruResample<float, 0>(fileRate, targetRate).convertedLength(length, converted) &&
        converted <= int64_t(8) * readCap)
        return true;
    ORU_LOG(ORU_LOG_ERROR, "Impulse of %d samples at %g Hz cannot be converted to %g Hz", length,
            static_cast<double>(fileRate), static_cast<double>(targetRate));
    return false;
}
