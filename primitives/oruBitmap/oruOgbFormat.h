#pragma once
// The packed film-strip format ".ogb": a PNG file of 8-bit RGBA pixels whose signature bytes
// 1 to 3 are "OGB" instead of "PNG" (bytes 0 and 4 to 7 stay those of a PNG) and whose pixels
// are disguised: blue, green and red XORed with fixed constants, alpha unchanged. The disguise
// is its own inverse, so the skin generator and the loader share this one function.
// skin/ogb-format.md describes the format for people who write such files.
#include <cstdint>

// Bytes 1 to 3 of an ".ogb" file (a PNG file holds 'P', 'N', 'G' there).
inline constexpr uint8_t kOruOgbSignature[3] = {'O', 'G', 'B'};
// XOR constants of the blue, green and red bytes.
inline constexpr uint8_t kOruOgbMask[3] = {0x5A, 0xC3, 0x96};

// Disguises or undisguises one pixel in memory order blue, green, red, alpha.
inline void oruOgbTransformPixel(uint8_t* bgra)
{
    bgra[0] ^= kOruOgbMask[0];
    bgra[1] ^= kOruOgbMask[1];
    bgra[2] ^= kOruOgbMask[2];
}
