/*
 * Turns the text of /proc/cpuinfo into a processor name and an identifier string. The reader loads
 * and decodes the whole file, then hands it to the parser, which works on text alone and keeps the
 * first processor's fields. Name and identifier are filled independently, so either can stay empty
 * while the other is set.
 */
#include "oruCpuInfo.h"

#include <string>

#include <wx/ffile.h>
#include <wx/tokenzr.h>

namespace {

// "key<tabs or blanks>: value" of one cpuinfo line; false for another shape.
bool splitLine(const wxString& line, wxString& key, wxString& value)
{
    // Cuts at the first colon, so a value may itself contain colons.
    const int colon = line.Find(':');
    if (colon == wxNOT_FOUND) return false;
    key = line.Left(colon).Trim(true).Trim(false);
    value = line.Mid(colon + 1).Trim(true).Trim(false);
    return true;
}

bool fits(const wxString& value)
{
    // The limit counts UTF-8 bytes, not characters; an overlong value is dropped whole, never
    // shortened.
    return !value.empty() && value.utf8_str().length() <= ORU_CPU_INFO_MAX_BYTES;
}

}  // namespace

oruCpuInfo oruParseCpuInfo(const wxString& text)
{
    oruCpuInfo info{false, wxString(), wxString()};
    wxString vendor, family, model, stepping, name;
    bool seenProcessor = false;
    wxStringTokenizer lines(text, "\n", wxTOKEN_RET_EMPTY_ALL);
    while (lines.HasMoreTokens()) {
        wxString key, value;
        if (!splitLine(lines.GetNextToken(), key, value)) continue;
        if (key == "processor") {
            if (seenProcessor) break;  // the first processor is enough
            seenProcessor = true;
        } else if (key == "model name" && name.empty()) {
            // The first non-empty value wins; an empty one leaves the field open for a later line.
            name = value;
        } else if (key == "vendor_id" && vendor.empty()) {
            vendor = value;
        } else if (key == "cpu family" && family.empty()) {
            family = value;
        } else if (key == "model" && model.empty()) {
            model = value;
        } else if (key == "stepping" && stepping.empty()) {
            stepping = value;
        }
    }
    if (fits(name)) {
        info.bNameRead = true;
        info.strName = name;
    }
    // All four parts are required: vendor X with 6, 158 and 10 gives "X Family 6 Model 158
    // Stepping 10".
    if (!vendor.empty() && !family.empty() && !model.empty() && !stepping.empty()) {
        const wxString identifier = vendor + " Family " + family + " Model " + model + " Stepping " + stepping;
        if (fits(identifier)) info.strIdentifier = identifier;
    }
    return info;
}

oruCpuInfo oruReadCpuInfo()
{
    // /proc files report a length of 0, so they are read in pieces until the end instead
    // of by their reported length.
    wxFFile file("/proc/cpuinfo", "rb");
    if (!file.IsOpened()) return oruCpuInfo{false, wxString(), wxString()};
    std::string bytes;
    char piece[4096];
    size_t got;
    while ((got = file.Read(piece, sizeof piece)) > 0) bytes.append(piece, got);
    // A read error discards the pieces already gathered.
    if (file.Error()) return oruCpuInfo{false, wxString(), wxString()};
    wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
    // FromUTF8 returns an empty string for malformed UTF-8; Latin-1 accepts every byte, so the
    // ASCII keys still parse.
    if (text.empty() && !bytes.empty()) text = wxString(bytes.data(), wxConvISO8859_1, bytes.size());
    return oruParseCpuInfo(text);
}
