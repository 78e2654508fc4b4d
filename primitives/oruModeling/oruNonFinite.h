#pragma once
// Zeroing signal state that went non-finite: one NaN or infinity left in a filter's memory, a
// delay line or a follower would come out again in every following sample. Any thread that owns
// the state (the audio thread under the chain lock, or the control side while no block runs);
// allocates nothing.
#include <algorithm>
#include <cmath>
#include <cstddef>

// Zeroes all `count` values when one of them is NaN or infinite; answers whether it did.
template <typename T>
bool oruClearNonFinite(T* values, size_t count)
{
    if (!values) return false;
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) {
            std::fill(values, values + count, T(0));
            return true;
        }
    return false;
}

// The same for an array of fixed size.
template <typename T, size_t N>
bool oruClearNonFinite(T (&values)[N])
{
    return oruClearNonFinite(&values[0], N);
}
