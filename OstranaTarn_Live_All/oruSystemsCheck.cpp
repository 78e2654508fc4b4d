/*
 * Probes how floating point behaves on this machine and times a conversion loop. Two runs shrink a
 * value by repeated multiplication, log its bits and stop once the exponent field is low enough;
 * the third measures a floor-and-rebuild loop. Volatile variables force real stores, and the runs
 * share no state.
 */
#include "oruSystemsCheck.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <wx/time.h>

#include "oruLog.h"

namespace {

// Kept process-wide so the compiler cannot drop the loop.
volatile float g_errorSum = 0.0f;
volatile int g_lastInteger = 0;
volatile float g_lastFraction = 0.0f;

}  // namespace

int oruSystemsCheckFloatRun()
{
    volatile float x = 1.0f;  // stored each round, as the machine produces it
    for (int i = 0; i < 100; ++i) {
        x = x * 0.09f;
        // One read of the volatile, so the bits, the log and both tests see the same value.
        const float value = x;
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        ORU_LOG(ORU_LOG_STATUS, "32 bit Denormal test, float: %.020g, uint word: 0x%08x.", double(value), bits);
        if (value == 0.0f) ORU_LOG(ORU_LOG_STATUS, "Reached zero after %d iterations.", i);
        // Zero passes too, so flushing does not change the round: 0.09^37 is about 2.0e-39, below
        // 2^-126, giving 36.
        if ((bits & 0x7F800000u) == 0) {
            ORU_LOG(ORU_LOG_STATUS, "Reached 32 bit denormal after %d iteration.", i);
            return i;
        }
    }
    return -1;
}

int oruSystemsCheckDoubleRun()
{
    const double factor = double(0.09f);
    volatile double x = 1.0;
    for (int i = 0; i < 500; ++i) {
        x = x * factor;
        const double value = x;
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        const uint32_t low = uint32_t(bits), high = uint32_t(bits >> 32);
        ORU_LOG(ORU_LOG_STATUS, "64 bit Denormal test, double: %.020g, uint word: 0x%08x 0x%08x.", value, low, high);
        if (value == 0.0) ORU_LOG(ORU_LOG_STATUS, "Reached zero after %d iterations.", i);
        // The mask omits the lowest exponent bit, so 0.09^294, about 3.5e-308, ends the run at
        // round 293.
        if ((high & 0x7FE00000u) == 0) {
            ORU_LOG(ORU_LOG_STATUS, "Reached 64 bit denormal after %d iteration.", i);
            return i;
        }
    }
    return -1;
}

long oruSystemsCheckTiming(float& errorSum)
{
    static float table[1024];
    for (int i = 0; i < 1024; ++i) {
        const float v = float(std::rand() % 1000) * 0.057f;
        table[i] = (i % 2 == 0) ? v : 0.0f - v;
    }
    // Taken after the table is filled, so rand() is not timed.
    const wxLongLong start = wxGetLocalTimeMillis();
    g_errorSum = 0.0f;
    for (int round = 0; round < 10240; ++round) {
        for (const float d : table) {
            int g = int(d);
            // The cast truncates toward zero; this makes it a floor: -5.7 gives -5, then -6,
            // fraction 0.3.
            if (d < 0.0f) g -= 1;
            g_lastInteger = g;
            const float c = float(g);
            g_lastFraction = d - c;
            g_errorSum = g_errorSum + std::fabs((c + (d - c)) - d);
        }
    }
    errorSum = g_errorSum;
    return long((wxGetLocalTimeMillis() - start).GetValue());
}
