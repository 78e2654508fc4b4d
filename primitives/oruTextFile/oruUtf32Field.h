#pragma once
// Fixed-size text fields inside stored records (preferences, program chunks, bank files,
// cabinet settings): the text as UTF-32 big-endian code units, zero-filled to the field's
// size, always ending with at least one zero code unit. A field of `size` bytes (a
// multiple of 4) holds at most (size - 4) / 4 characters; longer text is cut.
#include <wx/string.h>

#include <cstddef>

// Writes `text` into the `size` bytes at `field`. Any thread.
void oruStringToUtf32Buffer(const wxString& text, void* field, size_t size);
// Reads a field back, up to its first zero code unit and never beyond `size`; a null
// field gives an empty text. Code units that are no Unicode character read as U+FFFD.
wxString oruUtf32BufferToString(const void* field, size_t size);
