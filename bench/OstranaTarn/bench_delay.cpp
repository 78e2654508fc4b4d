// Cost of delay2 against its own parts measured alone in the same run: per channel and sample
// two line steps, two echo stages and six biquads (the low-pass and high-pass of the direct
// tap, tap 1 and the feedback tap). The float engine at 48 kHz and the double engine at 4 x
// 48 kHz, stereo blocks of 64 and 512. BM_Delay2Block compares one block right after a
// preparation, and one right after a mono block (the echo stages restart), with a steady
// block; its "bytes" counter is the storage the module holds (lines and echo stages).
#include <algorithm>

#include "delay.h"
#include "oruModuleBench.h"

namespace {

template <typename T, int n>
class Delay2Parts : public delay2<T, n> {
public:
    using delay2<T, n>::delay2;
    // The per-sample work the algorithm counts, each part over the whole block of a channel.
    void runParts(orucSampleBuffer<T> buffers[2], int count, int channels)
    {
        for (int c = 0; c < channels; ++c) {
            T* s = buffers[c].samples();
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < count; ++i) s[i] = this->m_lines[j + 4 * c].process(s[i]);
            for (int k = 0; k < 2; ++k)
                for (int i = 0; i < count; ++i) s[i] = this->m_echo[k].process(s[i], c);
            for (int m = 0; m < 3; ++m) {
                for (int i = 0; i < count; ++i) s[i] = this->m_firstFilter[m].processSample(s[i], c);
                for (int i = 0; i < count; ++i) s[i] = this->m_secondFilter[m].processSample(s[i], c);
            }
        }
    }
    double storageBytes() const
    {
        double bytes = 0;
        for (const auto& line : this->m_lines)
            bytes += line.m_buffer ? double(std::max(line.m_length, 4)) * sizeof(T) : 0.0;
        for (const auto& echo : this->m_echo)
            for (const auto& buffer : echo.m_buffers) bytes += double(buffer.capacity()) * sizeof(T);
        return bytes;
    }
};

void caseArgs(benchmark::internal::Benchmark* b) { oruBenchCaseArgs(b, 3); }

}  // namespace

BENCHMARK(oruBenchRunSteady<Delay2Parts<float, 0>, float, 0, false>)->Name("BM_Delay2<float, 0>")->Apply(oruBenchBlockArgs);
BENCHMARK(oruBenchRunSteady<Delay2Parts<float, 0>, float, 0, true>)->Name("BM_Delay2Parts<float, 0>")->Apply(oruBenchBlockArgs);
BENCHMARK(oruBenchRunSteady<Delay2Parts<double, 1>, double, 1, false>)->Name("BM_Delay2<double, 1>")->Apply(oruBenchBlockArgs);
BENCHMARK(oruBenchRunSteady<Delay2Parts<double, 1>, double, 1, true>)->Name("BM_Delay2Parts<double, 1>")->Apply(oruBenchBlockArgs);
BENCHMARK(oruBenchRunBlockCase<Delay2Parts<float, 0>, float, 0>)->Name("BM_Delay2Block<float, 0>")->Apply(caseArgs);
BENCHMARK(oruBenchRunBlockCase<Delay2Parts<double, 1>, double, 1>)->Name("BM_Delay2Block<double, 1>")->Apply(caseArgs);
