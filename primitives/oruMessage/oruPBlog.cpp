/*
 * Writes the session log as an HTML file: the constructor replaces the old file and writes a head,
 * a system report and an open table, logging appends rows, and the destructor closes the table.
 * The file is not kept open; each step reopens it by the stored path. Finished rows arrive through
 * deliverRow, while wx's own messages come through DoLogRecord and DoLog, which first turn them
 * into rows using the buffers shared with the trace log. The log lock guards those buffers and the
 * appends.
 */
#include "oruPBlog.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/longlong.h>
#include <wx/utils.h>
#include <wx/version.h>

namespace {

// Set as soon as a log object is constructed, even when logging is off and no file gets written.
std::atomic<bool> g_created{false};

const char* const kPlaceholder = "THIS_OF_PBLOG";

std::string processorClass()
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx))
        return "generic";
    // CPUID leaf 0 returns the vendor in the order EBX, EDX, ECX, four characters each and
    // unterminated: "Genu", "ineI", "ntel". The thirteenth byte holds the terminator.
    char vendor[13];
    memcpy(vendor, &ebx, 4);
    memcpy(vendor + 4, &edx, 4);
    memcpy(vendor + 8, &ecx, 4);
    vendor[12] = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return "generic";
    // Takes only the base family, bits 8 to 11, without the extended family: 0x306A9 gives 6.
    const unsigned family = (eax >> 8) & 0xf;
    // In leaf 1, ECX bit 0 reports SSE3 and bit 9 SSSE3.
    return oruPBlogProcessorClass(vendor, family, ecx & 1, (ecx >> 9) & 1);
#else
    return "generic";
#endif
}

void writeSystemReport(FILE* f)
{
    fprintf(f, "Sizeof wxLongLong = %d<br>", int(sizeof(wxLongLong)));
    fprintf(f, "Sizeof wxLongLong_t = %d<br>", int(sizeof(wxLongLong_t)));
    fprintf(f, "wxLongLongFmtSpec in = %s<br>", wxLongLongFmtSpec);
    fprintf(f, "Sizeof long = %d<br>", int(sizeof(long)));
    // Computed from long long rather than read from a macro: 8 bytes of 8 bits print 64.
    fprintf(f, "_INTEGRAL_MAX_BITS = %d<br>", int(sizeof(long long) * CHAR_BIT));
    fprintf(f, "Sizeof wxChar = %d<br>", int(sizeof(wxChar)));
    fprintf(f, "Sizeof wchar_t = %d<br>", int(sizeof(wchar_t)));
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    fputs("Architecture is Little Endian.<br>", f);
#else
    fputs("Architecture is Big Endian.<br>", f);
#endif
    fprintf(f, "Os is: %s<br>", (const char*)wxGetOsDescription().utf8_str());
    int major = 0, minor = 0;
    const int family = wxGetOsVersion(&major, &minor);
    fprintf(f, "Platform is: #%d (%x.%x)<br>", family, major, minor);
    fprintf(f, "%s<br>", (const char*)wxString(wxVERSION_STRING).utf8_str());
    fprintf(f, "Processor: %s<br><br>", processorClass().c_str());
    // The table, row and cell stay open here; log rows follow, and the destructor writes the
    // closing tags.
    fputs("<table border=\"1\" style=\"border-collapse: collapse\" cellpadding=\"0\" cellspacing=\"0\" "
          "bordercolor=\"#111111\" width=\"1150\"><tr><td>",
          f);
}

}  // namespace

const char* oruPBlogProcessorClass(const char* vendor, unsigned family, bool sse3, bool ssse3)
{
    // Family 15 needs SSE3 itself, while family 6 qualifies with either flag. A null vendor falls
    // through to "generic".
    if (vendor && strcmp(vendor, "GenuineIntel") == 0 &&
        ((family == 15 && sse3) || (family == 6 && (sse3 || ssse3))))
        return "pentium_4_sse3";
    return "generic";
}

bool oruPBlogCreated() { return g_created.load(); }
void oruPBlogResetCreatedForTesting() { g_created.store(false); }

oruPBlog::oruPBlog(const wxString& title, const wxString& path)
{
    g_created.store(true);
    // Environment variables are not expanded: a "$" in a folder name stays part of it.
    wxFileName name(path);
    name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_LONG |
                   wxPATH_NORM_SHORTCUT);
    // The path is absolute because every append reopens the file; a later change of working
    // directory must not redirect the log.
    m_path = name.GetFullPath();

    // A log from an earlier run is replaced, never appended to.
    if (wxFileExists(m_path))
        wxRemoveFile(m_path);
    // The process-wide switch, not oruLogIsActive: this object is about to become the target.
    if (!oruLogIsEnabled())
        return;
    FILE* f = fopen(m_path.utf8_str(), "wb");
    if (!f)
        return;
    // Cast to wx's unsigned level type, -1 becomes the largest value, so no level is filtered out.
    if (!oruLogIsGuest())  // a host's log level is the host's
        wxLog::SetLogLevel(static_cast<wxLogLevel>(-1));
    fputs("<html>\n", f);
    fputs("<head>\n", f);
    fprintf(f, "<title>%s session log</title>\n", (const char*)title.utf8_str());
    fputs("<style type=\"text/css\">", f);
    fputs("td { font-family: Verdana, Arial, Helvetica, sans-serif; font-size: 7pt }\n", f);
    fputs("pre { font-family: Verdana, Arial, Helvetica, sans-serif; font-size: 7pt }\n", f);
    fputs(".small_white { font-family: Verdana, Arial, Helvetica, sans-serif; font-size: 7pt; color: #ffffff }\n", f);
    fputs(".small_black { font-family: Verdana, Arial, Helvetica, sans-serif; font-size: 7pt; color: #000000 }\n", f);
    fputs("</style>\n", f);
    fputs("</head>\n", f);
    fputs("<body>\n", f);
    writeSystemReport(f);
    if (!oruLogIsGuest())
        wxLog::SetVerbose(true);
    fclose(f);
}

oruPBlog::~oruPBlog()
{
    // wx clears the active target before deleting it at shut-down, so the switch is what
    // tells whether the closing lines belong in the file.
    if (!oruLogIsEnabled())
        return;
    // Keeps the closing lines from landing in the middle of another thread's row.
    oruLogLock();
    FILE* f = fopen(m_path.utf8_str(), "ab");
    if (f) {
        fputs("</td></tr></table>", f);
        fputs("<br>The log file was closed properly because this very line was written in the destructor.<br><br>", f);
        fputs("</body>\n", f);
        fputs("</html>\n", f);
        fclose(f);
    }
    oruLogUnlock();
}

void oruPBlog::DoLog(wxLogLevel level, const char* text)
{
    oruLogLock();
    // Small values are wx's own levels, whose text is still raw. The program's levels have bit 28
    // set, so their text counts as a finished row and skips this step.
    if (level < 20) {
        oruLogSetMessage(text);
        oruLogWriteRow("Unknown", 0, static_cast<oruLogLevel>(level));
        // Points into the shared row buffer, so the lock must stay held until appendRow has
        // written it; appendRow locks again, which the recursive lock permits.
        text = oruLogGetRowBuffer();
    }
    appendRow(text);
    oruLogUnlock();
}

void oruPBlog::appendRow(const char* text)
{
    oruLogLock();
    // Closing the file after every row hands the row to the system at once, so earlier rows
    // survive a crash of the process.
    FILE* f = fopen(m_path.utf8_str(), "ab");
    if (f) {
        char self[32];
        // Keeps the low 32 bits of the address: an object at 0x7f12345678a0 prints as 0x345678a0.
        snprintf(self, sizeof(self), "PBLog this: 0x%08x",
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(this) & 0xffffffffu));
        const size_t placeholderLength = strlen(kPlaceholder);
        const char* rest = text ? text : "";
        // Writes the text before each placeholder, then the address in its place, and resumes
        // behind it. For "aTHIS_OF_PBLOGb" that is "a", the address, and finally "b" by the fputs
        // below; without a hit the whole text goes there.
        for (const char* hit; (hit = strstr(rest, kPlaceholder)) != nullptr; rest = hit + placeholderLength) {
            fwrite(rest, 1, hit - rest, f);
            fputs(self, f);
        }
        fputs(rest, f);
        fclose(f);
    }
    oruLogUnlock();
}

// Rows of the trace log are finished whatever their level (wx's levels included), so they
// are not made into a row a second time.
void oruPBlog::deliverRow(oruLogLevel, const char* row) { appendRow(row); }

void oruPBlog::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&)
{
    DoLog(level, msg.utf8_str());
}
