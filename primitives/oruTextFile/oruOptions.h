#pragma once
// The options store: options.ini in the data root, one section "options". Nothing is
// cached: every reader opens the file and closes it again, every set operation rewrites
// the whole file at once. GUI thread and start-up only; never on the audio thread.
//
// Keys in use: "qualitymode" (bool, false), "unit_height" (int, 0), "enable automation"
// (int, 1), "auto select cabs" (bool, true), "log" (bool, false), "log once" (bool,
// false), "debugbuttons" (bool, false).
#include <wx/string.h>

class oruTextFile;

// Path of options.ini: "%s/options.ini" with the data root.
wxString oruGetOptionsPath();

// Reads options.ini into a new handle that the caller passes to oruCloseOptions. Never
// null. For writing, a missing file is created (UTF-16 little-endian with mark); a file
// that exists but cannot be read yields a handle whose set operations refuse to write,
// so the file is never replaced by an empty list.
oruTextFile* oruOpenOptions(bool forWriting);
// The same on an explicit path (tests, tools).
oruTextFile* oruOpenOptionsAt(const wxString& path, bool forWriting);
// Frees the handle; writes nothing. A null handle is ignored.
void oruCloseOptions(oruTextFile* file);

// Open, get, close in one call.
bool oruReadOptionBool(const wxString& key, bool def);
// Open for writing, set, close in one call; returns the write's result.
bool oruWriteOptionBool(const wxString& key, bool value);

// "true", "yes" or "on" in any letter case read as true, any other stored value as
// false; a missing key (or the stored value "nan") gives `def`.
bool oruGetOptionBool(oruTextFile* file, const wxString& key, bool def);
// The stored value, or `def` when the key is absent.
wxString oruGetOptionString(oruTextFile* file, const wxString& key, const wxString& def);
// Leading decimal digits of the stored value (no sign: "-2" reads 0, "07" reads 7),
// saturating at INT_MAX; a missing key (or "nan") gives `def`.
int oruGetOptionInt(oruTextFile* file, const wxString& key, int def);

// Set the key's line in section "options" and rewrite the file. Each returns whether
// the file reached the disk (false for a null handle or an unreadable file).
bool oruSetOptionString(oruTextFile* file, const wxString& key, const wxString& value);
bool oruSetOptionBool(oruTextFile* file, const wxString& key, bool value);   // "true"/"false"
bool oruSetOptionInt(oruTextFile* file, const wxString& key, int value);     // "%d"
