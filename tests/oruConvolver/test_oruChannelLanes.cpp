// The channel lanes' flush: each lane of a pair comes out as that value flushed on its own,
// whatever the other lane holds, and a single lane as the value flushed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "oruChannelLanes.h"
#include "oruPrecision.h"

namespace {

template <typename P>
class ChannelLanesFlush : public ::testing::Test {
public:
    using T = typename P::Sample;
    // Normal values, the smallest normal one, values that flush (denormals, and in double
    // the lowest normal exponent as well), both zeros, the infinities and a NaN.
    static std::vector<T> values()
    {
        using L = std::numeric_limits<T>;
        return {T(1),           T(-0.5),         L::min(),      -L::min(),      T(2) * L::min(), L::denorm_min(),
                -L::denorm_min(), L::min() / T(2), T(0),          T(-0.0),        L::infinity(),   -L::infinity(),
                L::quiet_NaN()};
    }
    static bool sameBits(T a, T b) { return std::memcmp(&a, &b, sizeof a) == 0; }
};
TYPED_TEST_SUITE(ChannelLanesFlush, oruPrecisions);

TYPED_TEST(ChannelLanesFlush, EachLaneIsFlushedAsOnItsOwn)
{
    using T = typename TestFixture::T;
    using Pair = oruChannelLanes<T, 2>;
    using Single = oruChannelLanes<T, 1>;
    const std::vector<T> values = this->values();
    for (T a : values) {
        ASSERT_TRUE(this->sameBits(Single::flush(a), oruFlushDenormal(a))) << a;
        for (T b : values) {
            typename Pair::V v = {};
            v[0] = a;
            v[1] = b;
            const typename Pair::V out = Pair::flush(v);
            EXPECT_TRUE(this->sameBits(out[0], oruFlushDenormal(a))) << "lane 0 of (" << a << ", " << b << ")";
            EXPECT_TRUE(this->sameBits(out[1], oruFlushDenormal(b))) << "lane 1 of (" << a << ", " << b << ")";
        }
    }
}

}  // namespace
