#pragma once
// First-in-first-out sample queue of the FFT convolver: an input FIFO gathers samples until
// a half-block is complete, an output FIFO receives the overlap-added blocks. The queued
// samples lie at indices 0 … count−1 of the storage, oldest first, and the convolver works on
// them in place, so that layout is part of the contract.
//
// Threads: owned by one convolver, used by whichever thread its owner serialises it on.
// write() allocates only when the storage would overflow (and then adds 1024 samples of
// slack); fillWithZeros() allocates only when the storage is smaller than asked for;
// every other operation is allocation-free.
#include <algorithm>
#include <cstring>

#include "orucSampleBuffer.h"

template <typename T>
class oruFifo {
public:
    static constexpr int kGrowthSlack = 1024;  // samples added beyond the need when growing

    oruFifo() = default;
    virtual ~oruFifo() = default;

    oruFifo(const oruFifo&) = delete;
    oruFifo& operator=(const oruFifo&) = delete;

    // Makes the FIFO hold exactly n zeros (n < 0 is taken as 0). Storage that already holds
    // n samples is reused, so re-priming a FIFO on the audio thread does not allocate.
    void fillWithZeros(int n)
    {
        if (n < 0) n = 0;
        if (m_storage.capacity() < n || m_storage.samples() == nullptr)
            m_storage.allocate(n);
        else
            zeroStorage();
        m_count = n;
    }

    // Ensures room for `samples` without reallocating later; keeps the queued samples.
    void reserve(int samples) { m_storage.grow(samples); }

    // Appends n samples from `source`, or n zeros when `source` is null.
    void write(const T* source, int n)
    {
        if (n <= 0) return;
        if (m_count + n > m_storage.capacity()) m_storage.grow(m_count + n + kGrowthSlack);
        T* dst = m_storage.samples() + m_count;
        if (source)
            std::memmove(dst, source, sizeof(T) * static_cast<std::size_t>(n));
        else
            std::fill(dst, dst + n, T(0));
        m_count += n;
    }

    // Takes the n oldest samples into `destination` (drops them when it is null) and moves the
    // rest to the front. Does nothing at all when fewer than n samples are queued.
    bool read(T* destination, int n)
    {
        if (n < 0 || m_count < n) return false;
        T* s = m_storage.samples();
        if (n == 0) return true;
        if (destination) std::memcpy(destination, s, sizeof(T) * static_cast<std::size_t>(n));
        std::memmove(s, s + n, sizeof(T) * static_cast<std::size_t>(m_count - n));
        m_count -= n;
        return true;
    }

    // Zeroes the whole storage; the count stays, so the queued samples become zeros.
    void zeroStorage()
    {
        if (m_storage.samples())
            std::fill(m_storage.samples(), m_storage.samples() + m_storage.capacity(), T(0));
    }

    T* samples() const { return m_storage.samples(); }  // oldest queued sample, 32-byte aligned
    int count() const { return m_count; }                // queued samples
    int capacity() const { return m_storage.capacity(); }

private:
    orucSampleBuffer<T> m_storage;  // queued samples at 0 … m_count−1, spare room after
    int m_count = 0;                // queued samples
};
