// Interim trace log: delivers nothing until the row writer lands.
#include "oruLog.h"

bool oruLogIsActive() { return false; }

void oruLog(const char*, int, oruLogLevel, const char*, ...) {}

ScopeTrace::ScopeTrace(const char* file, int line, const char* name)
    : m_name(name), m_file(file), m_line(line), m_slot(-1) {}

ScopeTrace::~ScopeTrace() {}
