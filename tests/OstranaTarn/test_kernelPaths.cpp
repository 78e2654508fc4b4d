// The modules whose loops are built twice (as written for every x86-64 and for AVX2, picked by
// the processor) give the same output bit for bit either way: two prepared modules, one run
// through the dispatched entry and one through the generic build, on random stereo blocks of
// every length 1..513 with -0 and denormal-sized samples among them. Both precisions. On a
// processor without AVX2 both sides take the generic build and the test still holds. The
// stereo loops give each channel what the mono loop gives it alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "convolver.h"
#include "delay.h"
#include "oruPrecision.h"
#include "oruTestEngine.h"
#include "orucSampleBuffer.h"
#include "oruTempDir.h"
#include "ped_screamer.h"
#include "reverb_2.h"
#include "wavTestSupport.h"

namespace {

// The cabinet with both speaker curves driven hard (loud samples leave their tables) and both
// shelves off 0 dB, so that every stage of its loop runs; silent blocks through process then
// finish the speaker tables the stresses sample aside.
template <typename T, int n>
void stressedCabinet(convolver<T, n>& m)
{
    m.setParameterFloat(oruCode(oruStockId::StressTypeA), 4.0f);
    m.setParameterFloat(oruCode(oruStockId::StressTypeB), 6.0f);
    m.setParameterFloat(oruCode(oruStockId::BassAdjust), 5.0f);
    m.setParameterFloat(oruCode(oruStockId::TrebleAdjust), -3.0f);
    orucSampleBuffer<T> silence[2];
    for (orucSampleBuffer<T>& buffer : silence) buffer.allocate(64);
    while (m.speaker().stressPending()) m.process(silence, 64, 2);
}

// A cabinet impulse long enough for the partitioned convolution (its head and two levels): a
// float WAV at `rateHz` of decaying pseudo-random taps, one channel (both channels alike:
// they share the head's taps and the partitions) or two different ones.
class CabinetImpulse {
public:
    CabinetImpulse(int channels, int rateHz) : m_path(m_dir.path() + "/cabinet.wav")
    {
        constexpr int kFrames = 1500;
        std::vector<float> taps(size_t(kFrames * channels));
        uint32_t s = 17u + uint32_t(channels);
        for (int i = 0; i < kFrames * channels; ++i) {
            s = s * 1664525u + 1013904223u;
            const float decay = 1.0f - float(i / channels) / float(kFrames);
            taps[size_t(i)] = decay * decay * (float(int32_t(s >> 8) - (1 << 23)) / float(1 << 23));
        }
        Bytes data(taps.size() * 4, '\0');
        std::memcpy(data.data(), taps.data(), data.size());
        writeBytes(m_path, riff(chunk("fmt ", fmtPayload(3, channels, rateHz, 32)) + chunk("data", data)));
    }
    // Loads the impulse by its full path (read now; the crossfade from no impulse follows in
    // the first blocks), then stresses the speaker and sets the shelves as stressedCabinet.
    template <typename T, int n>
    void load(convolver<T, n>& m) const
    {
        m.setParameterBool(oruCode(convolver<T, n>::kInBaseDirId), false);
        m.setParameterText(convolver<T, n>::kImpulseNameText, wxString::FromUTF8(m_path.c_str()));
        ASSERT_TRUE(m.reader() && m.reader()->isPartitioned()) << m_path;
        stressedCabinet(m);
    }

private:
    oruTempDir m_dir{"oruKernelPaths"};
    std::string m_path;
};

template <typename P>
class KernelPathsTest : public ::testing::Test {
protected:
    using T = typename P::Sample;
    static constexpr int n = P::n;

    KernelPathsTest() { engine.setStreamRate(48000.0f); }

    template <typename Module>
    std::unique_ptr<Module> prepared()
    {
        auto m = std::make_unique<Module>(&engine);
        m->resetChannelMode();
        m->prepare();
        return m;
    }

    // Feeds the same random stereo blocks to `dispatched(buffers, length)` and
    // `generic(buffers, length)` and expects the same bits out, block after block.
    template <typename Dispatched, typename Generic>
    void expectSameOutput(const char* what, Dispatched dispatched, Generic generic)
    {
        orucSampleBuffer<T> a[2], b[2];
        for (int c = 0; c < 2; ++c) {
            a[c].allocate(513);
            b[c].allocate(513);
        }
        uint32_t s = 52u;
        for (int length = 1; length <= 513; ++length) {
            for (int c = 0; c < 2; ++c) {
                for (int i = 0; i < length; ++i) {
                    s = s * 1664525u + 1013904223u;
                    T v = T(0.8) * T(int32_t(s >> 8) - (1 << 23)) / T(1 << 23);
                    if ((s >> 4) % 29 == 0) v = T(-0.0);
                    if ((s >> 4) % 31 == 1) v = std::numeric_limits<T>::denorm_min() * T(5);
                    a[c].samples()[i] = b[c].samples()[i] = v;
                }
            }
            dispatched(a, length);
            generic(b, length);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < length; ++i)
                    ASSERT_EQ(std::memcmp(&a[c].samples()[i], &b[c].samples()[i], sizeof(T)), 0)
                        << what << ": channel " << c << ", length " << length << ", sample " << i << ": "
                        << a[c].samples()[i] << " against " << b[c].samples()[i];
        }
    }

    // process against processGeneric on two modules of the type, stereo blocks and mono ones;
    // `setUp` (if any) sets both modules' parameters first.
    template <typename Module, typename SetUp = void (*)(Module&)>
    void expectModulePathsAgree(const char* what, SetUp setUp = [](Module&) {})
    {
        for (int channels : {2, 1}) {
            SCOPED_TRACE(channels);
            auto one = prepared<Module>();
            auto two = prepared<Module>();
            setUp(*one);
            setUp(*two);
            expectSameOutput(
                what, [&](orucSampleBuffer<T>* x, int length) { one->process(x, length, channels); },
                [&](orucSampleBuffer<T>* x, int length) { two->processGeneric(x, length, channels); });
        }
    }

    // A stereo block through one module gives, channel by channel, what two more modules of
    // the type give running that channel alone as their channel 0 (mono), bit for bit, on
    // random blocks of every length 1..513: the stereo loop is the mono one with a second lane.
    // `compared` channels are held (1: channel 0 only, for a module whose channel 1 differs
    // in stereo by design).
    template <typename Module, typename SetUp = void (*)(Module&)>
    void expectStereoEqualsMonoChannels(const char* what, int compared = 2, SetUp setUp = [](Module&) {})
    {
        auto stereo = prepared<Module>();
        auto left = prepared<Module>();
        auto right = prepared<Module>();
        for (Module* m : {stereo.get(), left.get(), right.get()}) setUp(*m);
        orucSampleBuffer<T> both[2], alone[2][2];
        for (int c = 0; c < 2; ++c) {
            both[c].allocate(513);
            for (auto& buffer : alone[c]) buffer.allocate(513);
        }
        uint32_t s = 91u;
        for (int length = 1; length <= 513; ++length) {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < length; ++i) {
                    s = s * 1664525u + 1013904223u;
                    T v = T(0.9) * T(int32_t(s >> 8) - (1 << 23)) / T(1 << 23);
                    if ((s >> 4) % 31 == 1) v = std::numeric_limits<T>::denorm_min() * T(5);
                    both[c].samples()[i] = alone[c][0].samples()[i] = v;
                }
            stereo->process(both, length, 2);
            left->process(alone[0], length, 1);
            right->process(alone[1], length, 1);
            for (int c = 0; c < compared; ++c)
                for (int i = 0; i < length; ++i)
                    ASSERT_EQ(std::memcmp(&both[c].samples()[i], &alone[c][0].samples()[i], sizeof(T)), 0)
                        << what << ": channel " << c << ", length " << length << ", sample " << i << ": "
                        << both[c].samples()[i] << " against " << alone[c][0].samples()[i];
        }
    }

    oruTestEngine<T, n> engine;
};
TYPED_TEST_SUITE(KernelPathsTest, oruPrecisions);

TYPED_TEST(KernelPathsTest, EffectLoopsAgreeOnBothBuilds)
{
    using T = typename TestFixture::T;
    constexpr int n = TestFixture::n;
    this->template expectModulePathsAgree<reverb_2<T, n>>("reverb_2");
    this->template expectModulePathsAgree<delay<T, n>>("delay");
    this->template expectModulePathsAgree<ped_screamer<T, n>>("ped_screamer");
    // The cabinet without an impulse file: its speaker stage and shelves (the convolution's
    // own builds are held against each other in the partitioned FIR's tests).
    this->template expectModulePathsAgree<convolver<T, n>>("convolver");
    this->template expectModulePathsAgree<convolver<T, n>>("convolver, stressed, shelves on", stressedCabinet<T, n>);
}

TYPED_TEST(KernelPathsTest, StereoModeGivesEachChannelItsMonoOutput)
{
    using T = typename TestFixture::T;
    constexpr int n = TestFixture::n;
    this->template expectStereoEqualsMonoChannels<ped_screamer<T, n>>("ped_screamer");
    // The delay's channel 1 runs its echo modulation ahead by the width in stereo.
    this->template expectStereoEqualsMonoChannels<delay<T, n>>("delay", 1);
    this->template expectStereoEqualsMonoChannels<convolver<T, n>>("convolver");
    this->template expectStereoEqualsMonoChannels<convolver<T, n>>("convolver, stressed, shelves on", 2,
                                                                   stressedCabinet<T, n>);
    // With an impulse: the stereo pair's convolution (both heads, then each level's work for
    // both channels) against each channel's alone, for channels that share the impulse, and for
    // two different ones (channel 0 only: a mono module convolves with the impulse's channel 0).
    const int rate = int(48000 * TypeParam::kRateFactor);
    for (const int channels : {1, 2}) {
        SCOPED_TRACE(channels == 1 ? "a one-channel impulse" : "a two-channel impulse");
        const CabinetImpulse impulse(channels, rate);
        this->template expectStereoEqualsMonoChannels<convolver<T, n>>(
            "convolver with an impulse", channels == 1 ? 2 : 1, [&impulse](convolver<T, n>& m) { impulse.load(m); });
    }
}

}  // namespace
