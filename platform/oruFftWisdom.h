#pragma once
// Measured FFT plans and the per-user cache that keeps them between starts.
//
// FFTW's planner is not thread-safe, so all planning in this program is serialised by one lock
// (oruFftPlannerLock), and measuring one length holds it for 0.1–1 s (far longer on a busy
// machine). No load may wait for that. The decision: FFTReal objects never plan for themselves
// but share one pair of plans per precision and length (FFTW runs a plan on any arrays of the
// planning alignment, from several threads at once). The planner thread started by
// oruFftPlannerStart loads the cache and makes the shared plans of every length the system
// uses (measured ones from the cache's wisdom, estimated ones for the rest: 1–15 ms a length),
// and only then measures the lengths the wisdom lacks, one at a time. Each measured length
// replaces the estimated pair for the FFTReal objects made after it; those made before keep
// running the estimated one, which therefore stays. A load takes the planner lock only when
// its length has no plans yet (before the thread has prepared it, or a length outside that
// set), for one estimated plan, and before each length it prepares or measures the thread
// gives the lock to every object waiting for it (a mutex would let the thread take it straight
// back). So no load of the system's lengths ever waits for a measure, and one that comes before
// the thread has prepared its length waits at most for one estimated plan; only a length
// outside that set can wait for the measure of one length in progress. Estimating all of them
// on the starting thread instead would cost a plug-in scan 70 ms per call of the entry point;
// the lengths a load needs cost it 2–15 ms each where the thread has not made them yet. Plans
// the measuring replaced are never destroyed (they are few, and objects still run them), and
// no object destroys a plan, so FFTReal's destructor takes no lock either. The measuring
// uses FFTW_MEASURE, not FFTW_PATIENT (several times longer for a few percent), and no time
// limit (it runs where nothing waits for it). The cache is written after each length measured,
// so that a process that ends first keeps what it measured.
//
// The cache is $XDG_CACHE_HOME/ostrana/fftw-wisdom (~/.cache/ostrana/… without it): a
// header naming this format and the FFTW version, then the single- and double-precision
// wisdom. It is written atomically (a temporary file in the same folder, every write
// checked, flushed to disk, renamed over); a missing file is normal, an empty, truncated,
// corrupt or foreign one is ignored with one log line.
//
// Threads: any thread but the audio thread; every function takes the FFTW planner lock
// (oruFftPlannerLock), which FFTReal's constructor takes too for a length without plans.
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

// Starts the planner thread once per process (later calls do nothing): cache in, the shared
// plans of the lengths 128 … 32768 of both precisions made, the lengths 128 … 16384 measured
// where missing (each replacing its estimated plans), the cache written after each. The
// cache's place is read from the environment by this call; the thread itself reads no
// environment variable, so a GUI toolkit starting up meanwhile may write them.
void oruFftPlannerStart();

// Waits until the planner thread (if started) has finished; for tools and tests.
void oruFftPlannerWait();

// Calls `hook` on the planner thread, with the planner lock held, just before each length it
// prepares plans for (`measuring` false) or measures (true); null: none. For tests, which
// make it block to hold the planner busy.
void oruFftSetPlannerHook(void (*hook)(bool measuring, int sampleBytes, long length));

// How many FFTReal constructions wait for the planner lock right now; for tests.
int oruFftObjectsWaitingForPlans();
