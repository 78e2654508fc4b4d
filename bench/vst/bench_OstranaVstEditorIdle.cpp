// The audio thread's longest block while the editor opens, idles for 10 s and closes, against
// the same run's longest block with no editor: the shipped plug-in (OstranaVst.so with its real,
// skinned editor), the instance made on this program's main thread, the editor driven from a
// GUI thread of its own (wx starts there, as in a host whose editor thread is not the one that
// made the instance), and an audio thread that calls processReplacing with 256-frame blocks paced
// at 48 kHz. Needs a display. Prints both longest blocks, their 99.9th percentiles, the ratio of
// the longest blocks, and whether any block with the editor open came out silent.
//   bench_OstranaVstEditorIdle [IDLE_SECONDS [gtk2]]   (10 by default)
// With `gtk2` the program starts GTK 2 before it loads the plug-in, as Ardour's GUI does: the
// plug-in's code then runs in a link-map namespace of its own.
//
// OSTRANA_VST_SO in the environment names another build of the plug-in to load (a copy kept
// for a before/after run of the same bench, or one that a rebuild must not replace meanwhile).
//
// The editor under a host's traffic:
//   bench_OstranaVstEditorIdle traffic [SECONDS [double]]   (60 by default; the float engine)
// The audio thread runs blocks of random sizes (1 to 256 frames) and sets one parameter each
// block; a host thread sets parameters, changes programs and loads chunks every few ms; the GUI
// thread keeps the editor open and calls effEditIdle every 20 ms. The programs are the factory
// bank's. Prints idles per second, the longest idle, the process's RSS and the allocator's reading
// (what allocations hold, what it keeps free without handing back) every 5 s, then the
// totals: the RSS before the editor opens, at the first 5 s report (the editor's pictures and
// panels made) and at the end; the longest idle of all and the longest after the first (the
// first paints the whole editor), and how many idles took longer than 20 ms; the GUI thread's
// processor time per idle after the first (median, 99th percentile, most, and how many idles
// took more than 3 ms of it: on a loaded core an idle that does more than a time slice's work
// waits for other threads' turns in the middle); and the lowest and
// highest RSS read at the idles of the first minute after the 5 s report and of the last minute
// (in a run shorter than two minutes and 5 s, two stretches of half of what follows the 5 s),
// with the change of each from the first to the last, and the same for the readings' medians
// and 90th percentiles (a single load's peak moves the highest reading alone). With
// OSTRANA_BENCH_SETTLE_MS in the environment the editor goes on idling that long after the
// traffic has stopped (to look at the window it leaves). Every idle longer than 20 ms is printed
// as it happens with the GUI thread's processor time in it, its voluntary and involuntary
// context switches, and how long the memory hand-back's worker ran meanwhile; the totals count
// them. Below it: the time the hypervisor took from the processors the process may run on,
// and the process's threads that ran 0.5 ms or more meanwhile, with their time on a core and
// their wait for one (the bench's threads are named bench-gui, bench-audio and bench-host).
// With OSTRANA_BENCH_DUMP_DIR in the environment the process's memory maps (smaps) and the
// allocator's arenas (malloc_info) are written there at 120 s and at the end.
//   bench_OstranaVstEditorIdle automation [SECONDS [double]]
// The same without program changes and chunk loads: a parameter automated every block (and by
// the host thread), the editor idling.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

#include "oruVst2Host.h"
#include "oruVst2HostWindow.h"
#include "oruVstInstallDir.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFrames = 256;
constexpr double kRate = 48000.0;

struct Phase {
    std::vector<double> blockMs;  // wall time of every processReplacing call
    int silentBlocks = 0;         // blocks whose output was all zeros although the input was not
};

// Runs the audio thread until `stop`, appending to whichever phase `current` points to.
void audioThread(AEffect* effect, std::atomic<Phase*>& current, std::atomic<bool>& stop)
{
    std::vector<float> in[2], out[2];
    for (int c = 0; c < 2; ++c) {
        in[c].resize(kFrames);
        out[c].resize(kFrames);
    }
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    const auto period = std::chrono::duration<double>(kFrames / kRate);
    Clock::time_point next = Clock::now();
    long frame = 0;
    while (!stop.load()) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kFrames; ++i)
                in[c][i] = 0.25f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * static_cast<double>(frame + i) / kRate));
        frame += kFrames;
        const Clock::time_point start = Clock::now();
        effect->processReplacing(effect, inputs, outputs, kFrames);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (Phase* phase = current.load()) {
            phase->blockMs.push_back(ms);
            bool silent = true;
            for (int i = 0; i < kFrames && silent; ++i)
                silent = out[0][i] == 0.0f && out[1][i] == 0.0f;
            phase->silentBlocks += silent ? 1 : 0;
        }
        next += std::chrono::duration_cast<Clock::duration>(period);
        std::this_thread::sleep_until(next);
    }
}

const char* pluginPath()
{
    const char* path = getenv("OSTRANA_VST_SO");
    return path != nullptr && *path != '\0' ? path : OSTRANA_VST_SO;
}

double longest(const Phase& phase)
{
    return phase.blockMs.empty() ? 0.0 : *std::max_element(phase.blockMs.begin(), phase.blockMs.end());
}

double percentile(Phase phase, double p)
{
    if (phase.blockMs.empty())
        return 0.0;
    std::sort(phase.blockMs.begin(), phase.blockMs.end());
    return phase.blockMs[static_cast<size_t>(p * static_cast<double>(phase.blockMs.size() - 1))];
}

// The process's resident set, MB (read without allocating: the traffic bench reads it at every
// idle).
double residentMb()
{
    char text[128] = {};
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0.0;
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    long pages = 0;
    long resident = 0;
    if (got <= 0 || sscanf(text, "%ld %ld", &pages, &resident) != 2)
        return 0.0;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The lowest and highest of the RSS readings taken over a stretch of the run, and the readings
// themselves when they are kept (`keep`, room for as many made ahead).
struct RssRange {
    double low = 0.0;
    double high = 0.0;
    bool any = false;
    std::vector<double> readings;
    size_t keep = 0;
    void add(double mb)
    {
        low = any ? std::min(low, mb) : mb;
        high = any ? std::max(high, mb) : mb;
        any = true;
        if (readings.size() < keep) readings.push_back(mb);
    }
    // The reading that the share `p` (0 to 1) of the kept readings does not pass.
    double quantile(double p) const
    {
        if (readings.empty()) return 0.0;
        std::vector<double> sorted = readings;
        std::sort(sorted.begin(), sorted.end());
        return sorted[static_cast<size_t>(p * static_cast<double>(sorted.size() - 1))];
    }
};

// The allocator's reading, MB: what the process's allocations hold (small blocks and mapped
// ones), and what the allocator keeps free in its heaps without handing it back.
struct HeapReading {
    double usedMb;
    double freeMb;
};

HeapReading heapReading()
{
    const struct mallinfo2 info = mallinfo2();
    constexpr double kMb = 1024.0 * 1024.0;
    return {static_cast<double>(info.uordblks + info.hblkhd) / kMb, static_cast<double>(info.fordblks) / kMb};
}

// The calling thread's processor time, ms.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The calling thread's context switches so far: voluntary (it waited: a lock, the display
// server, a sleep) and involuntary (the scheduler gave its core to another thread).
struct Switches {
    long voluntary;
    long involuntary;
};

Switches threadSwitches()
{
    struct rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return {usage.ru_nvcsw, usage.ru_nivcsw};
}

// One of the process's threads at a moment: its id, name and processor time so far (ns), from
// its schedstat, and how long it has waited on a run queue for a core (ns).
struct ThreadTime {
    long tid;
    char name[20];
    long long runNs;
    long long waitNs;
};

// Every thread of the process now, into `into` (reused from call to call).
void threadTimes(std::vector<ThreadTime>& into)
{
    into.clear();
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ThreadTime t{atol(entry.path().filename().c_str()), {}, -1, -1};
        char text[96] = {};
        const std::string base = entry.path().string();
        int fd = open((base + "/schedstat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ssize_t got = read(fd, text, sizeof text - 1);
        close(fd);
        if (got <= 0 || sscanf(text, "%lld %lld", &t.runNs, &t.waitNs) != 2) continue;
        fd = open((base + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            got = read(fd, t.name, sizeof t.name - 1);
            close(fd);
            if (got > 0 && t.name[got - 1] == '\n') t.name[got - 1] = '\0';
        }
        into.push_back(t);
    }
}

// How long the thread named `name` ran between the snapshots `before` and `after`, ms (0 when it
// is not in both: the memory hand-back's worker names itself).
double namedThreadRanMs(const std::vector<ThreadTime>& before, const std::vector<ThreadTime>& after, const char* name)
{
    for (const ThreadTime& now : after)
        for (const ThreadTime& then : before)
            if (then.tid == now.tid && strcmp(now.name, name) == 0 && now.runNs >= then.runNs)
                return static_cast<double>(now.runNs - then.runNs) / 1e6;
    return 0.0;
}

// The time the hypervisor gave this machine's processors `cpus` (a mask of up to 64) to others,
// ms so far, from /proc/stat's steal column.
double stolenMs(unsigned long long cpus)
{
    std::FILE* stat = std::fopen("/proc/stat", "rb");
    if (stat == nullptr) return 0.0;
    char line[256];
    double ms = 0.0;
    const double tick = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    while (std::fgets(line, sizeof line, stat) != nullptr) {
        int cpu = -1;
        unsigned long long v[8] = {};
        if (sscanf(line, "cpu%d %llu %llu %llu %llu %llu %llu %llu %llu", &cpu, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                   &v[7]) == 9 &&
            cpu >= 0 && cpu < 64 && (cpus >> cpu & 1ull) != 0)
            ms += static_cast<double>(v[7]) * tick;
    }
    std::fclose(stat);
    return ms;
}

// The processors this process may run on, as a mask of up to 64.
unsigned long long allowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return ~0ull;
    unsigned long long mask = 0;
    for (int cpu = 0; cpu < 64; ++cpu)
        if (CPU_ISSET(cpu, &set)) mask |= 1ull << cpu;
    return mask;
}

// Copies a /proc file of this process into `to` (OSTRANA_BENCH_DUMP_DIR's memory maps).
void copyProcFile(const char* from, const std::string& to)
{
    const int in = open(from, O_RDONLY | O_CLOEXEC);
    std::FILE* out = std::fopen(to.c_str(), "wb");
    char buffer[8192];
    for (ssize_t got = in >= 0 && out != nullptr ? read(in, buffer, sizeof buffer) : 0; got > 0; got = read(in, buffer, sizeof buffer))
        std::fwrite(buffer, 1, static_cast<size_t>(got), out);
    if (in >= 0) close(in);
    if (out != nullptr) std::fclose(out);
}

// With OSTRANA_BENCH_DUMP_DIR set: the process's memory maps and the allocator's arenas, at `at`.
void dumpMemory(const char* at)
{
    const char* dir = getenv("OSTRANA_BENCH_DUMP_DIR");
    if (dir == nullptr || *dir == '\0') return;
    copyProcFile("/proc/self/smaps", std::string(dir) + "/smaps-" + at);
    if (std::FILE* out = std::fopen((std::string(dir) + "/malloc-" + at + ".xml").c_str(), "wb")) {
        malloc_info(0, out);
        std::fclose(out);
    }
}

int traffic(int seconds, bool doubleEngine, bool loads)
{
    const std::string& dir = oruVstUseFreshInstallDir();
    // The factory bank with its impulses: the programs the host changes to have panels.
    namespace fs = std::filesystem;
    const std::string build = OSTRANA_BUILD_ROOT;
    fs::create_directory_symlink(build + "/impulses", dir + "/impulses");
    fs::create_directory_symlink(build + "/reverbs", dir + "/reverbs");
    fs::create_directories(dir + "/factory");
    fs::copy_file(OSTRANA_FACTORY_BANK, dir + "/factory/factory.bank");
    if (std::FILE* options = std::fopen((dir + "/options.ini").c_str(), "wb")) {
        std::fprintf(options, "[options]\r\nqualitymode = %s\r\n", doubleEngine ? "true" : "false");
        std::fclose(options);
    }
    std::string error;
    auto module = oruVst2Module::load(pluginPath(), error);
    if (!module) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    oruVst2Instance::Settings settings;
    settings.sampleRate = static_cast<float>(kRate);
    settings.blockSize = kFrames;
    oruVst2Instance host(settings);
    if (!host.start(module->entry())) {
        fprintf(stderr, "no effect\n");
        return 1;
    }
    AEffect* effect = host.effect();
    const int32_t params = std::max(1, effect->numParams);
    const std::vector<uint8_t> chunk = host.getChunk(true);
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread audio([&] {
        std::vector<float> in[2], out[2];
        for (int c = 0; c < 2; ++c) {
            in[c].assign(kFrames, 0.1f);
            out[c].assign(kFrames, 0.0f);
        }
        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        std::minstd_rand random(7);
        pthread_setname_np(pthread_self(), "bench-audio");
        Clock::time_point next = Clock::now();
        for (long b = 0; !stop.load(); ++b) {
            const int frames = 1 + static_cast<int>(random() % kFrames);
            effect->setParameter(effect, static_cast<int32_t>(b % params), static_cast<float>(b % 100) / 99.0f);
            effect->processReplacing(effect, inputs, outputs, frames);
            blocks.fetch_add(1);
            next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(frames / kRate));
            std::this_thread::sleep_until(next);
        }
    });
    std::atomic<long> hostCalls{0};
    std::thread control([&] {
        pthread_setname_np(pthread_self(), "bench-host");
        for (long i = 0; !stop.load(); ++i) {
            host.setParameter(static_cast<int32_t>(i % params), static_cast<float>(i % 50) / 49.0f);
            if (loads && i % 4 == 1) host.dispatch(effSetProgram, 0, i % 8);
            if (loads && i % 4 == 3 && !chunk.empty()) host.setChunk(chunk.data(), static_cast<intptr_t>(chunk.size()), true);
            hostCalls.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    const double rssBefore = residentMb();
    long idles = 0;
    double longestIdle = 0.0;
    double longestLater = 0.0;  // of every idle but the first
    long over20 = 0;            // idles longer than 20 ms
    // Of the idles longer than 20 ms: those that ran little (less than 5 ms of the GUI thread's
    // processor time), those that overlapped the memory hand-back's work, and those that lost
    // their core to another thread at least once.
    long over20LittleCpu = 0;
    long over20HandBack = 0;
    long over20Preempted = 0;
    // The GUI thread's processor time in each idle after the first: what the idle itself did,
    // apart from the time it waited for a core.
    std::vector<double> idleCpuMs;
    idleCpuMs.reserve(static_cast<size_t>(seconds) * 60);
    double rssOpen = 0.0;       // at the first report
    HeapReading heapOpen{0.0, 0.0};
    // The RSS read after every idle. The editor's memory hand-back runs every few seconds from
    // its open, as the reports do, and a program load fills within moments what it handed
    // back: one reading per report lands on either side of a hand-back by chance. The ranges
    // compare the run's start with its end instead: the readings of the first stretch after
    // the first report (the editor's pictures and panels made) against those of the last one,
    // each stretch a minute long, or less in a short run so that the two do not overlap.
    const double stretch = std::min(60.0, std::max(1.0, (seconds - 5) / 2.0));
    RssRange rssFirst, rssLast;
    for (RssRange* range : {&rssFirst, &rssLast}) {
        range->keep = static_cast<size_t>(stretch * 60.0);  // more than the idles of a stretch
        range->readings.reserve(range->keep);
    }
    bool opened = false;
    std::thread gui([&] {
        oruVst2HostWindow window;
        int width = 0;
        int height = 0;
        if (!window.ok() || !oruVst2HostWindow::editorSize(host, width, height) || !window.create(width, height))
            return;
        opened = window.openEditor(host) == 1;
        const Clock::time_point start = Clock::now();
        Clock::time_point report = start + std::chrono::seconds(5);
        long idlesThen = 0;
        double longestThen = 0.0;
        RssRange rssThen;
        pthread_setname_np(pthread_self(), "bench-gui");
        std::vector<ThreadTime> threadsBefore, threadsAfter;
        threadsBefore.reserve(64);
        threadsAfter.reserve(64);
        const unsigned long long cpus = allowedCpus();
        bool dumpedEarly = false;
        while (opened && Clock::now() - start < std::chrono::seconds(seconds)) {
            threadTimes(threadsBefore);
            const double stolenBefore = stolenMs(cpus);
            const Switches switchesBefore = threadSwitches();
            const Clock::time_point before = Clock::now();
            const double cpuBefore = threadCpuMs();
            host.dispatch(effEditIdle);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - before).count();
            const double cpuMs = threadCpuMs() - cpuBefore;
            if (idles > 0) idleCpuMs.push_back(cpuMs);
            if (ms > 20.0) {
                // What the long idle was: its own work, a wait, or the cores taken by others.
                const Switches switchesAfter = threadSwitches();
                threadTimes(threadsAfter);
                const double stolen = stolenMs(cpus) - stolenBefore;
                const double handBackMs = namedThreadRanMs(threadsBefore, threadsAfter, "ostrana-trim");
                const long voluntary = switchesAfter.voluntary - switchesBefore.voluntary;
                const long involuntary = switchesAfter.involuntary - switchesBefore.involuntary;
                over20LittleCpu += cpuMs < 5.0 ? 1 : 0;
                over20HandBack += handBackMs > 0.0 ? 1 : 0;
                over20Preempted += involuntary > 0 ? 1 : 0;
                printf("long idle at t %7.2f s: %.2f ms, GUI thread's processor time %.2f ms, %ld voluntary and %ld involuntary "
                       "switches, memory hand-back ran %.2f ms meanwhile\n",
                       std::chrono::duration<double>(before - start).count(), ms, cpuMs, voluntary, involuntary, handBackMs);
                // Where the rest of the time went: the GUI thread's wait on a run queue, the time
                // the hypervisor took the processors for others, and the threads that ran.
                printf("  stolen by the hypervisor from this process's processors: %.1f ms; threads that ran meanwhile:", stolen);
                for (const ThreadTime& now : threadsAfter)
                    for (const ThreadTime& then : threadsBefore)
                        if (then.tid == now.tid && now.runNs - then.runNs >= 500000)
                            printf(" %s(%ld) %.2f ms run, %.2f ms queued;", now.name, now.tid, (now.runNs - then.runNs) / 1e6,
                                   (now.waitNs - then.waitNs) / 1e6);
                printf("\n");
            }
            const double rss = residentMb();
            const double at = std::chrono::duration<double>(Clock::now() - start).count();
            rssThen.add(rss);
            if (at >= 5.0 && at < 5.0 + stretch) rssFirst.add(rss);
            if (at >= seconds - stretch) rssLast.add(rss);
            if (idles > 0) longestLater = std::max(longestLater, ms);
            over20 += ms > 20.0 ? 1 : 0;
            ++idles;
            longestIdle = std::max(longestIdle, ms);
            longestThen = std::max(longestThen, ms);
            if (!dumpedEarly && at >= 120.0 && seconds > 240) {
                dumpMemory("120s");
                dumpedEarly = true;
            }
            if (Clock::now() >= report) {
                const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
                const HeapReading heap = heapReading();
                if (rssOpen == 0.0) {
                    rssOpen = residentMb();
                    heapOpen = heap;
                }
                printf("t %5.1f s: %6.1f idles/s, longest idle %8.2f ms, RSS %7.1f MB (%.1f to %.1f since the last report; "
                       "heap: %6.1f MB used, %6.1f MB free)\n",
                       elapsed, static_cast<double>(idles - idlesThen) / 5.0, longestThen, residentMb(), rssThen.low,
                       rssThen.high, heap.usedMb, heap.freeMb);
                fflush(stdout);
                idlesThen = idles;
                longestThen = 0.0;
                rssThen = RssRange{};
                report += std::chrono::seconds(5);
            }
            std::this_thread::sleep_until(before + std::chrono::milliseconds(20));
        }
        dumpMemory("end");
        // The traffic stops; the editor idles on for a while (OSTRANA_BENCH_SETTLE_MS) so that
        // the window can be looked at showing the chain the traffic left.
        stop = true;
        control.join();
        audio.join();
        if (const char* settle = getenv("OSTRANA_BENCH_SETTLE_MS"); opened && settle != nullptr && atoi(settle) > 0) {
            printf("traffic stopped; the editor idles %d ms more\n", atoi(settle));
            fflush(stdout);
            window.pump(host, atoi(settle));
        }
        host.dispatch(effEditClose);
        window.pump(host, 200);
    });
    gui.join();
    stop = true;
    if (control.joinable()) control.join();
    if (audio.joinable()) audio.join();
    const double rssAfter = residentMb();
    const HeapReading heapAfter = heapReading();
    host.close();
    printf("%s, %s engine, %d s: editor opened %s; %ld idles (%.1f per second), longest idle %.2f ms "
           "(after the first: %.2f ms), %ld idles over 20 ms; %ld blocks, %ld host calls; RSS %.1f MB before, %.1f MB at 5 s, "
           "%.1f MB after (%+.1f MB since 5 s)\n",
           loads ? "traffic" : "automation", doubleEngine ? "double" : "float", seconds, opened ? "yes" : "NO", idles,
           static_cast<double>(idles) / seconds, longestIdle, longestLater, over20, blocks.load(), hostCalls.load(),
           rssBefore, rssOpen, rssAfter, rssAfter - rssOpen);
    std::sort(idleCpuMs.begin(), idleCpuMs.end());
    auto cpuQuantile = [&idleCpuMs](double q) {
        return idleCpuMs.empty() ? 0.0 : idleCpuMs[static_cast<size_t>(q * static_cast<double>(idleCpuMs.size() - 1))];
    };
    const long cpuOver3 = static_cast<long>(idleCpuMs.end() - std::upper_bound(idleCpuMs.begin(), idleCpuMs.end(), 3.0));
    printf("GUI thread's processor time per idle after the first: median %.2f ms, 99th percentile %.2f ms, most %.2f ms, "
           "%ld idles over 3 ms\n",
           cpuQuantile(0.5), cpuQuantile(0.99), idleCpuMs.empty() ? 0.0 : idleCpuMs.back(), cpuOver3);
    printf("idles over 20 ms: %ld with less than 5 ms of the GUI thread's processor time, %ld while the memory hand-back "
           "ran, %ld that lost their core to another thread\n",
           over20LittleCpu, over20HandBack, over20Preempted);
    printf("RSS at the idles: %.1f to %.1f MB in the first %.0f s after 5 s, %.1f to %.1f MB in the last %.0f s "
           "(highest %+.1f MB, lowest %+.1f MB)\n",
           rssFirst.low, rssFirst.high, stretch, rssLast.low, rssLast.high, stretch, rssLast.high - rssFirst.high,
           rssLast.low - rssFirst.low);
    printf("RSS at the idles, median (90th percentile): %.1f (%.1f) MB in the first %.0f s after 5 s, %.1f (%.1f) MB in "
           "the last %.0f s (%+.1f MB, %+.1f MB)\n",
           rssFirst.quantile(0.5), rssFirst.quantile(0.9), stretch, rssLast.quantile(0.5), rssLast.quantile(0.9), stretch,
           rssLast.quantile(0.5) - rssFirst.quantile(0.5), rssLast.quantile(0.9) - rssFirst.quantile(0.9));
    printf("heap used %.1f MB at 5 s, %.1f MB after (%+.1f MB); kept free %.1f MB at 5 s, %.1f MB after\n",
           heapOpen.usedMb, heapAfter.usedMb, heapAfter.usedMb - heapOpen.usedMb, heapOpen.freeMb, heapAfter.freeMb);
    return opened ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool automation = argc > 1 && strcmp(argv[1], "automation") == 0;
    if (argc > 1 && (strcmp(argv[1], "traffic") == 0 || automation)) {
        if (getenv("DISPLAY") == nullptr) {
            fprintf(stderr, "needs a display (source scripts/test_services.sh)\n");
            return 2;
        }
        const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 60;
        return traffic(seconds, argc > 3 && strcmp(argv[3], "double") == 0, !automation);
    }
    const int idleSeconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    if (getenv("DISPLAY") == nullptr) {
        fprintf(stderr, "needs a display (source scripts/test_services.sh)\n");
        return 2;
    }
    const bool gtk2 = argc > 2 && strcmp(argv[2], "gtk2") == 0;
    if (gtk2) {
        void* toolkit = dlopen("libgtk-x11-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
        using InitCheck = int (*)(int*, char***);
        auto initCheck = toolkit ? reinterpret_cast<InitCheck>(dlsym(toolkit, "gtk_init_check")) : nullptr;
        if (initCheck == nullptr || !initCheck(nullptr, nullptr)) {
            fprintf(stderr, "GTK 2 did not start (libgtk2.0-0, scripts/packages.txt)\n");
            return 2;
        }
    }
    oruVstUseFreshInstallDir();
    std::string error;
    auto module = oruVst2Module::load(pluginPath(), error);
    if (!module) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    oruVst2Instance::Settings settings;
    settings.sampleRate = static_cast<float>(kRate);
    settings.blockSize = kFrames;
    oruVst2Instance host(settings);
    if (!host.start(module->entry())) {
        fprintf(stderr, "no effect\n");
        return 1;
    }

    Phase quiet, editing;
    std::atomic<Phase*> current{nullptr};
    std::atomic<bool> stop{false};
    std::thread audio(audioThread, host.effect(), std::ref(current), std::ref(stop));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // past the fade-in

    current = &quiet;  // the reference: as long as the editor phase, no editor
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds + 2));

    bool opened = false;
    current = &editing;
    std::thread gui([&] {
        oruVst2HostWindow window;
        int width = 0;
        int height = 0;
        if (!window.ok() || !oruVst2HostWindow::editorSize(host, width, height) || !window.create(width, height))
            return;
        opened = window.openEditor(host) == 1;
        window.pump(host, idleSeconds * 1000);
        host.dispatch(effEditClose);
        window.pump(host, 200);
    });
    gui.join();
    current = nullptr;
    stop = true;
    audio.join();
    host.close();

    const double reference = longest(quiet);
    const double withEditor = longest(editing);
    printf("editor opened: %s (idled %d s%s)\n", opened ? "yes" : "NO", idleSeconds,
           gtk2 ? ", in a GTK 2 process" : "");
    printf("blocks: %zu without the editor, %zu with it (%d frames at %.0f Hz)\n", quiet.blockMs.size(),
           editing.blockMs.size(), kFrames, kRate);
    printf("longest block without the editor: %.3f ms (99.9%%: %.3f ms)\n", reference, percentile(quiet, 0.999));
    printf("longest block while it opens, idles and closes: %.3f ms (99.9%%: %.3f ms)\n", withEditor,
           percentile(editing, 0.999));
    printf("ratio of the longest blocks: %.2f\n", reference > 0.0 ? withEditor / reference : 0.0);
    printf("silent blocks: %d without the editor, %d with it\n", quiet.silentBlocks, editing.silentBlocks);
    return opened ? 0 : 1;
}
