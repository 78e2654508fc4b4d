#pragma once
// Trace log: one HTML table row per message, handed to the active wxLog target
// (the session log when logging is on). With logging off a trace costs one test.
#include <cstdint>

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
