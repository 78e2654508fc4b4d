#pragma once
// Trace log: one HTML table row per message, handed to the active wxLog target
// (the session log when logging is on). With logging off a trace costs one test.
#include <cstddef>
#include <cstdint>

class wxLog;

typedef uint32_t oruLogLevel;

// The program's own levels carry bit 28; wx's own levels (1..7) reach the row writer
// through the session log.
enum : oruLogLevel {
    ORU_LOG_NOSOUND   = 0x10000001,  // accepted, writes no row
    ORU_LOG_VERBOSE   = 0x10000002,  // scope entry/exit, fine detail
    ORU_LOG_INFO      = 0x10000004,
    ORU_LOG_STATUS    = 0x10000008,  // notable facts, the user's answers
    ORU_LOG_WARNING   = 0x10000010,
    ORU_LOG_ERROR     = 0x10000020,
    ORU_LOG_BUG       = 0x10000040,  // conditions that must never occur
    ORU_LOG_TEXTDUMP  = 0x10010001,  // facts of lasting interest
    ORU_LOG_IMPLEMENT = 0x10010002,
};

// Any thread. Formats `format` (printf) into the shared message buffer and delivers one row.
void oruLog(const char* file, int line, oruLogLevel level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Any thread. True when logging is enabled and has an active target; test it before
// building costly trace arguments.
bool oruLogIsActive();

#define ORU_LOG(level, ...) oruLog(__FILE__, __LINE__, (level), __VA_ARGS__)

// Guard that traces entry to and exit from a named operation and indents the rows
// of its thread in between.
class ScopeTrace {
public:
    ScopeTrace(const char* file, int line, const char* name);
    ~ScopeTrace();
    ScopeTrace(const ScopeTrace&) = delete;
    ScopeTrace& operator=(const ScopeTrace&) = delete;

private:
    const char* m_name;  // may be null
    const char* m_file;
    int32_t m_line;
    int32_t m_slot;      // thread-table index taken at construction, -1 when the table was full
};

#define ORU_SCOPE_CAT2(a, b) a##b
#define ORU_SCOPE_CAT(a, b) ORU_SCOPE_CAT2(a, b)
#define ORU_SCOPE(name) ScopeTrace ORU_SCOPE_CAT(oruScope_, __LINE__)(__FILE__, __LINE__, (name))

// The scope name of member `fn` of class template `cls` over <T, n>, both string literals:
// "cls<float, 0>::fn" in the single-precision instantiation (n == 0), "cls<double, 1>::fn" in
// the double one. For use where the precision flag `n` is in scope.
#define ORU_TEMPLATE_SCOPE_NAME(cls, fn) (n == 0 ? cls "<float, 0>::" fn : cls "<double, 1>::" fn)
// Traces member `fn` of class template `cls`, both written as in the source (a destructor as
// ~cls); the one way a member of a class template over <T, n> names its scope. A collaborator
// that carries out one of the engine's operations names the engine, whose operation it is.
#define ORU_MEMBER_SCOPE(cls, fn) ORU_SCOPE(ORU_TEMPLATE_SCOPE_NAME(#cls, #fn))

// Scope names taken from the compiler's signature of the enclosing function, at compile time.
namespace oruScopeNaming {

struct Span {
    std::size_t begin;
    std::size_t end;
};

constexpr bool isWordChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Where "Class::fn" (or "fn") lies in a signature such as __PRETTY_FUNCTION__'s
// "std::vector<int> ns::Class::fn(int) const": the last two names of the qualified name
// before its parameter list (namespaces, the return type and the parameters dropped; an
// anonymous namespace counts as no name). A lambda is named after the function it is in.
constexpr Span span(const char* signature)
{
    std::size_t end = 0;
    int depth = 0;
    for (; signature[end] != '\0'; ++end) {
        const char c = signature[end];
        if (c == '<')
            ++depth;
        else if (c == '>')
            --depth;
        else if (c == '(' && depth == 0 && end > 0 && isWordChar(signature[end - 1]))
            break;
    }
    std::size_t begin = 0;
    std::size_t afterSeparator = end;
    int separators = 0;
    depth = 0;
    for (std::size_t i = end; i > 0; --i) {
        const char c = signature[i - 1];
        if (c == '>') {
            ++depth;
        } else if (c == '<') {
            --depth;
        } else if (depth != 0 || isWordChar(c) || c == '~') {
            continue;
        } else if (c == ':' && i > 1 && signature[i - 2] == ':') {
            if (++separators == 2) {
                begin = i;
                break;
            }
            afterSeparator = i;
            --i;
        } else if (c == ')' || c == '}') {  // the end of an anonymous namespace's name
            begin = separators != 0 ? afterSeparator : i;
            break;
        } else {  // the end of the return type: a space, '*' or '&'
            begin = i;
            break;
        }
    }
    return {begin, end};
}

constexpr std::size_t length(const char* signature)
{
    const Span s = span(signature);
    return s.end - s.begin;
}

template <std::size_t N>
struct Name {
    char text[N + 1];
};

template <std::size_t N>
constexpr Name<N> name(const char* signature)
{
    Name<N> result{};
    const std::size_t begin = span(signature).begin;
    for (std::size_t i = 0; i < N; ++i) result.text[i] = signature[begin + i];
    result.text[N] = '\0';
    return result;
}

template <std::size_t N>
constexpr bool namesATemplate(const Name<N>& n)
{
    for (std::size_t i = 0; i < N; ++i)
        if (n.text[i] == '<') return true;
    return false;
}

}  // namespace oruScopeNaming

// The scope name of the enclosing function as a string of static storage, made at compile
// time: "Class::fn" for a member (constructor "Class::Class", destructor "Class::~Class")
// of an ordinary class, "fn" for a free function.
#define ORU_FUNCTION_SCOPE_NAME(var)                                                                    \
    static constexpr auto var =                                                                         \
        ::oruScopeNaming::name<::oruScopeNaming::length(__PRETTY_FUNCTION__)>(__PRETTY_FUNCTION__);    \
    static_assert(!::oruScopeNaming::namesATemplate(var), "a class template names its scope with ORU_MEMBER_SCOPE")
// Traces the enclosing function under the name ORU_FUNCTION_SCOPE_NAME gives it; the one way a
// function of an ordinary class, or a free function, names its scope. A collaborator that
// carries out another class's operation names that class, whose operation it is, by ORU_SCOPE.
#define ORU_FUNCTION_SCOPE()                                      \
    ORU_FUNCTION_SCOPE_NAME(ORU_SCOPE_CAT(oruScopeName_, __LINE__)); \
    ORU_SCOPE(ORU_SCOPE_CAT(oruScopeName_, __LINE__).text)

// ---------------------------------------------------------------------------------------
// Logging switch. One process-wide state for every thread (wx keeps its own per-thread
// flag off the main thread; the trace log does not use it). Setting it on the main
// thread also sets wx's flag so wx's own messages follow, unless the log is a guest.
void oruLogSetEnabled(bool enabled);
bool oruLogIsEnabled();

// Guest mode, for code loaded into someone else's process (the plug-in): wx's log switch,
// level, verbosity, trace masks and active target belong to the host then. The trace log
// keeps its target to itself (oruLogSetActiveTarget no longer reaches wx, and only a target
// that is an oruLogRowSink gets rows) and touches none of wx's process-wide log settings.
// Set before the first engine starts its session log; any thread.
void oruLogSetGuest(bool guest);
bool oruLogIsGuest();

// A log target that takes finished rows directly, synchronously, on the logging thread
// (wx would buffer records of other threads until the main thread flushes them).
// The session log implements it; any other wxLog target gets rows through wxLog::OnLog.
class oruLogRowSink {
public:
    virtual ~oruLogRowSink() = default;
    // Called under the log lock. `row` is a finished row (zero-terminated, 8-bit).
    virtual void deliverRow(oruLogLevel level, const char* row) = 0;
};

// Makes `target` wx's active log target (a guest's own target, see oruLogSetGuest) and
// returns the previous one (the caller owns it).
wxLog* oruLogSetActiveTarget(wxLog* target);
// The target rows go to: wx's active target, or a guest's own.
wxLog* oruLogGetActiveTarget();

// ---------------------------------------------------------------------------------------
// Row writer and thread table, shared with the session log. All of these take the log
// lock themselves; it is recursive, so callers may hold it too.
enum : int { ORU_LOG_THREADS = 8, ORU_LOG_MESSAGE_CHARS = 4095, ORU_LOG_ROW_BYTES = 4608 };

struct oruLogThreadEntry {
    uint32_t threadId;  // kernel id of the thread
    int32_t depth;      // scope nesting depth; -1 marks a free entry
    uint32_t colour;    // 0xRRGGBB (entry 0: all bits set)
};

void oruLogLock();
void oruLogUnlock();

// Formats one row for the text in the message buffer into the row buffer. Returns false
// when no row was written (level "Nosound").
bool oruLogWriteRow(const char* file, int line, oruLogLevel level);

// Copies `text` (at most 4095 characters) into the message buffer.
void oruLogSetMessage(const char* text);
const char* oruLogGetMessageBuffer();
const char* oruLogGetRowBuffer();

void oruLogInitThreadTable();
int oruLogGetThreadSlot();
int oruLogAddDepth(int slot, int delta);
uint32_t oruLogGetThreadColour(int slot);
oruLogThreadEntry oruLogGetThreadEntry(int slot);

// Label, row colour and white-text flag of a level (unknown levels: "Eh?", ffffff, no).
struct oruLogLevelInfo {
    const char* label;
    uint32_t rowColour;
    bool whiteText;
};
oruLogLevelInfo oruLogGetLevelInfo(oruLogLevel level);

// Where "is Shift held now" comes from. wxBase cannot ask the keyboard; the GUI library
// installs a query (see oruMessageGui). Without one, Shift counts as not held.
void oruLogSetShiftQuery(bool (*query)());
bool oruLogIsShiftHeld();

// Test seam: frees every thread entry, sets the alternation flag back to true and empties
// both buffers, as at program start.
void oruLogResetForTesting();
