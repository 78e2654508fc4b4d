#pragma once
// Helpers for the sound-file tests: files assembled byte by byte, a private temporary
// folder, and a capture of the trace log rows so tests can assert what was reported.
#include "oruLog.h"

#include <wx/log.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include <stdlib.h>

using Bytes = std::string;

inline Bytes le16(uint32_t v) { return Bytes{char(v), char(v >> 8)}; }
inline Bytes le32(uint32_t v) { return Bytes{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
inline Bytes le64(uint64_t v) { return le32(uint32_t(v)) + le32(uint32_t(v >> 32)); }

// One RIFF chunk with its pad byte.
inline Bytes chunk(const Bytes& id, const Bytes& payload)
{
    Bytes c = id + le32(uint32_t(payload.size())) + payload;
    if (payload.size() % 2) c += '\0';
    return c;
}

// A RIFF file around the given chunks (size field correct unless `declared` is given).
inline Bytes riff(const Bytes& chunks, int64_t declared = -1, const Bytes& form = "WAVE")
{
    const uint32_t size = declared >= 0 ? uint32_t(declared) : uint32_t(4 + chunks.size());
    return "RIFF" + le32(size) + form + chunks;
}

inline Bytes fmtPayload(int tag, int channels, int rate, int bits)
{
    const int block = channels * ((bits + 7) / 8);
    return le16(tag) + le16(channels) + le32(rate) + le32(rate * block) + le16(block) + le16(bits);
}

// Wave64 GUID of a RIFF id (the lower-case "riff"/"wave" for the header and form).
inline Bytes w64Id(const Bytes& id)
{
    if (id == "riff") return Bytes("riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00", 16);
    return id + Bytes("\xF3\xAC\xD3\x11\x8C\xD1\x00\xC0\x4F\x8E\xDB\x8A", 12);
}

inline Bytes w64Chunk(const Bytes& id, const Bytes& payload)
{
    Bytes c = w64Id(id) + le64(payload.size() + 24) + payload;
    while (c.size() % 8) c += '\0';
    return c;
}

inline Bytes w64(const Bytes& chunks)
{
    return w64Id("riff") + le64(40 + chunks.size()) + w64Id("wave") + chunks;
}

class TempFolder {
public:
    TempFolder()
    {
        char templ[] = "/tmp/orummTest.XXXXXX";
        m_path = mkdtemp(templ);
    }
    ~TempFolder() { std::error_code ec; std::filesystem::remove_all(m_path, ec); }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline Bytes readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Collects the trace rows written while it exists.
class LogCapture : public wxLog, public oruLogRowSink {
public:
    LogCapture()
    {
        m_wasEnabled = oruLogIsEnabled();
        m_level = wxLog::GetLogLevel();
        wxLog::SetLogLevel(wxLogLevel(0xFFFFFFFFu));  // the program's levels lie above wx's own
        oruLogSetEnabled(true);
        m_previous = oruLogSetActiveTarget(this);
    }
    ~LogCapture() override
    {
        oruLogSetActiveTarget(m_previous);
        oruLogSetEnabled(m_wasEnabled);
        wxLog::SetLogLevel(m_level);
    }
    void deliverRow(oruLogLevel, const char* row) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rows.push_back(row);
    }
    bool contains(const std::string& text) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::string& r : m_rows)
            if (r.find(text) != std::string::npos) return true;
        return false;
    }
    void clear() { std::lock_guard<std::mutex> lock(m_mutex); m_rows.clear(); }

protected:
    void DoLogRecord(wxLogLevel, const wxString& msg, const wxLogRecordInfo&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rows.push_back(msg.ToStdString());
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_rows;
    wxLog* m_previous = nullptr;
    bool m_wasEnabled = false;
    wxLogLevel m_level = 0;
};
