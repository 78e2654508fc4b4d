// Trace log: row writer, thread table and delivery to the active log target.
#include "oruLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>

#include <wx/log.h>
#include <wx/thread.h>

#include "oruThread.h"

namespace {

// Recursive because the session log's row delivery takes it again. Never destroyed:
// static destructors of other units may still trace at exit.
std::recursive_mutex& logLock()
{
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

// One traced thread. Depth -1 marks a free entry and a claimed one starts at 0. The fields are
// atomic because depth changes and lookups by slot do not take the log lock.
struct ThreadEntry {
    std::atomic<uint32_t> threadId{0};
    std::atomic<int32_t> depth{-1};
    std::atomic<uint32_t> colour{0};
};

ThreadEntry g_threads[ORU_LOG_THREADS];
std::atomic<bool> g_tableInitialised{false};
// Bumped by the test seam so that threads forget the slot they cached.
std::atomic<uint32_t> g_tableGeneration{1};

// Generation 0 differs from the starting value of g_tableGeneration, so a new thread's first call
// takes the slow path. A slot of -1 is cached too.
struct CachedSlot {
    uint32_t generation = 0;
    int slot = -1;
};
thread_local CachedSlot t_slot;

// The message, the row and the shade flag are shared by all threads and are written under
// logLock().
char g_message[ORU_LOG_MESSAGE_CHARS + 1];
char g_row[ORU_LOG_ROW_BYTES];
bool g_alternate = true;

std::atomic<bool> g_enabled{false};
std::atomic<bool> g_guest{false};
std::atomic<wxLog*> g_guestTarget{nullptr};  // the guest's own target; wx never sees it
std::atomic<bool (*)()> g_shiftQuery{nullptr};

const char* const kReplacementText =
    "This is not a log message -- You see this message because 'wxVsnprintf' failed.";

// The arguments are matched by position with the snprintf in oruLogWriteRow, so the two must
// change together. A doubled percent sign prints one.
const char* const kRowFormat =
    "<table border=\"0\" cellpadding=\"4\" cellspacing=\"0\" width = \"100%%\" bordercolor=\"#ffffff\" "
    "bgcolor = \"#%06x\"><tr>\n<td width=\"160\" %s>%s</td><td width=\"70\" %s>%s</td><td width=\"%d\" "
    "bgcolor=\"#%6x\">%d</td><td bgcolor=\"#%6x\"><a title=\"%s (Line %d) {%d} Thrd: 0x%08x "
    "THIS_OF_PBLOG\">%s</a></td>\n</tr></table>\n\n";

uint32_t slotColour(int slot)
{
    if (slot == 0)
        return 0xffffffffu;
    // Seeded with the slot so that each slot keeps its pale colour from run to run.
    std::minstd_rand random(static_cast<uint32_t>(slot));
    // Each channel lies between 150 and 249, which keeps the colour pale: 200, 150 and 249 pack
    // into 0xc896f9.
    const uint32_t r = 150 + random() % 100;
    const uint32_t g = 150 + random() % 100;
    const uint32_t b = 150 + random() % 100;
    return (r << 16) | (g << 8) | b;
}

// Fixed name tables keep the text English whatever the locale. With a four-digit year it takes 24
// characters, which fits `out` with its terminator.
void formatTime(char (&out)[32])
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    snprintf(out, sizeof(out), "%s %s %2d %02d:%02d:%02d %d", days[local.tm_wday % 7],
             months[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
             local.tm_year + 1900);
}

// Returns a pointer into `file`, not a copy: "/a/b.cpp" gives its "b.cpp" part, and a text without
// separator comes back whole.
const char* shortFileName(const char* file)
{
    if (!file)
        return "";
    const char* name = file;
    for (const char* p = file; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

// A row sink receives the finished row directly. Another kind of target is reached through wx, but
// not in guest mode, where wx's active target belongs to the host; there the row is dropped.
void deliverRow(oruLogLevel level)
{
    wxLog* target = oruLogGetActiveTarget();
    if (!target)
        return;
    if (auto* sink = dynamic_cast<oruLogRowSink*>(target))
        sink->deliverRow(level, g_row);
    else if (!g_guest.load(std::memory_order_relaxed))
        wxLog::OnLog(level, wxString::FromUTF8(g_row), 0);
}

}  // namespace

// Lets a caller keep the shared buffers stable over several calls. The lock is recursive, so the
// holder may go on logging; each lock needs its unlock on the same thread.
void oruLogLock() { logLock().lock(); }
void oruLogUnlock() { logLock().unlock(); }

void oruLogSetEnabled(bool enabled)
{
    g_enabled.store(enabled, std::memory_order_relaxed);
    // A guest leaves wx's switch to the host. Off the main thread, EnableLogging would change the
    // setting of that one thread only.
    if (!g_guest.load(std::memory_order_relaxed) && wxThread::IsMain())
        wxLog::EnableLogging(enabled);
}

bool oruLogIsEnabled() { return g_enabled.load(std::memory_order_relaxed); }

void oruLogSetGuest(bool guest)
{
    std::lock_guard<std::recursive_mutex> guard(logLock());
    if (guest == g_guest.load())
        return;
    if (guest) {
        // A target of the trace log's own that wx holds already (set before the switch) comes
        // along; anything else there belongs to the host and stays.
        wxLog* current = wxLog::SetActiveTarget(nullptr);
        if (dynamic_cast<oruLogRowSink*>(current) != nullptr)
            g_guestTarget.store(current);
        else
            wxLog::SetActiveTarget(current);
    }
    // The flag is set last: earlier, other threads would already turn to g_guestTarget while it
    // was still null, and their rows would be lost.
    g_guest.store(guest);
}
bool oruLogIsGuest() { return g_guest.load(); }

bool oruLogIsActive()
{
    return g_enabled.load(std::memory_order_relaxed) && oruLogGetActiveTarget() != nullptr;
}

// Returns the previous target and deletes nothing, so the caller decides what becomes of the old
// one.
wxLog* oruLogSetActiveTarget(wxLog* target)
{
    if (g_guest.load())
        return g_guestTarget.exchange(target);
    return wxLog::SetActiveTarget(target);
}

wxLog* oruLogGetActiveTarget()
{
    if (g_guest.load(std::memory_order_relaxed))
        return g_guestTarget.load(std::memory_order_acquire);
    return wxLog::GetActiveTarget();
}

void oruLogSetShiftQuery(bool (*query)()) { g_shiftQuery.store(query); }

bool oruLogIsShiftHeld()
{
    bool (*query)() = g_shiftQuery.load();
    return query && query();
}

void oruLogInitThreadTable()
{
    if (g_tableInitialised.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::recursive_mutex> guard(logLock());
    // Tested again under the lock: a thread that waited here must not clear a table in which
    // another has meanwhile claimed a slot.
    if (g_tableInitialised.load())
        return;
    for (ThreadEntry& entry : g_threads) {
        entry.threadId.store(0);
        entry.depth.store(-1);
        entry.colour.store(0);
    }
    g_tableInitialised.store(true);
}

// Slots are handed out in the order of first calls and are not given back. Once all
// ORU_LOG_THREADS are taken, a further thread gets -1, which the functions taking a slot accept.
int oruLogGetThreadSlot()
{
    // A thread keeps its entry for the life of the process, so the answer is cached
    // per thread; only the first call of a thread takes the lock.
    const uint32_t generation = g_tableGeneration.load(std::memory_order_acquire);
    if (t_slot.generation == generation)
        return t_slot.slot;

    std::lock_guard<std::recursive_mutex> guard(logLock());
    if (!g_tableInitialised.load())
        oruLogInitThreadTable();
    const uint32_t id = oruGetCurrentThreadId();
    int slot = -1;
    // If the system gives a new thread the id of an ended one, this search finds the old entry,
    // and the new thread takes over its slot, colour and depth.
    for (int i = 0; i < ORU_LOG_THREADS && slot < 0; ++i)
        if (g_threads[i].depth.load() != -1 && g_threads[i].threadId.load() == id)
            slot = i;
    for (int i = 0; i < ORU_LOG_THREADS && slot < 0; ++i) {
        if (g_threads[i].depth.load() == -1) {
            g_threads[i].threadId.store(id);
            g_threads[i].colour.store(slotColour(i));
            g_threads[i].depth.store(0);
            slot = i;
        }
    }
    t_slot.generation = generation;
    t_slot.slot = slot;
    return slot;
}

// Calls must balance: a claimed slot brought down to -1 would count as free and could be claimed
// by another thread.
int oruLogAddDepth(int slot, int delta)
{
    if (slot < 0 || slot >= ORU_LOG_THREADS)
        return 0;
    // fetch_add answers the old value, so `delta` is added once more: from depth 2, +1 returns 3.
    return g_threads[slot].depth.fetch_add(delta) + delta;
}

uint32_t oruLogGetThreadColour(int slot)
{
    if (slot < 0 || slot >= ORU_LOG_THREADS)
        return 0xdeffde;
    return g_threads[slot].colour.load();
}

oruLogThreadEntry oruLogGetThreadEntry(int slot)
{
    // A thread without a slot still has its own id shown in its rows, at depth 0.
    if (slot < 0 || slot >= ORU_LOG_THREADS)
        return {oruGetCurrentThreadId(), 0, 0xdeffde};
    return {g_threads[slot].threadId.load(), g_threads[slot].depth.load(), g_threads[slot].colour.load()};
}

oruLogLevelInfo oruLogGetLevelInfo(oruLogLevel level)
{
    switch (level) {
    case ORU_LOG_NOSOUND: return {"Nosound", 0xffffff, false};
    case ORU_LOG_VERBOSE: return {"verbose", 0xffffff, false};
    case ORU_LOG_INFO: return {"Info", 0xfafffa, false};
    case ORU_LOG_STATUS: return {"Status", 0xeeeeff, false};
    case ORU_LOG_WARNING: return {"Warning", 0xffeeee, false};
    case ORU_LOG_ERROR: return {"Error", 0xffaaaa, false};
    case ORU_LOG_BUG: return {"BUG", 0xaa1111, true};
    case ORU_LOG_TEXTDUMP: return {"Text dump", 0x0055aa, true};
    case ORU_LOG_IMPLEMENT: return {"IMPLEMENT!", 0xaa1111, true};
    // Levels 1 to 7 are wx's own, as their labels say. The third field asks for white text, used
    // on the darker row colours.
    case 1: return {"wxError", 0xaa7777, true};
    case 2: return {"wxWarning", 0xaa7777, true};
    case 3: return {"wxMessage", 0xaa7777, true};
    case 4: return {"wxStatus", 0xaa7777, true};
    case 5: return {"wxInfo", 0xaa7777, true};
    case 6: return {"wxDebug", 0x555555, true};
    case 7: return {"wxTrace", 0xaa7777, true};
    default: return {"Eh?", 0xffffff, false};
    }
}

// Sets the text that the next oruLogWriteRow prints, cut at ORU_LOG_MESSAGE_CHARS. Hold oruLogLock
// over both calls, or another thread's row may replace it in between.
void oruLogSetMessage(const char* text)
{
    std::lock_guard<std::recursive_mutex> guard(logLock());
    snprintf(g_message, sizeof(g_message), "%s", text ? text : "");
}

// Points at the shared buffer, whose text lasts until the next message; hold oruLogLock while
// reading it.
const char* oruLogGetMessageBuffer() { return g_message; }
const char* oruLogGetRowBuffer() { return g_row; }

// Formats g_message into g_row without delivering it. On false, g_row still holds the previous
// row.
bool oruLogWriteRow(const char* file, int line, oruLogLevel level)
{
    std::lock_guard<std::recursive_mutex> guard(logLock());
    const int slot = oruLogGetThreadSlot();
    const oruLogThreadEntry entry = oruLogGetThreadEntry(slot);
    const int depth = slot >= 0 ? entry.depth : 0;
    const uint32_t threadColour = oruLogGetThreadColour(slot);
    const bool shift = oruLogIsShiftHeld();

    const oruLogLevelInfo info = oruLogGetLevelInfo(level);
    // A text dump starts on the lighter shade. The flag flips after the colour is chosen, so
    // without shift the rows run 0xffffff, 0xeeeeee, 0xffffff.
    if (level == ORU_LOG_TEXTDUMP)
        g_alternate = true;
    const uint32_t messageColour =
        shift ? (g_alternate ? 0xffff88 : 0xeeee88) : (g_alternate ? 0xffffff : 0xeeeeee);
    g_alternate = !g_alternate;
    // Left only after the flip, so a suppressed row still advances the shade.
    if (level == ORU_LOG_NOSOUND)
        return false;

    char timeText[32];
    formatTime(timeText);
    const char* classText = info.whiteText ? " class=\"small_white\"" : "";
    // The cell width 20 * depth + 1 indents nested rows: 1 at depth 0, 61 at depth 3. A row longer
    // than the buffer is cut.
    snprintf(g_row, sizeof(g_row), kRowFormat, info.rowColour, classText, timeText, classText,
             info.label, 20 * depth + 1, threadColour, slot, messageColour, shortFileName(file), line,
             depth, entry.threadId, g_message);
    return true;
}

void oruLog(const char* file, int line, oruLogLevel level, const char* format, ...)
{
    // Tested before the lock is taken and the text formatted, so calls cost little while logging
    // is off.
    if (!oruLogIsActive())
        return;
    std::lock_guard<std::recursive_mutex> guard(logLock());
    // Emptied first, so that after a failed vsnprintf an empty buffer shows that nothing was
    // written; a partial text is kept and logged under its own level.
    g_message[0] = 0;
    va_list args;
    va_start(args, format);
    const int written = format ? vsnprintf(g_message, sizeof(g_message), format, args) : 0;
    va_end(args);
    if (written < 0 && g_message[0] == 0) {
        snprintf(g_message, sizeof(g_message), "%s", kReplacementText);
        level = ORU_LOG_ERROR;
    }
    if (!oruLogWriteRow(file, line, level))
        return;
    // Logging may have been switched off by another thread since the first test.
    if (!oruLogIsEnabled())
        return;
    // A guest's rows never pass through wx, so the host's log level does not filter them.
    if (!g_guest.load(std::memory_order_relaxed) && static_cast<unsigned long>(level) > wxLog::GetLogLevel())
        return;
    deliverRow(level);
}

void oruLogResetForTesting()
{
    std::lock_guard<std::recursive_mutex> guard(logLock());
    g_tableInitialised.store(false);
    oruLogInitThreadTable();
    // Raised after the table is cleared, so a thread that sees the new generation claims its slot
    // in the fresh table.
    g_tableGeneration.fetch_add(1, std::memory_order_release);
    g_alternate = true;
    g_message[0] = 0;
    g_row[0] = 0;
}

ScopeTrace::ScopeTrace(const char* file, int line, const char* name)
    : m_name(name), m_file(file), m_line(line), m_slot(-1)
{
    oruLogInitThreadTable();
    m_slot = oruLogGetThreadSlot();
    // Raised before the entering row and lowered after the leaving row, so both have the same
    // indentation as rows written directly inside the scope. It changes even while logging is off,
    // which keeps the depth right when logging is enabled in the middle of a scope.
    oruLogAddDepth(m_slot, +1);
    if (m_name)
        oruLog(m_file, m_line, ORU_LOG_VERBOSE, "-> Entering scope \"%s\"", m_name);
    else
        oruLog(m_file, m_line, ORU_LOG_VERBOSE, "-> Entering scope");
}

ScopeTrace::~ScopeTrace()
{
    if (m_name)
        oruLog(m_file, m_line, ORU_LOG_VERBOSE, "<- Leaving scope \"%s\"", m_name);
    else
        oruLog(m_file, m_line, ORU_LOG_VERBOSE, "<- Leaving scope");
    // Uses the slot stored by the constructor, so the same entry that was raised is lowered.
    oruLogAddDepth(m_slot, -1);
}
