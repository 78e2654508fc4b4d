/*
 * Collects log rows in memory so that a test can read them back. Construction resets the logger,
 * becomes its target and only then enables it; destruction disables it before restoring the old
 * level and target.
 */
#pragma once
// Log target for tests: keeps every row it is handed and restores the previous
// logging state when it goes.
#include <climits>
#include <mutex>
#include <string>
#include <vector>

#include <wx/log.h>

#include "oruLog.h"

class oruLogCapture : public wxLog, public oruLogRowSink {
public:
    struct Row {
        oruLogLevel level;
        std::string text;
    };

    oruLogCapture()
    {
        oruLogResetForTesting();
        m_previous = oruLogSetActiveTarget(this);
        m_previousLevel = wxLog::GetLogLevel();
        // The highest possible level, so wx filters nothing out by level.
        wxLog::SetLogLevel(ULONG_MAX);
        oruLogSetEnabled(true);
    }
    ~oruLogCapture() override
    {
        oruLogSetEnabled(false);
        wxLog::SetLogLevel(m_previousLevel);
        oruLogSetActiveTarget(m_previous);
    }

    void deliverRow(oruLogLevel level, const char* row) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_rows.push_back({level, row});
    }

    std::vector<Row> rows()
    {
        // Returns a copy made under the lock, so the caller can walk it while other threads still
        // deliver rows.
        std::lock_guard<std::mutex> guard(m_lock);
        return m_rows;
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_rows.clear();
    }

private:
    std::mutex m_lock;
    std::vector<Row> m_rows;
    wxLog* m_previous = nullptr;
    wxLogLevel m_previousLevel = 0;
};
