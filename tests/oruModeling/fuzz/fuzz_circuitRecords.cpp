// libFuzzer target: the three stored records of the amplifier circuit primitives (signal
// input/output, diode gate, tone stack) straight from arbitrary bytes through setup, then the
// rest of the input as knob values and samples (NaN, infinities and denormals included) through
// both precisions. Built under ASan and UBSan with float-cast-overflow: a row index or any other
// integer taken from an out-of-range float is a finding.
//
// Input: [rate selector][244 signal I/O][48 diode gate][148 tone stack][3 knob floats][samples]
// (missing bytes read as zero).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "orucDiodeGate.h"
#include "orucPresence.h"
#include "orucSignalIO.h"
#include "orucSignalSplit.h"
#include "orucTonestack.h"

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    void read(void* out, size_t length)
    {
        std::memset(out, 0, length);
        const size_t n = at < size ? std::min(length, size - at) : 0;
        if (n)
            std::memcpy(out, data + at, n);
        at += length;
    }
    float nextFloat()
    {
        float v;
        read(&v, sizeof v);
        return v;
    }
    bool done() const { return at >= size; }
};

// Whatever a record holds, the knobs are clamped before the laws: every designed part is finite.
template <typename T, int n>
void checkTonestack(const orucTonestack<T, n>& stack)
{
    require(stack.sectionCount >= 0 && stack.sectionCount <= 4);
    for (int k = 0; k < stack.sectionCount; ++k) {
        const orucTonestackSectionParams& p = stack.params[k];
        for (float v : {p.r1.raw(), p.c1.raw(), p.r2.raw(), p.c2.raw(), p.gain.raw()})
            require(std::isfinite(v));
        require(std::isfinite(stack.sections[k].highPass.m_frequencyHz));
        require(std::isfinite(stack.sections[k].lowPass.m_frequencyHz));
    }
}

template <typename T, int n>
void exercise(const uint8_t* data, size_t size)
{
    static constexpr float kRates[4] = {44100.0f, 48000.0f, 96000.0f, 192000.0f};
    Reader in{data, size};
    uint8_t selector;
    in.read(&selector, 1);
    const float rate = kRates[selector & 3];
    orucSignalIOSettings ioRecord;
    orucDiodeGateSettings gateRecord;
    orucTonestackSettings stackRecord;
    in.read(&ioRecord, sizeof ioRecord);
    in.read(&gateRecord, sizeof gateRecord);
    in.read(&stackRecord, sizeof stackRecord);

    orucSignalIO<T, n> io;
    orucDiodeGate<T, n> gate;
    orucTonestack<T, n> stack;
    orucSignalSplit<T, n> split;
    orucPresence<T, n> presence;
    io.setup(rate, ioRecord);
    gate.setup(rate, gateRecord);
    stack.setup(T(rate), stackRecord);
    checkTonestack(stack);

    const float knob = in.nextFloat();
    stack.setTreble(knob);
    stack.setBass(in.nextFloat());
    stack.setMid(knob);
    checkTonestack(stack);
    const float position = in.nextFloat();
    split.setup(T(rate), T(1e6), T(270e-12), T(position), T(0), (selector & 4) != 0, 0);
    presence.m_sampleRate = T(rate);
    presence.setPresence(knob);
    presence.setResonance(position);

    volatile T sink = T(0);
    for (int i = 0; !in.done() && i < 4096; ++i) {
        const int c = i & 1;
        const T x = T(in.nextFloat());
        T y = io.processInput(x, c);
        y = gate.processSample(y, y, c);
        require(orucDiodeGate<T, n>::rowFor(gate.m_envelope[c]) >= 0);
        y = stack.processSample(y, c);
        y = split.processSample(y, c) + presence.processSample(y, c);
        sink = sink + io.processOutput(y, c);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    exercise<float, 0>(data, size);
    exercise<double, 1>(data, size);
    return 0;
}
