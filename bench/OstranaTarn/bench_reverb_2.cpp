// Cost of reverb_2 against its parts measured alone in the same run: per channel and sample
// the pre-delay step, one orucReverbchannel::process and four biquad steps (three character
// filters and the damping). The float engine at 48 kHz and the double engine at 4 x 48 kHz,
// stereo blocks of 64 and 512. BM_Reverb2Block compares one block right after a preparation
// with a steady block; its "bytes" counter is the storage the module holds (pre-delay lines,
// taps and modulation stages).
#include <algorithm>

#include "oruModuleBench.h"
#include "reverb_2.h"

namespace {

template <typename T, int n>
class Reverb2Parts : public reverb_2<T, n> {
public:
    using reverb_2<T, n>::reverb_2;
    void runParts(orucSampleBuffer<T> buffers[2], int count, int channels)
    {
        for (int c = 0; c < channels; ++c) {
            T* s = buffers[c].samples();
            for (int i = 0; i < count; ++i) s[i] = this->m_preDelay[c].process(s[i]);
            for (int i = 0; i < count; ++i) s[i] = this->m_channels[c].process(s[i]);
            for (auto& filter : this->m_character)
                for (int i = 0; i < count; ++i) s[i] = filter.processSample(s[i], c);
            for (int i = 0; i < count; ++i) s[i] = this->m_damping.processSample(s[i], c);
        }
    }
    double storageBytes() const
    {
        double bytes = 0;
        for (const auto& line : this->m_preDelay)
            bytes += line.m_buffer ? double(std::max(line.m_length, 4)) * sizeof(T) : 0.0;
        for (const auto& channel : this->m_channels) {
            // A comb on the channel's shared line keeps its output history alone.
            for (const auto& tap : channel.m_combs) bytes += (tap->m_input ? 2.0 : 1.0) * tap->m_size * sizeof(T);
            bytes += double(channel.m_combLineSize) * sizeof(T);
            for (const auto& tap : channel.m_allpasses) bytes += 2.0 * tap->m_size * sizeof(T);
            for (const auto& buffer : channel.m_modulator.m_buffers) bytes += double(buffer.capacity()) * sizeof(T);
        }
        return bytes;
    }
};

void caseArgs(benchmark::internal::Benchmark* b) { oruBenchCaseArgs(b, 2); }

}  // namespace

BENCHMARK(oruBenchRunSteady<Reverb2Parts<float, 0>, float, 0, false>)->Name("BM_Reverb2<float, 0>")->Apply(oruBenchBlockArgs);
BENCHMARK(oruBenchRunSteady<Reverb2Parts<float, 0>, float, 0, true>)->Name("BM_Reverb2Parts<float, 0>")->Apply(oruBenchBlockArgs);
BENCHMARK(oruBenchRunSteady<Reverb2Parts<double, 1>, double, 1, false>)->Name("BM_Reverb2<double, 1>")->Apply(oruBenchBlockArgs);
BENCHMARK(oruBenchRunSteady<Reverb2Parts<double, 1>, double, 1, true>)->Name("BM_Reverb2Parts<double, 1>")->Apply(oruBenchBlockArgs);
BENCHMARK(oruBenchRunBlockCase<Reverb2Parts<float, 0>, float, 0>)->Name("BM_Reverb2Block<float, 0>")->Apply(caseArgs);
BENCHMARK(oruBenchRunBlockCase<Reverb2Parts<double, 1>, double, 1>)->Name("BM_Reverb2Block<double, 1>")->Apply(caseArgs);
