#pragma once
// HTML session log (Session.htm): the log target that writes every trace row to a file,
// opening, appending and closing it for each row so that it survives a crash.
#include <wx/log.h>
#include <wx/string.h>

#include "oruLog.h"

class oruPBlog : public wxLog, public oruLogRowSink {
public:
    // Deletes any file at `path`; when logging is enabled, creates it with the head and the
    // system report and lets every level through wx's threshold.
    oruPBlog(const wxString& title, const wxString& path);
    // Writes the closing lines when logging is still enabled.
    ~oruPBlog() override;

    // Writes one row. Levels below 20 (wx's own messages) arrive as plain text and are made
    // into a row first; higher levels arrive as finished rows.
    void DoLog(wxLogLevel level, const char* text);

    // Any thread, synchronously (the trace log's delivery).
    void deliverRow(oruLogLevel level, const char* row) override;

    const wxString& getPath() const { return m_path; }

protected:
    // wx's own messages (errors, warnings, traces of the enabled masks).
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;

private:
    // Appends `text` with the placeholder replaced by this log's address.
    void appendRow(const char* text);

    wxString m_path;
};

// True once an oruPBlog has been built in this process.
bool oruPBlogCreated();
// Test seam: forget that one was built.
void oruPBlogResetCreatedForTesting();

// Processor class the system report names: "pentium_4_sse3" for a GenuineIntel processor of
// family 6 or 15 with SSE3 (or SSSE3), else "generic".
const char* oruPBlogProcessorClass(const char* vendor, unsigned family, bool sse3, bool ssse3);
