// Two faulty module types that the conformance suite must fail: one allocates in process, one
// lets NaN into a state that survives the next prepare. CTest runs their two cases and passes
// only when the suite reports them failed.
#include <vector>

#include "oruModuleConformance.h"
#include "oruModuleRegistry.h"
#include "oruTestModules.h"

namespace {

template <typename T, int n>
class AllocatingModule : public oruTestGainModule<T, n> {
public:
    using oruTestGainModule<T, n>::oruTestGainModule;
    const char* getTypeName() override { return "test_allocating"; }
    void process(orucSampleBuffer<T> buffers[2], int count, int channels) override
    {
        std::vector<T> scratch(static_cast<size_t>(count));  // a fresh buffer every block
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < count; ++i) scratch[static_cast<size_t>(i)] = buffers[c].samples()[i];
        oruTestGainModule<T, n>::process(buffers, count, channels);
    }
};

template <typename T, int n>
class NaNKeepingModule : public oruTestGainModule<T, n> {
public:
    using oruTestGainModule<T, n>::oruTestGainModule;
    const char* getTypeName() override { return "test_nan_keeping"; }
    // A one-pole smoother whose state neither prepare resets nor anything cleans.
    void process(orucSampleBuffer<T> buffers[2], int count, int channels) override
    {
        for (int c = 0; c < channels; ++c) {
            T* samples = buffers[c].samples();
            for (int i = 0; i < count; ++i) samples[i] = m_state[c] = T(0.5) * m_state[c] + T(0.5) * samples[i];
        }
    }

private:
    T m_state[2] = {T(0), T(0)};
};

void test_allocating_register(std::vector<MODULE_CORE_INFO>& cores)
{
    REGISTER_CORE("test_allocating", AllocatingModule, 5);
}
void test_nan_keeping_register(std::vector<MODULE_CORE_INFO>& cores)
{
    REGISTER_CORE("test_nan_keeping", NaNKeepingModule, 5);
}

}  // namespace

ORU_MODULE_CONFORMANCE(Allocating, "test_allocating", test_allocating_register, 0.0);
ORU_MODULE_CONFORMANCE(NaNKeeping, "test_nan_keeping", test_nan_keeping_register, 0.0);
