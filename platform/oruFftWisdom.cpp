#include "oruFftWisdom.h"

#include "FFTReal.h"

#include <fftw3.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace {

const char* const kHeader = "ostrana-fftw-wisdom 1";
constexpr std::size_t kLargestFile = 16u << 20;  // far above any real cache; larger is not ours

void logToStandardError(const char* line)
{
    std::fprintf(stderr, "Ostrana: %s\n", line);
}

void (*g_logSink)(const char*) = logToStandardError;

void logLine(const std::string& line)
{
    g_logSink(line.c_str());
}

// FFTW's wisdom of both precisions as text; empty strings when it cannot be had.
struct WisdomText {
    std::string single, twice;
};

WisdomText exportWisdom()
{
    WisdomText text;
    if (char* s = fftwf_export_wisdom_to_string()) {
        text.single = s;
        fftwf_free(s);
    }
    if (char* s = fftw_export_wisdom_to_string()) {
        text.twice = s;
        fftw_free(s);
    }
    return text;
}

bool importWisdom(const WisdomText& text)
{
    return fftwf_import_wisdom_from_string(text.single.c_str()) != 0 &&
           fftw_import_wisdom_from_string(text.twice.c_str()) != 0;
}

// Reads "<name> <bytes>\n<bytes of text>\n" at `at`; false when the field is not there whole.
bool readField(const std::string& file, std::size_t& at, const char* name, std::string& value)
{
    const std::size_t end = file.find('\n', at);
    if (end == std::string::npos) return false;
    const std::string line = file.substr(at, end - at);
    const std::string prefix = std::string(name) + " ";
    if (line.compare(0, prefix.size(), prefix) != 0) return false;
    char* stop = nullptr;
    const unsigned long long bytes = std::strtoull(line.c_str() + prefix.size(), &stop, 10);
    if (stop == line.c_str() + prefix.size() || *stop != 0) return false;
    at = end + 1;
    if (bytes > file.size() - at || file.size() - at - bytes < 1 || file[at + bytes] != '\n') return false;
    value = file.substr(at, bytes);
    at += bytes + 1;
    return true;
}

bool writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

struct Planner {
    std::mutex lock;
    std::condition_variable finished;
    bool started = false;
    bool running = false;
};

Planner& planner()
{
    static Planner* p = new Planner;  // never destroyed: the detached thread may outlive main
    return *p;
}

}  // namespace

std::mutex& oruFftPlannerLock()
{
    // Our lock orders our own planning; FFTW's hook orders it against planning elsewhere in
    // the process (a host that plans with the same shared library, as some hosts do).
    static std::mutex* lock = [] {
        fftw_make_planner_thread_safe();
        fftwf_make_planner_thread_safe();
        return new std::mutex;  // never destroyed, for the same reason
    }();
    return *lock;
}

std::string oruFftWisdomPath()
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && *cache == '/') return std::string(cache) + "/ostrana/fftw-wisdom";
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return std::string(home) + "/.cache/ostrana/fftw-wisdom";
    return std::string();
}

void oruFftWisdomSetLog(void (*sink)(const char* line))
{
    g_logSink = sink ? sink : logToStandardError;
}

bool oruFftWisdomLoad(const std::string& path)
{
    std::error_code error;
    if (path.empty() || !std::filesystem::exists(path, error)) return false;
    const auto ignored = [&](const char* why) {
        logLine("FFT plan cache " + path + " ignored: " + why);
        return false;
    };
    if (std::filesystem::file_size(path, error) > kLargestFile || error) return ignored("unreadable or too large");
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return ignored("unreadable");
    if (file.empty()) return ignored("empty");
    const std::string expected = std::string(kHeader) + "\nfftw " + fftw_version + "\n";
    if (file.compare(0, expected.size(), expected) != 0) return ignored("not this program's cache, or another FFTW version");
    std::size_t at = expected.size();
    WisdomText text;
    if (!readField(file, at, "float", text.single) || !readField(file, at, "double", text.twice) || at != file.size())
        return ignored("truncated or damaged");
    std::lock_guard<std::mutex> guard(oruFftPlannerLock());
    const WisdomText before = exportWisdom();
    if (importWisdom(text)) return true;
    // A failed import may have taken part of the text: back to the wisdom from before.
    fftwf_forget_wisdom();
    fftw_forget_wisdom();
    importWisdom(before);
    return ignored("damaged wisdom");
}

bool oruFftWisdomSave(const std::string& path)
{
    if (path.empty()) return false;
    WisdomText text;
    {
        std::lock_guard<std::mutex> guard(oruFftPlannerLock());
        text = exportWisdom();
    }
    std::ostringstream out;
    out << kHeader << "\nfftw " << fftw_version << "\n";
    out << "float " << text.single.size() << "\n" << text.single << "\n";
    out << "double " << text.twice.size() << "\n" << text.twice << "\n";
    const std::string contents = out.str();

    const std::filesystem::path target(path);
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    std::string temporary = (target.parent_path() / ".fftw-wisdom.XXXXXX").string();
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        logLine("FFT plan cache " + path + " not written: cannot create a file in its folder");
        return false;
    }
    bool ok = writeAll(fd, contents);
    ok = (::fsync(fd) == 0) && ok;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        logLine("FFT plan cache " + path + " not written: " + std::strerror(errno));
    }
    return ok;
}

bool oruFftMeasure(int sampleBytes, long length)
{
    if (length < 4 || length > (1L << 28) || (length & (length - 1)) != 0) return false;
    return sampleBytes == int(sizeof(float)) ? FFTReal<float>::measurePlans(length) : FFTReal<double>::measurePlans(length);
}

void oruFftPlannerStart()
{
    Planner& p = planner();
    {
        std::lock_guard<std::mutex> guard(p.lock);
        if (p.started) return;
        p.started = p.running = true;
    }
    // The cache's place is read here, on the starting thread, never on the planner thread: the
    // program starts its GUI toolkit right after this call, and the toolkit's start-up writes
    // environment variables. A read of the environment while another thread writes it can
    // follow a pointer the write just freed and bring the whole program down.
    std::thread([&p, path = oruFftWisdomPath()] {
        oruFftWisdomLoad(path);
        // Every length a load may ask for gets its shared plans before any measuring starts,
        // measured ones from the cache, estimated ones for the rest; a load that comes first
        // makes its own meanwhile, the thread giving way to it between lengths.
        for (long length = 128; length <= 32768; length *= 2) {
            FFTReal<float>::preparePlans(length);
            FFTReal<double>::preparePlans(length);
        }
        // One length at a time, the lock released between them, and the cache written after
        // each: a process that ends before the measuring does (a plug-in scan, a short render)
        // keeps what it measured for the next.
        for (long length = 128; length <= 16384; length *= 2) {
            const bool single = oruFftMeasure(int(sizeof(float)), length);
            const bool twice = oruFftMeasure(int(sizeof(double)), length);
            if (single || twice) oruFftWisdomSave(path);
        }
        std::lock_guard<std::mutex> guard(p.lock);
        p.running = false;
        p.finished.notify_all();
    }).detach();
}

void oruFftPlannerWait()
{
    Planner& p = planner();
    std::unique_lock<std::mutex> guard(p.lock);
    p.finished.wait(guard, [&p] { return !p.running; });
}
