#pragma once
// Measured FFT plans and the per-user cache that keeps them between starts.
//
// FFTReal plans from FFTW's wisdom when it holds its length (instantly, a measured plan)
// and otherwise estimates (instantly, a plan up to half slower at large lengths). Measuring
// takes 0.1–1 s per length, so it never runs where a caller waits: the planner thread
// started by oruFftPlannerStart loads the cache, measures the lengths the system uses that
// the cache lacks, and writes the cache back, so the next start (and every FFTReal made
// after the measuring) plans measured at once.
//
// The cache is $XDG_CACHE_HOME/ostrana/fftw-wisdom (~/.cache/ostrana/… without it): a
// header naming this format and the FFTW version, then the single- and double-precision
// wisdom. It is written atomically (a temporary file in the same folder, every write
// checked, flushed to disk, renamed over); a missing file is normal, an empty, truncated,
// corrupt or foreign one is ignored with one log line.
//
// Threads: any thread but the audio thread; every function takes the FFTW planner lock
// (oruFftPlannerLock), which FFTReal's constructor and destructor take too.
#include <mutex>
#include <string>

// The process-wide lock around FFTW's planner, which is not reentrant.
std::mutex& oruFftPlannerLock();

// Where the cache lives (see above); empty when neither variable gives a folder.
std::string oruFftWisdomPath();

// Where the module logs a cache it ignores; null restores the default (standard error).
void oruFftWisdomSetLog(void (*sink)(const char* line));

// Adds the cache's wisdom to FFTW's. True when it was read; false for a missing file
// (silently) and for an unusable one (logged once, FFTW's wisdom left as it was).
bool oruFftWisdomLoad(const std::string& path);

// Writes FFTW's current wisdom to `path` atomically, creating its folder. False (logged)
// when anything fails; the file then is as it was.
bool oruFftWisdomSave(const std::string& path);

// Measures the plans of one length in one precision (sizeof(float) or sizeof(double))
// unless the wisdom holds them already; true when it measured. Slow: never on the audio
// thread or under the chain lock.
bool oruFftMeasure(int sampleBytes, long length);

// Starts the planner thread once per process (later calls do nothing): cache in, the
// lengths 128 … 16384 of both precisions measured where missing, cache out. The cache's
// place is read from the environment by this call; the thread itself reads no environment
// variable, so a GUI toolkit starting up meanwhile may write them.
void oruFftPlannerStart();

// Waits until the planner thread (if started) has finished; for tools and tests.
void oruFftPlannerWait();
