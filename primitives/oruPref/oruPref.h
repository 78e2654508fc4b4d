#pragma once
// The standalone program's own settings store: named integer and string entries in memory,
// kept on disk as preferences.dat in the data root (layout in oruPrefFormat.h). The audio and
// MIDI code keep their device choices here; the plug-in does not use it.
//
// Lookup is by exact, case-sensitive name and type; names longer than 63 characters are cut
// when stored, so a lookup with the full name finds nothing afterwards. Integer entries carry
// a range that every stored value is clamped to; entries created by the setters span all int32.
//
// Threads: every public operation takes the store's re-entrant lock for its whole duration;
// today's callers are all on the GUI thread. load and save do blocking file I/O.
#include <cstdint>
#include <mutex>
#include <vector>

#include <wx/string.h>

#include "oruPrefFormat.h"

class oruPref {
public:
    // Empty path: a store without file. Otherwise setFile(path) and load().
    explicit oruPref(const wxString& path = wxString());
    // Saves when a path is set.
    ~oruPref();
    oruPref(const oruPref&) = delete;
    oruPref& operator=(const oruPref&) = delete;

    // Stores the path; no disk access.
    void setFile(const wxString& path);
    wxString getFile() const;

    // Replaces the entries by the file's. False (entries unchanged) with no path, no file, a file
    // that does not open or is larger than 16 MiB; true (entries unchanged) for a file of the wrong
    // magic or version; true with the entries read up to the first bad record otherwise.
    bool load();
    // Replaces the file safely: a temporary in the same folder, every write and the close checked,
    // then renamed over the old file. False, with the old file left as it was, on any failure.
    bool save();

    // The file image load would read back; the same bytes save writes.
    std::vector<uint8_t> toBytes() const;
    // load() on an image in memory: false only for a wrong header (entries then unchanged).
    bool loadFromBytes(const uint8_t* data, size_t size);

    // Value of the integer entry `name`, clamped to its range; `defaultValue` when there is none.
    int32_t getInt(const wxString& name, int32_t defaultValue) const;
    // Stores `value` clamped to the entry's range; creates the entry (full int32 range, class 1).
    bool setInt(const wxString& name, int32_t value);
    wxString getString(const wxString& name, const wxString& defaultValue) const;
    // Stores `value` cut to 511 characters; creates the entry (class 1).
    bool setString(const wxString& name, const wxString& value);

    // True when a new entry was created; false when an existing one had its auxiliary fields,
    // storage class and range replaced (its value is then clamped into the new range and
    // `value` is not used).
    bool defineInt(const wxString& name, const wxString& text1, const wxString& text2, int32_t value,
                   int32_t auxValue, int32_t minimum, int32_t maximum, int32_t storageClass,
                   const wxString& text3);
    // The same for a string entry; an existing entry keeps its value.
    bool defineString(const wxString& name, const wxString& text1, const wxString& text2, const wxString& value,
                      int32_t auxValue, int32_t storageClass, const wxString& text3);

    size_t getEntryCount() const;

private:
    // Index of the first entry of that name and type (kTypeAny: any type), -1 for none. An entry of
    // the name with another type is reported and passed over.
    int findEntry(const wxString& name, int32_t type) const;
    static void clampValue(oruPrefRecord& record);

    mutable std::recursive_mutex m_lock;
    wxString m_path;                       // empty: no file
    std::vector<oruPrefRecord> m_entries;  // file order after a load, then creation order
};
