#pragma once
// One fuzz input against the bitmap library: picks a member, bitmap sizes (0..64) and row
// layouts, offsets (negative, huge) and opacities (NaN, ±inf, −1, 2) from the bytes, runs
// the member and compares the result with a naive reference that clips pixel by pixel.
// Answers an empty text when all agreed, else what differed; out-of-bounds accesses are
// left to the sanitizers.
#include <cstddef>
#include <cstdint>
#include <string>

std::string oruBitmapFuzzOne(const uint8_t* data, size_t size);
