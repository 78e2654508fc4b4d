/*
 * Checks the conversion between wxString and a byte field of big-endian 32-bit units in both
 * directions, including texts too long for the field and fields without a closing zero unit.
 */
#include <gtest/gtest.h>

#include "oruUtf32Field.h"

#include <cstring>
#include <string>

TEST(oruUtf32Field, WritesBigEndianUnitsZeroFilled)
{
    // The size counts bytes and the last unit stays zero, so 20 bytes keep four of ten letters and
    // 4 bytes keep none.
    struct Case {
        std::wstring text;
        size_t size;
        std::string bytes;  // expected field content
    } cases[] = {
        {L"abc", 20, std::string("\0\0\0a\0\0\0b\0\0\0c", 12) + std::string(8, '\0')},
        {L"abcdefghij", 20, std::string("\0\0\0a\0\0\0b\0\0\0c\0\0\0d", 16) + std::string(4, '\0')},
        {L"", 20, std::string(20, '\0')},
        {L"\u00e9\U0001F3B8", 12, std::string("\0\0\0\xE9\0\x01\xF3\xB8\0\0\0\0", 12)},
        {L"xy", 4, std::string(4, '\0')},
    };
    for (const Case& c : cases) {
        // Filling with 0x55 first exposes any byte the writer leaves alone.
        std::string field(c.size, '\x55');
        oruStringToUtf32Buffer(wxString(c.text), field.data(), c.size);
        EXPECT_EQ(field, c.bytes);
    }
}

TEST(oruUtf32Field, ReadsBackAndStaysInsideTheField)
{
    const wxString texts[] = {L"abc", L"", L"C:\\Impulses\\caf\u00e9 \U0001F3B8.wav"};
    for (const wxString& t : texts) {
        unsigned char field[256];
        oruStringToUtf32Buffer(t, field, sizeof field);
        EXPECT_EQ(oruUtf32BufferToString(field, sizeof field), t);
    }
    EXPECT_EQ(oruUtf32BufferToString(nullptr, 128), "");
    // A field whose last unit is not zero is never read beyond its size.
    const unsigned char full[8] = {0, 0, 0, 'o', 0, 0, 0, 'k'};
    EXPECT_EQ(oruUtf32BufferToString(full, sizeof full), "ok");
    // Units that are no character become U+FFFD.
    const unsigned char bad[12] = {0, 0x11, 0, 0, 0, 0, 0xD8, 0, 0, 0, 0, 'z'};
    // 0x00110000 lies above the last code point 0x10FFFF and 0x0000D800 is a surrogate; each gives
    // one U+FFFD and reading goes on to 'z'.
    EXPECT_EQ(oruUtf32BufferToString(bad, sizeof bad), wxString(L"\ufffd\ufffdz"));
}
