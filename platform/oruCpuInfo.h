#pragma once
// The processor's name and identifier, as the module CPU benchmark records them in
// performance.ini. On Linux they come from /proc/cpuinfo.
#include <wx/string.h>

struct oruCpuInfo {
    bool bNameRead;        // a name was found and fits
    wxString strName;      // e.g. "Intel(R) Xeon(R) CPU @ 2.20GHz"
    wxString strIdentifier; // "<vendor> Family <f> Model <m> Stepping <s>", or empty
};

// Values longer than this many bytes count as unreadable.
inline constexpr size_t ORU_CPU_INFO_MAX_BYTES = 250;

// Reads the first processor's "model name", "vendor_id", "cpu family", "model" and
// "stepping" from the text of a cpuinfo file. Missing or too long fields stay unread.
oruCpuInfo oruParseCpuInfo(const wxString& text);

// The same from /proc/cpuinfo; nothing read when the file cannot be read.
oruCpuInfo oruReadCpuInfo();
