/*
 * Converts text to and from fixed-size record fields one byte at a time, so neither the host's
 * byte order nor the field's alignment matters.
 */
#include "oruUtf32Field.h"

#include <cstdint>
#include <cstring>

namespace {
constexpr uint32_t kReplacement = 0xFFFD;

// Surrogates (D800 to DFFF) are refused because UTF-32 has no pairs.
bool isCharacter(uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }
}  // namespace

void oruStringToUtf32Buffer(const wxString& text, void* field, size_t size)
{
    if (!field) return;
    unsigned char* out = static_cast<unsigned char*>(field);
    // Clearing everything first supplies the terminator and leaves no remains of a longer older
    // text.
    std::memset(out, 0, size);
    if (size < 4) return;
    // For example, 16 bytes give 16 / 4 - 1 = 3 characters; without the return above, sizes below
    // 4 would wrap around.
    const size_t units = (size / 4) - 1;  // the last unit stays zero
    size_t n = 0;
    for (wxString::const_iterator it = text.begin(); it != text.end() && n < units; ++it) {
        uint32_t c = uint32_t(wxUniChar(*it).GetValue());
        if (c == 0) break;  // a zero would end the field early anyway
        if (!isCharacter(c)) c = kReplacement;
        out[4 * n + 0] = uint8_t(c >> 24);
        out[4 * n + 1] = uint8_t(c >> 16);
        out[4 * n + 2] = uint8_t(c >> 8);
        out[4 * n + 3] = uint8_t(c);
        ++n;
    }
}

wxString oruUtf32BufferToString(const void* field, size_t size)
{
    wxString text;
    if (!field) return text;
    const unsigned char* in = static_cast<const unsigned char*>(field);
    // One to three leftover bytes at the end are ignored.
    for (size_t i = 0; i + 4 <= size; i += 4) {
        uint32_t c = (uint32_t(in[i]) << 24) | (uint32_t(in[i + 1]) << 16) |
                     (uint32_t(in[i + 2]) << 8) | in[i + 3];
        if (c == 0) break;
        if (!isCharacter(c)) c = kReplacement;
        text += wxUniChar(c);
    }
    return text;
}
