#pragma once
// Message digest and text encoding the standalone program needs for its audio configuration
// fingerprint: MD5 (RFC 1321) over bytes and Base64 (RFC 4648, standard alphabet, with padding).
// Pure functions, any thread; they allocate only their result.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The 16-byte MD5 digest of `size` bytes at `data`.
std::array<uint8_t, 16> oruMd5(const void* data, size_t size);
// `size` bytes as Base64 text, padded with '=' to a multiple of four characters.
std::string oruBase64(const void* data, size_t size);
// Base64 of the MD5 of the text's bytes (24 characters).
std::string oruMd5Base64(const std::string& bytes);
