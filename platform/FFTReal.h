#pragma once
// Real-valued FFT of power-of-two length, in the packed layout the convolution engine,
// the tuner and the measurement tools share. For a length N and bins
// X(k) = sum over n of x[n]·e^(−j2πkn/N):
//   f[k]       = Re X(k)     for k = 0 … N/2 (index 0 holds DC, index N/2 Nyquist)
//   f[N/2 + k] = −Im X(k)    for k = 1 … N/2 − 1
// Neither direction scales: forward followed by inverse returns the input times N.
//
// Method: the transforms run on FFTW3's real-to-complex and complex-to-real plans through its
// new-array execute functions, on the object's own aligned buffers. The plans themselves are
// shared by every object of a precision and length and never destroyed: the first object (or
// the planner thread of oruFftWisdom.h, ahead of the loads) makes them, measured where the wisdom holds the length
// and estimated otherwise, and once the planner thread has measured a length the objects made
// after that run the measured ones (see oruFftWisdom.h). A vectorised repacking pass goes to and
// from the layout above (AVX2 where the processor has it). A plain radix-2 real FFT of our own
// measured four to six times slower at every length from 256 to 16384; the layer costs 5–13 % more instructions than the bare FFTW plans at 256 … 65536
// (bench/oruConvolver/callgrind_fft.sh). FFTW's half-complex r2r plans (whose output is the
// packed layout but for the order and sign of the imaginary half) and its split-output r2c
// plans (real parts straight into place) measured two to four times slower than the r2c plan
// plus the repacking, for want of vectorised kernels, so neither is used.
//
// Threads: construction and destruction allocate; only the first construction of a length
// that has no plans yet takes the process-wide planner lock (the FFTW planner is not
// reentrant), and never for the lengths the planner thread has prepared. forward() and inverse()
// never allocate, lock or throw; one object is used by one thread at a time, different objects
// by any threads at once (FFTW runs one plan on different arrays from several threads at once).
// The exception is forward() with a Workspace: threads that each hold a Workspace of the object
// may transform through it at the same time, alongside one thread using the plain forward().
// Every thread then runs the same plan, so the spectra are the same to the bit whichever
// thread makes them.
#include <cstddef>

template <typename T>
class FFTReal {
public:
    // `length`: a power of two from 4 on (the system uses 128 … 16384). Throws
    // std::invalid_argument for any other length and std::bad_alloc when memory runs out.
    explicit FFTReal(long length);
    ~FFTReal();

    FFTReal(const FFTReal&) = delete;
    FFTReal& operator=(const FFTReal&) = delete;

    long get_length() const { return m_length; }

    // Unscaled forward transform of `length` samples `x` into the packed spectrum `f`.
    // `x` is left untouched; `f` must not overlap `x`.
    void forward(const T* x, T* f);

    // Unscaled inverse transform of the packed spectrum `f` into `length` samples `x`.
    // `f` is left untouched; `x` must not overlap `f`.
    void inverse(const T* f, T* x);

    // Work arrays of one thread that transforms through an object other threads use as well
    // (see Threads above), sized for `fft`'s length. Allocates (throws std::bad_alloc when
    // memory runs out). Holds no reference to `fft`: it may outlive it, and serves any object
    // of the same length.
    class Workspace {
    public:
        explicit Workspace(const FFTReal& fft);
        ~Workspace();
        Workspace(const Workspace&) = delete;
        Workspace& operator=(const Workspace&) = delete;

    private:
        friend class FFTReal;
        T* m_time = nullptr;        // staging for an input whose alignment differs from the plan's
        void* m_spectrum = nullptr; // N/2 + 1 bins of the unpacked spectrum
    };

    // forward(x, f) with the work arrays of `work` instead of the object's own: the result is
    // identical. Never allocates, locks or throws.
    void forward(const T* x, T* f, Workspace& work) const;

    // The same two transforms under the call names code written for FFTReal expects.
    void do_fft(T* f, const T* x) { forward(x, f); }
    void do_ifft(const T* f, T* x) { inverse(f, x); }

    // Measures the plans of `length` into FFTW's wisdom unless it holds them already, and makes
    // them the shared plans of objects made from now on; true when it measured. Takes 0.1–1 s
    // holding the planner lock: only the planner thread of oruFftWisdom.h calls it. False for
    // an unusable length.
    static bool measurePlans(long length);

    // True when this object runs measured plans (false: estimated ones).
    bool measured() const;

    // Makes the shared plans of `length` unless they exist (measured from the wisdom, or
    // estimated: a brief hold of the planner lock, taken after every object waiting for it), so
    // that no object of that length needs the lock. The planner thread of oruFftWisdom.h calls
    // it. Does nothing for an unusable length.
    static void preparePlans(long length);

    // Divides `length` samples by the length: turns inverse(forward(x)) back into x.
    void rescale(T* x) const;

private:
    struct Plans;
    long m_length = 0;          // transform length N
    Plans* m_plans = nullptr;   // the shared FFTW plans and the object's aligned work buffers
};
