/*
 * Holds each setting as one raw record in the byte layout of the file, so using an entry means
 * reading and writing fields at fixed offsets, and a save copies records out as they are. The
 * getters, setters and define methods find a record by linear search; a setter that finds none
 * hands over to the define method, which appends one. A load that succeeds in parsing replaces the
 * whole list. The constructor loads and the destructor saves, and changes in between stay in
 * memory until save is called.
 */
#include "oruPref.h"

#include <wx/filename.h>

#include "oruBankFileIo.h"
#include "oruFile.h"
#include "oruLog.h"
#include "oruUtf32Field.h"

using namespace oruPrefLayout;

namespace {

wxString readText(const oruPrefRecord& r, size_t offset, size_t bytes)
{
    return oruUtf32BufferToString(r.data() + offset, bytes);
}

void writeText(oruPrefRecord& r, size_t offset, size_t bytes, const wxString& text)
{
    oruStringToUtf32Buffer(text, r.data() + offset, bytes);
}

int32_t field(const oruPrefRecord& r, size_t offset)
{
    return oruPrefGetInt32(r.data() + offset);
}

void setField(oruPrefRecord& r, size_t offset, int32_t value)
{
    oruPrefPutInt32(r.data() + offset, value);
}

// Writes what a repeated define call may replace in an integer or string entry alike; name, value,
// range, type and size stay as they are.
void setAuxiliary(oruPrefRecord& r, const wxString& text1, const wxString& text2, int32_t auxValue,
                  int32_t storageClass, const wxString& text3)
{
    writeText(r, kText2Offset, kText2Bytes, text2);
    writeText(r, kText1Offset, kText1Bytes, text1);
    setField(r, kAuxValueOffset, auxValue);
    writeText(r, kText3Offset, kText3Bytes, text3);
    setField(r, kClassOffset, storageClass);
}

}  // namespace

oruPref::oruPref(const wxString& path)
{
    if (path.empty()) return;
    setFile(path);
    load();
}

oruPref::~oruPref()
{
    // save takes the lock again on the same thread, as do the define methods called from the
    // setters, so m_lock has to be recursive.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_path.empty()) save();
}

void oruPref::setFile(const wxString& path)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_path = path;
}

wxString oruPref::getFile() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_path;
}

bool oruPref::load()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_path.empty()) return false;
    const char* path = static_cast<const char*>(m_path.utf8_str());
    if (!wxFileName::FileExists(m_path)) {
        ORU_LOG(ORU_LOG_WARNING, "No preferences file %s. First run of program?", path);
        return false;
    }
    oruFile file(m_path, ORU_FILE_READ);
    if (!file.IsOpened()) {
        ORU_LOG(ORU_LOG_WARNING, "Could not open preferences file");
        return false;
    }
    const wxFileOffset length = file.Length();
    // Checked before the read, so an oversized file is not brought into memory; a negative length
    // is a failed query.
    if (length < 0 || uint64_t(length) > kMaxFileBytes) {
        ORU_LOG(ORU_LOG_WARNING, "Preferences file %s is larger than %u bytes: not read", path, unsigned(kMaxFileBytes));
        return false;
    }
    size_t size = 0;
    std::unique_ptr<uint8_t[]> data = file.readAll(size);
    // No data is a failure only when the file has a length. An empty file goes on with size 0 and
    // a pointer to one byte, and oruPrefParse rejects it as too short for a header.
    if (!data && length > 0) {
        ORU_LOG(ORU_LOG_WARNING, "Could not open preferences file");
        return false;
    }
    static const uint8_t kNothing = 0;
    loadFromBytes(data ? data.get() : &kNothing, size);  // a wrong header keeps the entries and still answers true
    return true;
}

bool oruPref::loadFromBytes(const uint8_t* data, size_t size)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::vector<oruPrefRecord> records;
    if (oruPrefParse(data, size, records) != oruPrefParseResult::Ok) {
        ORU_LOG(ORU_LOG_WARNING, "Preferences file wrong version");
        return false;
    }
    m_entries = std::move(records);
    return true;
}

std::vector<uint8_t> oruPref::toBytes() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return oruPrefEncode(m_entries);
}

bool oruPref::save()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_path.empty()) return false;
    // The image is complete in memory before the file is touched.
    const std::vector<uint8_t> bytes = oruPrefEncode(m_entries);
    const oruFileWriteResult result = oruWriteFileAtomically(m_path, bytes.data(), bytes.size());
    if (result != oruFileWriteResult::Ok) {
        ORU_LOG(ORU_LOG_VERBOSE, "Could not create preferences file %s", static_cast<const char*>(m_path.utf8_str()));
        ORU_LOG(ORU_LOG_ERROR, "Preferences not saved: %s; the previous file is kept", oruFileWriteResultText(result));
        return false;
    }
    return true;
}

int oruPref::findEntry(const wxString& name, int32_t type) const
{
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const oruPrefRecord& r = m_entries[i];
        if (readText(r, kNameOffset, kNameBytes) != name) continue;
        if (type != kTypeAny && field(r, kTypeOffset) != type) {
            ORU_LOG(ORU_LOG_ERROR, "Requested preference had wrong type");
            // Searching on lets an integer and a string entry share a name. Example: with only a
            // string entry "x", setInt("x", 5) finds no integer, logs the mismatch and appends a
            // second "x"; after that, a lookup of either type finds its own.
            continue;
        }
        // An integer entry read from a file may come in a string-sized record; a string entry in
        // an integer-sized record never reaches the list.
        return int(i);
    }
    return -1;
}

void oruPref::clampValue(oruPrefRecord& r)
{
    const int32_t value = field(r, kValueOffset);
    const int32_t minimum = field(r, kMinimumOffset);
    const int32_t maximum = field(r, kMaximumOffset);
    if (value < minimum)
        setField(r, kValueOffset, minimum);
    else if (value > maximum)
        setField(r, kValueOffset, maximum);
}

int32_t oruPref::getInt(const wxString& name, int32_t defaultValue) const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const int i = findEntry(name, kTypeInt);
    if (i < 0) return defaultValue;
    // Works on a copy because a loaded value may lie outside its range and reading must not change
    // the entry. Example: 300 stored with the range 0..127 returns 127, while the record keeps
    // 300.
    oruPrefRecord copy(m_entries[size_t(i)]);
    clampValue(copy);
    return field(copy, kValueOffset);
}

bool oruPref::setInt(const wxString& name, int32_t value)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const int i = findEntry(name, kTypeInt);
    if (i < 0) {
        // The full range keeps the value as given; a later defineInt can narrow it.
        defineInt(name, wxString(), wxString(), value, 0, INT32_MIN, INT32_MAX, kClassUser, wxString());
        return true;
    }
    oruPrefRecord& r = m_entries[size_t(i)];
    setField(r, kValueOffset, value);
    clampValue(r);
    return true;
}

wxString oruPref::getString(const wxString& name, const wxString& defaultValue) const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const int i = findEntry(name, kTypeString);
    if (i < 0) return defaultValue;
    // Reading the full value field stays within the record: oruPrefParse drops string entries in
    // shorter records, and defineString creates full-size ones.
    return readText(m_entries[size_t(i)], kValueOffset, kStringValueBytes);
}

bool oruPref::setString(const wxString& name, const wxString& value)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const int i = findEntry(name, kTypeString);
    if (i < 0) {
        defineString(name, wxString(), wxString(), value, 0, kClassUser, wxString());
        return true;
    }
    writeText(m_entries[size_t(i)], kValueOffset, kStringValueBytes, value);
    return true;
}

bool oruPref::defineInt(const wxString& name, const wxString& text1, const wxString& text2, int32_t value,
                        int32_t auxValue, int32_t minimum, int32_t maximum, int32_t storageClass,
                        const wxString& text3)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const int i = findEntry(name, kTypeInt);
    if (i >= 0) {
        oruPrefRecord& r = m_entries[size_t(i)];
        setAuxiliary(r, text1, text2, auxValue, storageClass, text3);
        setField(r, kMinimumOffset, minimum);
        setField(r, kMaximumOffset, maximum);
        // Runs after the new limits are in place. Example: a value of 100 under a new range 0..50
        // becomes 50.
        clampValue(r);
        return false;
    }
    // Zero-filled, so bytes that no field covers go to the file as zeros.
    oruPrefRecord r(kIntRecordBytes, 0);
    setAuxiliary(r, text1, text2, auxValue, storageClass, text3);
    writeText(r, kNameOffset, kNameBytes, name);
    setField(r, kMinimumOffset, minimum);
    setField(r, kMaximumOffset, maximum);
    setField(r, kValueOffset, value);
    // Needs the value and both limits written first; against the initial zero limits every value
    // would become 0.
    clampValue(r);
    setField(r, kTypeOffset, kTypeInt);
    setField(r, kSizeOffset, int32_t(kIntRecordBytes));
    m_entries.push_back(std::move(r));
    return true;
}

bool oruPref::defineString(const wxString& name, const wxString& text1, const wxString& text2, const wxString& value,
                           int32_t auxValue, int32_t storageClass, const wxString& text3)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const int i = findEntry(name, kTypeString);
    if (i >= 0) {
        setAuxiliary(m_entries[size_t(i)], text1, text2, auxValue, storageClass, text3);
        return false;
    }
    oruPrefRecord r(kStringRecordBytes, 0);
    setAuxiliary(r, text1, text2, auxValue, storageClass, text3);
    writeText(r, kNameOffset, kNameBytes, name);
    writeText(r, kValueOffset, kStringValueBytes, value);
    // oruPrefEncode copies the record as it stands, so its type and size have to be in it already.
    setField(r, kTypeOffset, kTypeString);
    setField(r, kSizeOffset, int32_t(kStringRecordBytes));
    m_entries.push_back(std::move(r));
    return true;
}

size_t oruPref::getEntryCount() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_entries.size();
}
