/*
 * Reads and writes single settings in options.ini through an oruTextFile handle. The one-call
 * helpers open, get or set, and close; the other getters and setters work on a handle the caller
 * keeps open. The setters all end in oruSetOptionString, which saves at once, so closing a handle
 * just frees it. Booleans and numbers are stored as text and parsed when read.
 */
#include "oruOptions.h"

#include "oruDirectories.h"
#include "oruLog.h"
#include "oruTextFile.h"

#include <wx/filefn.h>

#include <climits>

namespace {
const char* logText(const wxString& s) { return s.utf8_str(); }

// Marks a missing key, so that a stored "nan" also reads as missing.
const wxString kMissing = "nan";
}  // namespace

wxString oruGetOptionsPath()
{
    return wxString::Format("%s/options.ini", oruGetDataRoot());
}

oruTextFile* oruOpenOptions(bool forWriting)
{
    return oruOpenOptionsAt(oruGetOptionsPath(), forWriting);
}

oruTextFile* oruOpenOptionsAt(const wxString& path, bool forWriting)
{
    oruTextFile* file = new oruTextFile(path);
    if (forWriting) {
        // Has to precede Open: reading an existing file replaces this with the encoding found
        // there, so it lasts only when there is nothing to read.
        file->setEncoding(ORU_TEXT_UTF16LE);  // for a file created here
        if (!file->Open(path)) {
            if (file->isUnreadable()) {
                // Creating would fail anyway, and the handle refuses to write: the
                // settings already on disk stay as they are.
                ORU_LOG(ORU_LOG_ERROR, "Could not read %s; options cannot be saved", logText(path));
            } else {
                ORU_LOG(ORU_LOG_WARNING, "Could not open %s. Will try to create", logText(path));
                if (!file->Create(path)) ORU_LOG(ORU_LOG_ERROR, "Could not create %s", logText(path));
            }
        }
    } else if (wxFileExists(path)) {
        // The result can be ignored: a missing or unreadable file leaves the handle without lines,
        // and the getters then answer their defaults.
        file->Open(path);
    }
    return file;
}

void oruCloseOptions(oruTextFile* file)
{
    delete file;
}

bool oruReadOptionBool(const wxString& key, bool def)
{
    oruTextFile* file = oruOpenOptions(false);
    const bool value = oruGetOptionBool(file, key, def);
    oruCloseOptions(file);
    return value;
}

bool oruWriteOptionBool(const wxString& key, bool value)
{
    oruTextFile* file = oruOpenOptions(true);
    const bool ok = oruSetOptionBool(file, key, value);
    oruCloseOptions(file);
    return ok;
}

wxString oruGetOptionString(oruTextFile* file, const wxString& key, const wxString& def)
{
    // A line such as "log =" gives `def` as well, since a key line with an empty value does not
    // count as one.
    return file ? file->getValue(key, def) : def;
}

bool oruGetOptionBool(oruTextFile* file, const wxString& key, bool def)
{
    const wxString s = oruGetOptionString(file, key, kMissing);
    if (s == kMissing) return def;
    return s.IsSameAs("true", false) || s.IsSameAs("yes", false) || s.IsSameAs("on", false);
}

int oruGetOptionInt(oruTextFile* file, const wxString& key, int def)
{
    const wxString s = oruGetOptionString(file, key, kMissing);
    if (s == kMissing) return def;
    long long value = 0;
    // Reading stops at the first other character: "12px" gives 12, and "abc" gives 0 rather than
    // `def`.
    for (size_t i = 0; i < s.length() && s[i] >= '0' && s[i] <= '9'; ++i) {
        value = value * 10 + (s[i] - '0');
        // Limiting inside the loop also keeps the next multiplication by 10 far within long long.
        if (value > INT_MAX) value = INT_MAX;  // a hand-edited run of digits saturates
    }
    return int(value);
}

bool oruSetOptionString(oruTextFile* file, const wxString& key, const wxString& value)
{
    if (!file) return false;
    return file->setValue("options", key, value);
}

bool oruSetOptionBool(oruTextFile* file, const wxString& key, bool value)
{
    return oruSetOptionString(file, key, value ? "true" : "false");
}

bool oruSetOptionInt(oruTextFile* file, const wxString& key, int value)
{
    return oruSetOptionString(file, key, wxString::Format("%d", value));
}
