#pragma once
// The byte layout of preferences.dat and of one preference entry, without the store around it.
//
// An entry is one fixed-layout record, held in memory and written to the file as the same bytes.
// Integers are 32-bit little-endian; texts are UTF-32 big-endian code units in fixed fields,
// zero-filled, so a field of N bytes holds at most N/4 - 1 characters.
//
//   offset  size  field
//        0     4  record size: 1692 integer entry, 3728 string entry
//        4   256  name (63 characters)
//      260   256  auxiliary text 1 (63)
//      516  1024  auxiliary text 2 (255)
//     1540     4  auxiliary value
//     1544     4  type: 1 integer, 7 string
//     1548     4  storage class: 6 is never written to the file
//     1552   128  auxiliary text 3 (31)
//     1680    12  integer entry: value, minimum, maximum
//     1680  2048  string entry: value (511)
//
// The file: the magic "qlmpref" with its zero byte, the version 6 (int32), then the records
// back to back, each starting with its size; no count, no terminator, no checksum.
//
// Plain functions on bytes: any thread, no locks, no wx (the fuzz target builds them alone).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace oruPrefLayout {
constexpr size_t kIntRecordBytes = 1692;
constexpr size_t kStringRecordBytes = 3728;
constexpr size_t kSizeOffset = 0;
constexpr size_t kNameOffset = 4, kNameBytes = 256;
constexpr size_t kText1Offset = 260, kText1Bytes = 256;
constexpr size_t kText2Offset = 516, kText2Bytes = 1024;
constexpr size_t kAuxValueOffset = 1540;
constexpr size_t kTypeOffset = 1544;
constexpr size_t kClassOffset = 1548;
constexpr size_t kText3Offset = 1552, kText3Bytes = 128;
constexpr size_t kValueOffset = 1680;
constexpr size_t kMinimumOffset = 1684;
constexpr size_t kMaximumOffset = 1688;
constexpr size_t kStringValueBytes = 2048;

constexpr int32_t kTypeAny = 0;
constexpr int32_t kTypeInt = 1;
constexpr int32_t kTypeString = 7;
constexpr int32_t kClassUser = 1;      // what the setters create
constexpr int32_t kClassNotSaved = 6;  // kept in memory only

constexpr size_t kHeaderBytes = 12;
constexpr char kMagic[8] = {'q', 'l', 'm', 'p', 'r', 'e', 'f', 0};
constexpr int32_t kVersion = 6;
// Whole-file reads stop here: a preferences file of a few dozen entries is a few hundred kB.
constexpr size_t kMaxFileBytes = 16u << 20;
}  // namespace oruPrefLayout

using oruPrefRecord = std::vector<uint8_t>;

int32_t oruPrefGetInt32(const uint8_t* at);
void oruPrefPutInt32(uint8_t* at, int32_t value);

enum class oruPrefParseResult {
    Ok,          // header right; `records` holds the entries read up to the end or the first bad record
    BadHeader,   // wrong magic or version, or fewer than 12 bytes: `records` untouched
};

// Splits a whole file image into its records. Reading ends at the end of the data, at a size
// field other than 1692 or 3728, or at a record cut short; what was read before stays. A string
// entry in a short record and an entry of storage class 6 are dropped.
oruPrefParseResult oruPrefParse(const uint8_t* data, size_t size, std::vector<oruPrefRecord>& records);

// The file image: header, then every record whose storage class is not 6, in order.
std::vector<uint8_t> oruPrefEncode(const std::vector<oruPrefRecord>& records);
