#pragma once
// Table-driven static curves. orucLutTransferFunction is the curve y = f(x) a nonlinear
// primitive describes (tube stage, transformer, compressor curve, speaker distortion, diode,
// phaser); orucAutoLut samples it into K rows of N points over [xmin, xmax) and reads it back by
// linear interpolation, continuing the first and last segment's line beyond both ends.
//
// Range, step and end slopes are shared by all rows and describe the row built or scaled last.
// Row storage is 32-byte aligned.
//
// Threads: no locks. A first build and clear allocate or free, a rebuild, scale and inverse
// scan; they run under the owner's exclusion; lookup is O(1), allocation-free and meant for the audio thread.
// Instantiated for N x K = 4096x2, 2048x1, 8192x1, 1024x1, 128x1 and both precisions.
#include <bit>
#include <cstdint>
#include <type_traits>

#include "orucSampleBuffer.h"

template <typename T, int n>
class orucLutTransferFunction {
public:
    virtual T transferFunction(T x) = 0;

protected:
    // Curves are destroyed through their own type, never through this base.
    ~orucLutTransferFunction() = default;
};

template <int N, int K, typename T, int n>
class orucAutoLut {
    static_assert(N >= 2 && K >= 1);

public:
    // A build stops calling the curve once a value exceeds this and continues the row linearly.
    static constexpr double kSaturation = 190000.0;
    // 1.5 * 2^mantissa bits: a sum with it keeps an integer in the low mantissa bits.
    static constexpr T kRound = sizeof(T) == 4 ? T(12582912.0) : T(6755399441055744.0);
    using Bits = std::conditional_t<sizeof(T) == 4, int32_t, int64_t>;
    static_assert(sizeof(T) == sizeof(Bits));

    orucAutoLut() = default;
    virtual ~orucAutoLut() { clear(); }
    orucAutoLut(const orucAutoLut&) = delete;
    orucAutoLut& operator=(const orucAutoLut&) = delete;

    // Samples `curve` at N points from xmin in steps of (xmax - xmin) / N into `row`
    // (allocates the first time; a rebuild of a row reuses its storage). With normalise the
    // row is scaled so that its last entry is 10.
    // Returns the new upper slope.
    T build(T xmin, T xmax, orucLutTransferFunction<T, n>& curve, bool normalise, int row);

    // A build spread over several calls, for a table that is rebuilt while another plays:
    // beginBuild starts it on a row that already has its storage (it allocates nothing and
    // answers false for a row that has none), continueBuild samples the next `points` points
    // and answers true once all N are, after which the row holds what build (without
    // normalising) would have made. Range, step and slopes change at beginBuild; nothing else
    // may build into this table until the build is complete, and nothing reads the row
    // meanwhile (it holds the new entries up to the progress and the old ones after).
    struct BuildProgress {
        T x = T(0);              // next sample point
        int next = N;            // next index; N: complete
        bool saturated = false;  // the curve passed kSaturation: the row continues linearly
    };
    bool beginBuild(T xmin, T xmax, int row, BuildProgress& progress);
    bool continueBuild(orucLutTransferFunction<T, n>& curve, int points, int row, BuildProgress& progress);

    // Audio thread: interpolated value at x; linear continuation outside the table,
    // NaN for a NaN x. The row must be built.
    T lookup(T x, int row) const { return lookupAt(coordinate(x), row); }

    // Table coordinate of x: 0 at xmin, N - 1 at the last point.
    T coordinate(T x) const { return (x - m_xmin) * m_invStep; }

    // The segment of a coordinate p in [0, N - 1) and the fraction into it, on one value (V = T,
    // I = int) or on the lanes of a vector (I its integer lanes); lookupAt and every lane form of
    // it take the segment here. Their latency sits on the feedback paths of the tube stages.
    // Single precision truncates p in the vector unit (floor, as p >= 0) and converts the index
    // back: two conversions, fewer cycles than a rounding sum. Double precision keeps the index
    // without a float-integer round trip, as its lanes' conversions are no vector step without
    // AVX-512: adding kRound rounds p - 0.5 (exact here) to the nearest integer, which lands in
    // the low mantissa bits. That is floor(p) except at a whole odd p, where the segment below is
    // taken with frac = 1: the same value. Needs IEEE round-to-nearest and no value-changing
    // optimisation (no -ffast-math).
    template <typename V, typename I>
    __attribute__((always_inline)) static void segment(V p, I& index, V& frac)
    {
        if constexpr (std::is_same_v<V, float>) {
            typedef float Values __attribute__((vector_size(16)));
            typedef int32_t Words __attribute__((vector_size(16)));
            const Words k = __builtin_convertvector(Values{p}, Words);
            index = k[0];
            frac = p - __builtin_convertvector(k, Values)[0];
        } else if constexpr (sizeof(T) == 4) {
            index = __builtin_convertvector(p, I);
            frac = p - __builtin_convertvector(index, V);
        } else if constexpr (std::is_same_v<V, T>) {
            const T r = (p - T(0.5)) + kRound;
            index = int(std::bit_cast<Bits>(r) - std::bit_cast<Bits>(kRound));
            frac = p - (r - kRound);
        } else {
            const V r = (p - T(0.5)) + kRound;
            index = (I)r - (I)(V{} + kRound);
            frac = p - (r - kRound);
        }
    }

    // Audio thread: interpolated value at table coordinate p. The coordinate is tested as a
    // real number before it becomes an index, so NaN, infinities and huge values never index
    // outside the row.
    T lookupAt(T p, int row) const
    {
        const T* e = m_rowData[row];
        if (p >= T(0) && p < T(N - 1)) {
            int i;
            T frac;
            segment(p, i, frac);
            const size_t at = unsigned(i);  // 0 or more here: no sign extension
            return (T(1) - frac) * e[at] + frac * e[at + 1];
        }
        if (p < T(0))
            return p * m_lowerSlope + e[0];
        if (p >= T(N - 1))
            return (p - T(N - 1)) * m_upperSlope + e[N - 1];
        return p;  // NaN
    }

    // The x at which `row` first reaches y (grid point moved down by the excess in table
    // units), or 0 with *found false when the row does not rise end to end or never reaches y.
    T inverse(T y, int row, bool* found) const;

    // Multiplies the row by factor (unless exactly 1), refreshes both end slopes from it and
    // returns the upper slope.
    T scale(int row, T factor);

    // Releases every row; range, step and slopes keep their values.
    void clear();

    // Becomes a copy of `other` (rows, range, step and slopes), instead of building the same
    // curve again; allocates only for a row that has no storage of its own yet.
    void copyFrom(const orucAutoLut& other);

    T* rowData(int row) const { return m_rowData[row]; }     // samples as lookup reads them
    T* ownRow(int row) const { return m_rows[row].samples(); } // the row's own storage

    orucSampleBuffer<T> m_rows[K];      // storage of each row
    T* m_rowData[K] = {};               // first sample each row is read from; null until built
    T m_upperSlope = T(0);              // row[N-1] - row[N-2] of the row built or scaled last
    T m_lowerSlope = T(0);              // row[1] - row[0] of that row
    T m_step = T(0);                    // (xmax - xmin) / N
    T m_invStep = T(0);                 // 1 / step
    T m_xmin = T(0);                    // first sample point
    T m_xmax = T(0);                    // end of the range (not sampled)

private:
    void refreshSlopes(const T* e)
    {
        m_upperSlope = e[N - 1] - e[N - 2];
        m_lowerSlope = e[1] - e[0];
    }
};

#define ORUC_AUTOLUT_SIZES(X, T, n) \
    X(4096, 2, T, n) X(2048, 1, T, n) X(8192, 1, T, n) X(1024, 1, T, n) X(128, 1, T, n)
#define ORUC_AUTOLUT_EXTERN(N, K, T, n) extern template class orucAutoLut<N, K, T, n>;
ORUC_AUTOLUT_SIZES(ORUC_AUTOLUT_EXTERN, float, 0)
ORUC_AUTOLUT_SIZES(ORUC_AUTOLUT_EXTERN, double, 1)
#undef ORUC_AUTOLUT_EXTERN
