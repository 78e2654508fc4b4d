// oruBitmap: pixel store, construction, pixel copy.
#include "oruBitmap.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "oruLog.h"

namespace {

constexpr ptrdiff_t kRowAlignBytes = 16;  // default rows are padded to this

}  // namespace

oruBitmap::oruBitmap()
{
    ORU_FUNCTION_SCOPE();
    // A one-pixel store that no routine reaches: width and height stay 0.
    if (makeStore(1, 1, 0)) {
        m_width = 0;
        m_height = 0;
        openRawAccess();
    }
}

oruBitmap::oruBitmap(int width, int height)
{
    makeOrLog(width, height, 0);
}

oruBitmap::oruBitmap(int width, int height, ptrdiff_t strideBytes)
{
    makeOrLog(width, height, strideBytes);
}

oruBitmap::oruBitmap(boost::shared_ptr<oruBitmap> source)
{
    copyFrom(source.get());
}

oruBitmap::oruBitmap(const oruBitmap& other)
{
    copyFrom(&other);
}

oruBitmap::~oruBitmap() = default;

void oruBitmap::copyFrom(const oruBitmap* source)
{
    if (source == nullptr || !source->IsOk()) return;
    if (source->m_width == 0 || source->m_height == 0) {
        // An empty source copies as an empty (valid) bitmap.
        if (makeStore(1, 1, 0)) {
            m_width = 0;
            m_height = 0;
            openRawAccess();
        }
        return;
    }
    // A source of the default layout is copied whole, row padding included, into a store
    // nothing clears first (the copies of kept pictures are made on every load).
    const size_t defaultStride = (size_t(source->m_width) * 4 + size_t(kRowAlignBytes) - 1) / size_t(kRowAlignBytes) *
                                 size_t(kRowAlignBytes);
    const bool whole = source->m_stride > 0 && size_t(source->m_stride) == defaultStride;
    if (!makeStore(source->m_width, source->m_height, 0, !whole)) return;
    openRawAccess();
    if (whole) std::memcpy(m_store.get(), source->m_top, defaultStride * size_t(m_height));
    else copyPixelsFrom(source);
}

void oruBitmap::makeOrLog(int width, int height, ptrdiff_t strideBytes)
{
    if (makeStore(width, height, strideBytes)) {
        openRawAccess();
    } else {
        ORU_LOG(ORU_LOG_ERROR, "Could not create bitmap with size %d x %d", width, height);
    }
}

bool oruBitmap::makeStore(int width, int height, ptrdiff_t strideBytes, bool zeroed)
{
    m_store.reset();
    m_top = nullptr;
    m_stride = 0;
    m_width = 0;
    m_height = 0;
    m_rawOpen = false;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
    const ptrdiff_t minStride = ptrdiff_t(width) * 4;
    if (strideBytes == 0) {
        strideBytes = (minStride + kRowAlignBytes - 1) / kRowAlignBytes * kRowAlignBytes;
    }
    const ptrdiff_t rowBytes = std::abs(strideBytes);
    if (rowBytes < minStride || rowBytes % 4 != 0 || rowBytes > minStride + 4 * ptrdiff_t(kMaxSide)) {
        return false;
    }
    const size_t total = size_t(rowBytes) * size_t(height);
    // Zero-filled: transparent black.
    m_store.reset(zeroed ? new (std::nothrow) uint8_t[total]() : new (std::nothrow) uint8_t[total]);
    if (!m_store) return false;
    m_stride = strideBytes;
    m_top = strideBytes > 0 ? m_store.get() : m_store.get() + ptrdiff_t(total) - rowBytes;
    m_width = width;
    m_height = height;
    return true;
}

void oruBitmap::create(int width, int height)
{
    ORU_FUNCTION_SCOPE();
    makeOrLog(width, height, 0);
}

void oruBitmap::openRawAccess()
{
    if (m_rawOpen) return;
    m_rawOpen = true;
    textColour = oruColour(0, 0, 0);
    fontSize = 11;
    fontBold = false;
}

bool oruBitmap::copyPixelsFrom(const oruBitmap* other)
{
    if (other == nullptr || !IsOk() || !other->IsOk()) return false;
    if (other->m_width != m_width || other->m_height != m_height) return false;
    const size_t rowBytes = size_t(m_width) * 4;
    for (int y = 0; y < m_height; ++y) {
        // memmove: copying a bitmap onto itself is harmless.
        std::memmove(rowPointer(y), other->rowPointer(y), rowBytes);
    }
    return true;
}

oruBitmap* oruBitmap::clone() const
{
    return new oruBitmap(*this);
}
