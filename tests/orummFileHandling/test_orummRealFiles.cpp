// Files written by sox and by libsndfile read back sample-exact, and our float export
// reads back identical in both. The fixtures are generated here from known samples.
#include <gtest/gtest.h>

#include "orummFileHandling.h"
#include "wavTestSupport.h"

#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>

namespace {

struct Format {
    const char* name;
    const char* soxEncoding;  // sox -e
    int bits;                 // sox -b
    int sndfileSubtype;
    int bytes;
};

const Format kFormats[] = {
    {"u8", "unsigned-integer", 8, SF_FORMAT_PCM_U8, 1},
    {"s16", "signed-integer", 16, SF_FORMAT_PCM_16, 2},
    {"s24", "signed-integer", 24, SF_FORMAT_PCM_24, 3},
    {"s32", "signed-integer", 32, SF_FORMAT_PCM_32, 4},
    {"f32", "floating-point", 32, SF_FORMAT_FLOAT, 4},
    {"f64", "floating-point", 64, SF_FORMAT_DOUBLE, 8},
};

constexpr int kFrames = 300;  // crosses the converter's block boundaries
constexpr int kRate = 22050;

// Known samples as little-endian raw bytes, with the float each must read back as,
// computed here from the format's definition. Extremes come first. Float samples are
// multiples of 2^-20 inside (-1, 1), which sox carries through its 32-bit integers exactly.
void makeSamples(const Format& f, int channels, Bytes& raw, std::vector<double>& expected)
{
    std::mt19937 rng(1234u + unsigned(f.bits) * 7u + unsigned(channels));
    const int n = kFrames * channels;
    raw.clear();
    expected.clear();
    for (int i = 0; i < n; ++i) {
        if (f.bytes == 1) {
            const uint8_t u = i == 0 ? 0 : i == 1 ? 255 : i == 2 ? 127 : uint8_t(rng());
            raw += char(u);
            expected.push_back((double(u) - 127.0) / 128.0);
        } else if (f.bits == 16) {
            const int16_t s = i == 0 ? -32768 : i == 1 ? 32767 : i == 2 ? -1 : int16_t(rng());
            raw += le16(uint16_t(s));
            expected.push_back(double(s) / 32767.0);
        } else if (f.bits == 24) {
            const int32_t s = i == 0 ? -8388608 : i == 1 ? 8388607 : i == 2 ? -1 : int32_t(rng() % 16777216u) - 8388608;
            raw += le32(uint32_t(s)).substr(0, 3);
            expected.push_back(double(s) * 256.0 / 2147418112.0);
        } else if (f.soxEncoding[0] == 's') {
            const int32_t s = i == 0 ? INT32_MIN : i == 1 ? INT32_MAX : i == 2 ? -1 : int32_t(rng());
            raw += le32(uint32_t(s));
            expected.push_back(double(s) / 2147418112.0);
        } else {
            const double x = i == 0 ? -0.99951171875 : i == 1 ? 0.99951171875
                                                       : double(int32_t(rng() % 2000000u) - 1000000) / 1048576.0;
            if (f.bits == 32) {
                const float v = float(x);
                uint32_t u;
                std::memcpy(&u, &v, 4);
                raw += le32(u);
            } else {
                uint64_t u;
                std::memcpy(&u, &x, 8);
                raw += le64(u);
            }
            expected.push_back(x);
        }
    }
}

bool runSox(const std::string& args)
{
    const std::string cmd = std::string(OSTRANA_SOX) + " -D -V1 " + args;
    return std::system(cmd.c_str()) == 0;
}

bool writeWithSndfile(const std::string& path, int major, const Format& f, int channels, const Bytes& raw)
{
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = channels;
    info.format = major | f.sndfileSubtype;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    // A title makes libsndfile add a LIST chunk (odd length: pad byte) beside "fmt ".
    sf_set_string(file, SF_STR_TITLE, "odd");
    const sf_count_t n = sf_write_raw(file, raw.data(), sf_count_t(raw.size()));
    sf_close(file);
    return n == sf_count_t(raw.size());
}

// The samples as libsndfile reads them, unnormalised.
std::vector<double> readWithSndfile(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return {};
    sf_command(file, SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
    std::vector<double> samples(size_t(info.frames * info.channels));
    sf_readf_double(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

void expectSamples(const std::string& path, int32_t kind, int channels, const std::vector<double>& expected)
{
    orummFileHandling f(path, kind, false);
    ASSERT_TRUE(f.isValid());
    EXPECT_EQ(f.getChannels(), channels);
    EXPECT_EQ(f.getSampleRate(), kRate);
    ASSERT_EQ(f.getFrameCount(), kFrames);
    int32_t n = 0;
    auto s = f.readSamples(kFrames, n);
    ASSERT_TRUE(s);
    ASSERT_EQ(n, kFrames);
    for (size_t i = 0; i < expected.size(); ++i) {
        const float want = float(expected[i]);
        // Within one unit in the last place of the float: a sample off by one step of
        // its own format (8 to 24 bits) lies further away than that.
        const float ulp = std::nextafter(std::fabs(want), INFINITY) - std::fabs(want);
        ASSERT_LE(std::fabs(s[i] - want), ulp) << "sample " << i << " of " << path;
    }
}

// Rebuilds a RIFF file with its chunks reordered: every chunk but "fmt " and "data" first,
// then "fmt ", then an odd-sized chunk with its pad byte, then "data".
Bytes reorderRiff(const Bytes& file)
{
    Bytes fmt, data, others;
    for (size_t p = 12; p + 8 <= file.size();) {
        const Bytes id = file.substr(p, 4);
        const uint32_t size = uint8_t(file[p + 4]) | uint8_t(file[p + 5]) << 8 | uint8_t(file[p + 6]) << 16 |
                              uint32_t(uint8_t(file[p + 7])) << 24;
        const Bytes c = chunk(id, file.substr(p + 8, size));
        (id == "fmt " ? fmt : id == "data" ? data : others) += c;
        p += 8 + size + (size % 2);
    }
    return riff(chunk("LIST", "INFOICMT" + le32(3) + "ab\0") + others + fmt + chunk("junk", "xyz") + data);
}

}  // namespace

TEST(orummRealFiles, SoxAndLibsndfileFilesReadBackExactly)
{
    TempFolder dir;
    for (const Format& f : kFormats) {
        for (int channels : {1, 2}) {
            SCOPED_TRACE(testing::Message() << f.name << " x" << channels);
            Bytes raw;
            std::vector<double> expected;
            makeSamples(f, channels, raw, expected);
            const std::string rawPath = dir.file("in.raw");
            writeBytes(rawPath, raw);
            const std::string in = "-t raw -r " + std::to_string(kRate) + " -e " + f.soxEncoding + " -b " +
                                   std::to_string(f.bits) + " -c " + std::to_string(channels) + " -L " + rawPath;

            ASSERT_TRUE(runSox(in + " " + dir.file("sox.wav")));
            expectSamples(dir.file("sox.wav"), ORUMM_KIND_RIFF, channels, expected);
            ASSERT_TRUE(runSox(in + " " + dir.file("sox.w64")));
            if (f.bits == 64) {
                // sox 14.4 stores 64-bit float Wave64 samples unscaled (x 2^31); what the
                // file holds is then what libsndfile reads from it.
                expectSamples(dir.file("sox.w64"), ORUMM_KIND_WAVE64, channels, readWithSndfile(dir.file("sox.w64")));
            } else {
                expectSamples(dir.file("sox.w64"), ORUMM_KIND_WAVE64, channels, expected);
            }

            ASSERT_TRUE(writeWithSndfile(dir.file("sf.wav"), SF_FORMAT_WAV, f, channels, raw));
            expectSamples(dir.file("sf.wav"), ORUMM_KIND_RIFF, channels, expected);
            ASSERT_TRUE(writeWithSndfile(dir.file("sf.w64"), SF_FORMAT_W64, f, channels, raw));
            expectSamples(dir.file("sf.w64"), ORUMM_KIND_WAVE64, channels, expected);

            // The same sox file with a LIST chunk before "fmt " and an odd chunk before "data".
            writeBytes(dir.file("moved.wav"), reorderRiff(readBytes(dir.file("sox.wav"))));
            expectSamples(dir.file("moved.wav"), ORUMM_KIND_RIFF, channels, expected);
        }
    }
}

TEST(orummRealFiles, MoreThanTwoChannelsReadWhole)
{
    // sox writes these as extensible files; the converter holds up to 24 channels.
    TempFolder dir;
    for (int channels : {3, 6, 24}) {
        SCOPED_TRACE(channels);
        Bytes raw;
        std::vector<double> expected;
        makeSamples(kFormats[1], channels, raw, expected);
        writeBytes(dir.file("in.raw"), raw);
        ASSERT_TRUE(runSox("-t raw -r " + std::to_string(kRate) + " -e signed-integer -b 16 -c " +
                           std::to_string(channels) + " -L " + dir.file("in.raw") + " " + dir.file("many.wav")));
        expectSamples(dir.file("many.wav"), ORUMM_KIND_RIFF, channels, expected);
    }
}

TEST(orummRealFiles, FloatExportReadsBackIdenticalInSoxAndLibsndfile)
{
    TempFolder dir;
    for (int32_t kind : {ORUMM_KIND_RIFF, ORUMM_KIND_WAVE64}) {
        for (int channels : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " x" << channels);
            std::vector<float> samples(size_t(kFrames * channels));
            for (size_t i = 0; i < samples.size(); ++i)  // multiples of 2^-15: exact through sox
                samples[i] = float(int(i * 7919 % 65535) - 32767) / 32768.0f;
            const std::string path = dir.file(kind == ORUMM_KIND_RIFF ? "out.wav" : "out.w64");
            {
                orummFileHandling w(path, kind, true);
                ASSERT_TRUE(w.writeFloatData(samples.data(), kFrames, channels, 44100));
            }
            SF_INFO info{};
            SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
            ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
            EXPECT_EQ(info.channels, channels);
            EXPECT_EQ(info.samplerate, 44100);
            EXPECT_EQ(info.frames, kFrames);
            EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
            std::vector<float> back(samples.size());
            EXPECT_EQ(sf_readf_float(sf, back.data(), kFrames), kFrames);
            sf_close(sf);
            EXPECT_EQ(back, samples);

            const std::string rawOut = dir.file("back.raw");
            ASSERT_TRUE(runSox(path + " -t raw -e floating-point -b 32 -L " + rawOut));
            const Bytes bytes = readBytes(rawOut);
            ASSERT_EQ(bytes.size(), samples.size() * 4);
            EXPECT_EQ(std::memcmp(bytes.data(), samples.data(), bytes.size()), 0);
        }
    }
}
