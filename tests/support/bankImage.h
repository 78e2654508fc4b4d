#pragma once
// Test helper: bank images built byte by byte from the documented layout, independently
// of the encoder under test. Chunk byte i of the program in slot s holds (s + i) & 0xFF.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Builds bank images byte by byte, independently of the encoder under test.
struct ImageBuilder {
    std::vector<uint8_t> bytes;
    void le32(int32_t v)
    {
        const uint32_t u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(u >> (8 * i)));
    }
    void name(const std::u32string& text, std::size_t size)
    {
        std::size_t n = 0;
        for (char32_t c : text) {
            bytes.push_back(static_cast<uint8_t>(c >> 24));
            bytes.push_back(static_cast<uint8_t>(c >> 16));
            bytes.push_back(static_cast<uint8_t>(c >> 8));
            bytes.push_back(static_cast<uint8_t>(c));
            n += 4;
        }
        bytes.insert(bytes.end(), size - n, 0);
    }
    ImageBuilder& header(int32_t version = 2, int32_t id = 0, const std::u32string& bankName = U"Bank")
    {
        le32(version);
        le32(id);
        name(bankName, 1024);
        return *this;
    }
    ImageBuilder& record(int32_t slot, const std::u32string& programName, std::size_t chunkBytes,
                         int32_t storedLength = -1000)
    {
        le32(slot);
        name(programName, 512);
        le32(storedLength == -1000 ? static_cast<int32_t>(chunkBytes) : storedLength);
        for (std::size_t i = 0; i < chunkBytes; ++i) bytes.push_back(static_cast<uint8_t>(slot + i));
        return *this;
    }
    // Drops the last `count` bytes.
    ImageBuilder& cut(std::size_t count)
    {
        bytes.resize(bytes.size() - count);
        return *this;
    }
    ImageBuilder& raw(std::size_t count, uint8_t value = 0xAB)
    {
        bytes.insert(bytes.end(), count, value);
        return *this;
    }
};
