/*
 * Turns bitmaps into PNG, JPEG, ICO and disguised PNG files, reads three of those formats back,
 * and hashes pixels with SHA-256. Bitmap rows are BGRA in memory, so rgbaRows and fromRgba swap
 * red and blue at the boundary; ICO alone stores the rows as they are. PNG and its disguised form
 * are encoded in memory first and then handed to writeBytes, with an empty vector as the failure
 * signal between them. The readers load the whole file into memory and return null when they
 * reject it. Nothing is shared between calls: each one builds and releases its own codec state.
 */
#include "skinFiles.h"

#include <png.h>
#include <stdio.h>  // jpeglib.h needs FILE first
#include <jpeglib.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <fstream>

#include "oruOgbFormat.h"

namespace skingen {
namespace {

// ---- SHA-256 (FIPS 180-4).
class Sha256 {
public:
    // Input may arrive in pieces of any size: bytes gather in m_block, and each full 64 is folded
    // into m_state. The digest depends only on the joined bytes, so pixelHash can add the size
    // header and the pixels separately.
    void add(const uint8_t* data, size_t size)
    {
        for (size_t i = 0; i < size; ++i) {
            m_block[m_used++] = data[i];
            if (m_used == 64) {
                compress();
                m_used = 0;
            }
        }
        m_bits += uint64_t(size) * 8;
    }
    // Pads the message, which changes m_state, so call it once, after the last add. A 3-byte
    // message gets 0x80, then 52 zeros up to offset 56, then the 8 length bytes that complete the
    // block.
    std::string hex()
    {
        // Saved before padding, because the add calls below also increase m_bits and the length
        // field must count the message alone.
        const uint64_t bits = m_bits;
        const uint8_t one = 0x80, zero = 0;
        // If this leaves more than 56 bytes in the block, the zero loop fills it, add compresses
        // it and resets m_used to 0, and the loop runs on to 56 in the next block.
        add(&one, 1);
        while (m_used != 56) add(&zero, 1);
        uint8_t length[8];
        // Big-endian, as SHA-256 requires: the top byte comes first.
        for (int i = 0; i < 8; ++i) length[i] = uint8_t(bits >> (56 - 8 * i));
        add(length, 8);
        static const char* digits = "0123456789abcdef";
        std::string out;
        for (uint32_t word : m_state)
            for (int shift = 28; shift >= 0; shift -= 4) out += digits[(word >> shift) & 15];
        return out;
    }

private:
    // n must stay within 1 to 31; with 0 the left shift would be by 32, which is undefined for a
    // 32-bit value.
    static uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
    void compress()
    {
        static constexpr uint32_t k[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
            0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
            0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
            0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
            0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
            0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
            0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
        uint32_t w[64];
        // Words are assembled from bytes in big-endian order, so the digest is the same on any
        // host.
        for (int i = 0; i < 16; ++i)
            w[i] = uint32_t(m_block[4 * i]) << 24 | uint32_t(m_block[4 * i + 1]) << 16 |
                   uint32_t(m_block[4 * i + 2]) << 8 | m_block[4 * i + 3];
        for (int i = 16; i < 64; ++i) {
            const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            // Unsigned addition wraps modulo 2^32, which the algorithm relies on here and in the
            // rounds below.
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
        uint32_t e = m_state[4], f = m_state[5], g = m_state[6], h = m_state[7];
        for (int i = 0; i < 64; ++i) {
            const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
        }
        // The block's result is added to the previous state, not stored over it, which chains
        // every earlier block into the digest.
        m_state[0] += a; m_state[1] += b; m_state[2] += c; m_state[3] += d;
        m_state[4] += e; m_state[5] += f; m_state[6] += g; m_state[7] += h;
    }

    std::array<uint32_t, 8> m_state{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    uint8_t m_block[64] = {};
    size_t m_used = 0;
    uint64_t m_bits = 0;
};

// Rows of RGBA bytes (the order PNG and the hash use) from a bitmap's BGRA pixels.
std::vector<uint8_t> rgbaRows(const oruBitmap& bitmap, bool disguise)
{
    const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
    std::vector<uint8_t> out(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = bitmap.rowPointer(y);
        uint8_t* dst = out.data() + size_t(y) * size_t(w) * 4;
        for (int x = 0; x < w; ++x) {
            uint8_t p[4] = {row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]};
            // Works on a copy, so the bitmap is untouched, and before the channel swap, so the
            // transform sees BGRA. fromRgba applies the same function to BGRA after swapping back;
            // the round trip depends on it being its own inverse.
            if (disguise) oruOgbTransformPixel(p);
            dst[4 * x + 0] = p[2];
            dst[4 * x + 1] = p[1];
            dst[4 * x + 2] = p[0];
            dst[4 * x + 3] = p[3];
        }
    }
    return out;
}

// Takes tightly packed rows of RGB (channels 3, alpha set to 255) or RGBA (channels 4), top row
// first. Null when the bitmap cannot be created.
std::unique_ptr<oruBitmap> fromRgba(int w, int h, const std::vector<uint8_t>& rgba, int channels, bool undisguise)
{
    auto bitmap = std::make_unique<oruBitmap>(w, h);
    if (!bitmap->IsOk()) return nullptr;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = bitmap->rowPointer(y);
        const uint8_t* src = rgba.data() + size_t(y) * size_t(w) * size_t(channels);
        for (int x = 0; x < w; ++x) {
            const uint8_t* s = src + size_t(x) * size_t(channels);
            row[4 * x + 0] = s[2];
            row[4 * x + 1] = s[1];
            row[4 * x + 2] = s[0];
            row[4 * x + 3] = channels == 4 ? s[3] : 255;
            if (undisguise) oruOgbTransformPixel(row + 4 * x);
        }
    }
    return bitmap;
}

void appendToVector(png_structp png, png_bytep data, png_size_t size)
{
    // The pointer is the output vector that encodeRgbaPng registers with png_set_write_fn.
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}
void noFlush(png_structp) {}

std::vector<uint8_t> encodeRgbaPng(int w, int h, std::vector<uint8_t>& rgba)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Also reached when png itself is null; the destroy call accepts that.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return {};
    }
    // libpng reports errors by jumping back here, so a failure at any later step ends in an empty
    // result and never a partial file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, appendToVector, noFlush);
    // Fixed level and filters: the same pixels always give the same bytes with one libpng.
    png_set_compression_level(png, 6);
    // libpng picks one of these filters for each row; changing the set or the level changes the
    // file bytes but not the decoded pixels.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB | PNG_FILTER_UP | PNG_FILTER_PAETH);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) png_write_row(png, rgba.data() + size_t(y) * size_t(w) * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // An empty vector means the encoder failed; returning before the open leaves an existing file
    // intact. It also means writeText reports false for an empty text.
    if (bytes.empty()) return false;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Flushing before the test brings buffered write errors to light; a failed open shows up here
    // too.
    return bool(file.flush());
}

std::vector<uint8_t> readBytes(const std::string& path)
{
    // A missing file yields an empty vector, which the decoders then reject.
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::unique_ptr<oruBitmap> decodePngBytes(const std::vector<uint8_t>& bytes, bool undisguise)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return nullptr;
    // Set after the header is read, since that step fills in the file's own format; libpng then
    // converts any PNG to 8-bit RGBA, and PNG_IMAGE_SIZE below counts 4 bytes per pixel.
    image.format = PNG_FORMAT_RGBA;
    // Checked before the buffer is allocated, so a header claiming huge dimensions costs no
    // memory. The image must be freed by hand here because png_image_finish_read, which otherwise
    // releases it, is not reached.
    if (image.width == 0 || image.height == 0 || image.width > oruBitmap::kMaxSide ||
        image.height > oruBitmap::kMaxSide) {
        png_image_free(&image);
        return nullptr;
    }
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return nullptr;
    return fromRgba(int(image.width), int(image.height), rgba, 4, undisguise);
}

}  // namespace

std::string sha256Hex(const uint8_t* data, size_t size)
{
    Sha256 sha;
    sha.add(data, size);
    return sha.hex();
}

// Hashes pixels and not file bytes, so the value does not depend on the compressor. The size comes
// first because 2 × 8 and 4 × 4 images could otherwise hold the same 64 bytes and hash alike.
std::string pixelHash(const oruBitmap& bitmap)
{
    Sha256 sha;
    uint8_t size[8];
    const uint32_t w = uint32_t(bitmap.GetWidth()), h = uint32_t(bitmap.GetHeight());
    for (int i = 0; i < 4; ++i) {
        // Width 300 becomes the bytes 0, 0, 1, 44.
        size[i] = uint8_t(w >> (24 - 8 * i));
        size[4 + i] = uint8_t(h >> (24 - 8 * i));
    }
    sha.add(size, 8);
    const std::vector<uint8_t> rgba = rgbaRows(bitmap, false);
    sha.add(rgba.data(), rgba.size());
    return sha.hex();
}

std::vector<uint8_t> encodePng(const oruBitmap& bitmap)
{
    if (!bitmap.IsOk() || bitmap.GetWidth() <= 0) return {};
    std::vector<uint8_t> rgba = rgbaRows(bitmap, false);
    return encodeRgbaPng(bitmap.GetWidth(), bitmap.GetHeight(), rgba);
}

std::vector<uint8_t> encodeOgb(const oruBitmap& bitmap)
{
    if (!bitmap.IsOk() || bitmap.GetWidth() <= 0) return {};
    std::vector<uint8_t> rgba = rgbaRows(bitmap, true);
    std::vector<uint8_t> bytes = encodeRgbaPng(bitmap.GetWidth(), bitmap.GetHeight(), rgba);
    if (bytes.size() < 8) return {};
    // The signature lies outside every chunk and no CRC covers it, so these three bytes can change
    // while the rest remains a valid PNG stream.
    std::memcpy(bytes.data() + 1, kOruOgbSignature, 3);
    return bytes;
}

bool writePng(const std::string& path, const oruBitmap& bitmap) { return writeBytes(path, encodePng(bitmap)); }
bool writeOgb(const std::string& path, const oruBitmap& bitmap) { return writeBytes(path, encodeOgb(bitmap)); }

bool writeText(const std::string& path, const std::string& text)
{
    return writeBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

bool writeJpeg(const std::string& path, const oruBitmap& bitmap, int quality)
{
    if (!bitmap.IsOk() || bitmap.GetWidth() <= 0) return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = JDIMENSION(bitmap.GetWidth());
    cinfo.image_height = JDIMENSION(bitmap.GetHeight());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs the component count and colour space set above, and resets quality and sampling, so
    // those are adjusted only afterwards.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // Full-resolution chroma: thin coloured labels stay sharp.
    for (int c = 0; c < cinfo.num_components; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> line(size_t(bitmap.GetWidth()) * 3);
    for (int y = 0; y < bitmap.GetHeight(); ++y) {
        const uint8_t* row = bitmap.rowPointer(y);
        for (int x = 0; x < bitmap.GetWidth(); ++x) {
            // BGRA to RGB; alpha is dropped, so a transparent pixel is written with its stored
            // colour.
            line[3 * x + 0] = row[4 * x + 2];
            line[3 * x + 1] = row[4 * x + 1];
            line[3 * x + 2] = row[4 * x + 0];
        }
        JSAMPROW rows[1] = {line.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Closing flushes the last buffered bytes, so its result is part of the success test.
    return std::fclose(file) == 0;
}

bool writeIco(const std::string& path, const oruBitmap& bitmap)
{
    const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
    if (!bitmap.IsOk() || w <= 0 || w > 256 || h <= 0 || h > 256) return false;
    std::vector<uint8_t> out;
    auto put16 = [&](uint32_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); };
    auto put32 = [&](uint32_t v) { put16(v & 0xffff); put16(v >> 16); };
    // Mask rows hold one bit per pixel, padded to 4 bytes: width 16 gives 4 bytes, width 48 gives
    // 8.
    const uint32_t maskRow = uint32_t(((w + 31) / 32) * 4);
    // Header, colour rows and mask rows: a 16 × 16 icon takes 40 + 1024 + 64 = 1128 bytes.
    const uint32_t imageBytes = 40 + uint32_t(w * h * 4) + maskRow * uint32_t(h);
    // ICONDIR and one ICONDIRENTRY.
    put16(0); put16(1); put16(1);
    // One byte per side, so 256 is stored as 0, which the format reads as 256.
    out.push_back(uint8_t(w & 0xff)); out.push_back(uint8_t(h & 0xff)); out.push_back(0); out.push_back(0);
    // The image data starts at offset 22, straight after the 6-byte directory and its single
    // 16-byte entry.
    put16(1); put16(32); put32(imageBytes); put32(6 + 16);
    // BITMAPINFOHEADER: height counts the colour rows and the mask rows.
    put32(40); put32(uint32_t(w)); put32(uint32_t(2 * h)); put16(1); put16(32); put32(0);
    put32(uint32_t(w * h * 4)); put32(0); put32(0); put32(0); put32(0);
    for (int y = h - 1; y >= 0; --y) {  // bottom-up
        const uint8_t* row = bitmap.rowPointer(y);
        // The DIB's 32-bit pixels are BGRA like the bitmap's, so rows are copied unswapped.
        out.insert(out.end(), row, row + 4 * w);
    }
    for (int y = h - 1; y >= 0; --y) {  // AND mask: set where transparent
        std::vector<uint8_t> bits(maskRow, 0);
        const uint8_t* row = bitmap.rowPointer(y);
        for (int x = 0; x < w; ++x)
            if (row[4 * x + 3] == 0) bits[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
        out.insert(out.end(), bits.begin(), bits.end());
    }
    return writeBytes(path, out);
}

std::unique_ptr<oruBitmap> readPng(const std::string& path) { return decodePngBytes(readBytes(path), false); }

std::unique_ptr<oruBitmap> readOgb(const std::string& path)
{
    std::vector<uint8_t> bytes = readBytes(path);
    // The size test must come first, as the comparison reads bytes 1 to 3.
    if (bytes.size() < 8 || std::memcmp(bytes.data() + 1, kOruOgbSignature, 3) != 0) return nullptr;
    std::memcpy(bytes.data() + 1, "PNG", 3);
    return decodePngBytes(bytes, true);
}

std::unique_ptr<oruBitmap> readJpeg(const std::string& path)
{
    const std::vector<uint8_t> bytes = readBytes(path);
    if (bytes.size() < 4) return nullptr;
    jpeg_decompress_struct cinfo;
    struct Error {
        jpeg_error_mgr mgr;
        jmp_buf jump;
    } err;
    cinfo.err = jpeg_std_error(&err.mgr);
    // The library's default handler ends the process; this one jumps back to the setjmp below. The
    // cast holds only while mgr is the first member of Error.
    err.mgr.error_exit = [](j_common_ptr c) { longjmp(reinterpret_cast<Error*>(c->err)->jump, 1); };
    // Declared before setjmp, so an error jump skips no destructor and the buffer is released on
    // return.
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Set between reading the header, which chooses defaults, and starting decompression, which
    // fixes the output size and format.
    cinfo.out_color_space = JCS_RGB;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    w = int(cinfo.output_width);
    h = int(cinfo.output_height);
    if (w <= 0 || h <= 0 || w > oruBitmap::kMaxSide || h > oruBitmap::kMaxSide) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    rgb.resize(size_t(w) * size_t(h) * 3);
    // output_scanline is advanced by the library, so it serves as both the loop counter and the
    // row index.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {rgb.data() + size_t(cinfo.output_scanline) * size_t(w) * 3};
        jpeg_read_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return fromRgba(w, h, rgb, 3, false);
}

}  // namespace skingen
