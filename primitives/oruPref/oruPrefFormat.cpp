/*
 * Converts between a file image and a list of records: oruPrefParse checks the header and cuts the
 * rest into records, and oruPrefEncode writes the header and joins them again. Numbers go low byte
 * first through the two helpers, whatever the byte order of the machine. Both directions leave out
 * records of the class that is not saved.
 */
#include "oruPrefFormat.h"

#include <cstring>

using namespace oruPrefLayout;

int32_t oruPrefGetInt32(const uint8_t* at)
{
    // Widened before the shift, since a top byte of 128 or more would overflow a signed int.
    // Example: bytes 1, 2, 0, 0 give 513.
    const uint32_t v = uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
    return static_cast<int32_t>(v);
}

void oruPrefPutInt32(uint8_t* at, int32_t value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
    at[2] = uint8_t(v >> 16);
    at[3] = uint8_t(v >> 24);
}

oruPrefParseResult oruPrefParse(const uint8_t* data, size_t size, std::vector<oruPrefRecord>& records)
{
    // A file shorter than its header is foreign, even when the missing bytes would be the zero
    // high bytes of the version.
    if (size < kHeaderBytes) return oruPrefParseResult::BadHeader;
    uint8_t header[kHeaderBytes];
    std::memcpy(header, data, kHeaderBytes);
    if (std::strncmp(reinterpret_cast<const char*>(header), kMagic, sizeof kMagic) != 0 ||
        oruPrefGetInt32(header + 8) != kVersion)
        return oruPrefParseResult::BadHeader;

    // Cleared only now, so a bad header leaves the caller's list untouched.
    records.clear();
    size_t at = kHeaderBytes;
    while (size - at >= 4) {
        const int32_t recordBytes = oruPrefGetInt32(data + at);
        // A bad length ends the parse, as the start of the next record is then unknown; the signed
        // comparison also stops negative lengths.
        if (recordBytes != int32_t(kIntRecordBytes) && recordBytes != int32_t(kStringRecordBytes)) break;
        if (size - at < size_t(recordBytes)) break;  // cut mid-record: that one is lost
        const uint8_t* record = data + at;
        // Advanced before the skips below, so that continue moves on to the next record.
        at += size_t(recordBytes);
        const int32_t type = oruPrefGetInt32(record + kTypeOffset);
        if (type == kTypeString && size_t(recordBytes) < kStringRecordBytes) continue;
        if (oruPrefGetInt32(record + kClassOffset) == kClassNotSaved) continue;
        records.emplace_back(record, record + recordBytes);
    }
    return oruPrefParseResult::Ok;
}

std::vector<uint8_t> oruPrefEncode(const std::vector<oruPrefRecord>& records)
{
    std::vector<uint8_t> out(kMagic, kMagic + sizeof kMagic);
    // The header bytes after the magic start as zeros.
    out.resize(kHeaderBytes);
    oruPrefPutInt32(out.data() + 8, kVersion);
    for (const oruPrefRecord& r : records) {
        if (oruPrefGetInt32(r.data() + kClassOffset) == kClassNotSaved) continue;
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}
