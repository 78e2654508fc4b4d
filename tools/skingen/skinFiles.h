#pragma once
// Files of the generated skin: PNG (8-bit RGBA, fixed zlib level, no ancillary chunks), JPEG
// (fixed quality, baseline), ICO (one 32-bit image) and the packed film strip ".ogb"; readers
// for PNG, JPEG and ".ogb" so tests compare files with the pixels they were made from; and
// SHA-256 of a bitmap's pixels, the measure of reproducibility. No display, no GUI library.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "oruBitmap.h"

namespace skingen {

bool writePng(const std::string& path, const oruBitmap& bitmap);
bool writeJpeg(const std::string& path, const oruBitmap& bitmap, int quality);
bool writeIco(const std::string& path, const oruBitmap& bitmap);
// PNG of the disguised pixels, signature bytes 1 to 3 replaced (see oruOgbFormat.h).
bool writeOgb(const std::string& path, const oruBitmap& bitmap);
bool writeText(const std::string& path, const std::string& text);

// Encoded forms in memory (what the writers above put in their files).
std::vector<uint8_t> encodePng(const oruBitmap& bitmap);
std::vector<uint8_t> encodeOgb(const oruBitmap& bitmap);

// Readers: null when the file is missing or cannot be decoded.
std::unique_ptr<oruBitmap> readPng(const std::string& path);
std::unique_ptr<oruBitmap> readJpeg(const std::string& path);  // alpha 255
std::unique_ptr<oruBitmap> readOgb(const std::string& path);

// SHA-256 (hex) of width and height (4 bytes each, big-endian) followed by every pixel's red,
// green, blue and alpha bytes, rows from the top.
std::string pixelHash(const oruBitmap& bitmap);
// SHA-256 (hex) of a byte string.
std::string sha256Hex(const uint8_t* data, size_t size);

}  // namespace skingen
