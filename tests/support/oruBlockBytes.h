#pragma once
// Reads a stored 32-bit field of a preset block at a byte offset, as a file would hold it, so
// tests check the stored layout rather than the member names.
#include <cstddef>
#include <cstdint>
#include <cstring>

template <typename Block>
float oruReadBlockFloat(const Block& block, size_t offset)
{
    float v;
    std::memcpy(&v, reinterpret_cast<const char*>(&block) + offset, 4);
    return v;
}

template <typename Block>
int32_t oruReadBlockInt(const Block& block, size_t offset)
{
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const char*>(&block) + offset, 4);
    return v;
}
