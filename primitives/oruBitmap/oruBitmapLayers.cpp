// oruBitmap: rotating layers. A layer is held at twice the control's size; sampling it at
// double density anti-aliases the rotation and the 2:1 reduction in one pass. Sine and
// cosine are computed once a call; per pixel only multiplications and additions remain,
// and the division of premultiplied interpolation is a look-up in oruReciprocalTable.
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "oruBitmap.h"
#include "oruBitmapPixels.h"

using namespace oruPixel;

namespace {

// Bilinear footprint at (u, v): four pixel addresses and their weights, in the order
// (x0, y0), (x0, y1), (x1, y0), (x1, y1). The caller keeps (u, v) at least 2 pixels inside.
struct Footprint {
    const uint8_t* p[4];
    float w[4];
};

Footprint footprint(const oruBitmap& src, float u, float v, bool nextFromSum)
{
    const int x0 = int(u), y0 = int(v);
    const int x1 = nextFromSum ? int(u + 1.0f) : x0 + 1;
    const int y1 = nextFromSum ? int(v + 1.0f) : y0 + 1;
    const float fx = u - float(x0), fy = v - float(y0);
    return {{pixel(src, x0, y0), pixel(src, x0, y1), pixel(src, x1, y0), pixel(src, x1, y1)},
            {(1.0f - fx) * (1.0f - fy), (1.0f - fx) * fy, fx * (1.0f - fy), fx * fy}};
}

bool twiceTheSize(const oruBitmap& layer, const oruBitmap& dst)
{
    return layer.GetWidth() / 2 == dst.GetWidth() && layer.GetHeight() / 2 == dst.GetHeight();
}

bool covers(const oruBitmap& layer, const oruBitmap& dst)
{
    return layer.GetWidth() >= dst.GetWidth() && layer.GetHeight() >= dst.GetHeight();
}

// Sampling positions of the layer and the shadow for one angle and destination size.
struct Turn {
    float s, c, k;  // sine, cosine, 1 / (s² + c²)
    float W, H;     // destination size
    float d;        // shadow displacement, W / 16
    bool shadowed;  // three-layer form (its positions differ by half a pixel)

    Turn(float angle, int width, int height, bool withShadow)
        : s(std::sin(angle)), c(std::cos(angle)), k(1.0f / (s * s + c * c)), W(float(width)), H(float(height)),
          d(0.0625f * float(width)), shadowed(withShadow)
    {
    }
    float u(int j, int i) const
    {
        const float half = shadowed ? 0.5f : 0.0f;
        return k * (((c - 1.0f) * W + 2.0f * float(j) + half) * c + ((s - 1.0f) * H + 2.0f * float(i) + half) * s) -
               0.5f;
    }
    float v(int j, int i) const
    {
        const float half = shadowed ? 0.5f : 0.0f;
        return (W - 2.0f * float(j) - half) * s + (H - 0.5f) + (2.0f * float(i) + half - (H - W) * s - H) * c;
    }
    float shadowX(int j, int i) const
    {
        return k * ((float(j) + 0.5f * (c - 1.0f) * W - d) * c + (float(i) + 0.5f * (s - 1.0f) * H - d) * s);
    }
    float shadowY(int j, int i) const
    {
        return (0.5f * W + d - float(j)) * s + (float(i) - (0.5f * H - 0.5f * W) * s - 0.5f * H - d) * c + 0.5f * H;
    }
};

// (u, v) with room for the bilinear footprint; false for NaN too.
bool insideLayer(float u, float v, const oruBitmap& layer)
{
    return u >= 2.0f && v >= 2.0f && u < float(layer.GetWidth() - 2) && v < float(layer.GetHeight() - 2);
}

// What a footprint covers: the reciprocal of its interpolated alpha (for the premultiplied
// colour), that alpha as a weight (with the opacity) and the overlay's weight over it.
struct Coverage {
    float n, alpha, beta;
};

Coverage coverageOf(const Footprint& f, const uint8_t* over, float opacity)
{
    const float* recip = oruReciprocalTable();
    float A = 0.0f;
    for (int q = 0; q < 4; ++q) A += float(f.p[q][kAlpha]) * f.w[q];
    const float alpha = A / 255.0f * opacity;
    return {recip[A >= 255.0f ? 255 : int(A)], alpha, float(over[kAlpha]) / 255.0f * alpha};
}

#if defined(__SSE2__)
// The three colour channels of a pixel (and its alpha, which the results below leave alone)
// go through the composition side by side in the lanes of one register: each lane does the
// single-precision operations of the one-channel form below, in its order, so the pixels come
// out the same bit for bit.
using Lanes = __m128;

Lanes lanesOf(const uint8_t* p)
{
    uint32_t word;
    std::memcpy(&word, p, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_cvtsi32_si128(int(word));
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
}

// Blends the shadow pixel under (X, Y), truncated, into the destination colour D.
void shadeWithShadow(const oruBitmap& shadow, float X, float Y, int W, int H, float opacity, Lanes& D)
{
    if (!(X > -1.0f && X < float(W) && Y > -1.0f && Y < float(H))) return;
    const uint8_t* sp = pixel(shadow, int(X), int(Y));
    const float gamma = float(sp[kAlpha]) / 255.0f * opacity;
    D = _mm_add_ps(_mm_mul_ps(D, _mm_set1_ps(1.0f - gamma)), _mm_mul_ps(lanesOf(sp), _mm_set1_ps(gamma)));
}

void composePixel(uint8_t* d, const Footprint& f, const uint8_t* over, float opacity, Lanes D)
{
    const Coverage k = coverageOf(f, over, opacity);
    const float n = k.n, alpha = k.alpha, beta = k.beta;
    Lanes C = _mm_setzero_ps();
    for (int q = 0; q < 4; ++q)
        C = _mm_add_ps(C, _mm_mul_ps(_mm_mul_ps(lanesOf(f.p[q]), _mm_set1_ps(float(f.p[q][kAlpha]))),
                                     _mm_set1_ps(f.w[q])));
    C = _mm_mul_ps(C, _mm_set1_ps(n));
    Lanes v = _mm_mul_ps(_mm_mul_ps(C, _mm_set1_ps(alpha)), _mm_set1_ps(1.0f - beta));
    v = _mm_add_ps(v, _mm_mul_ps(lanesOf(over), _mm_set1_ps(beta)));
    v = _mm_add_ps(v, _mm_mul_ps(D, _mm_set1_ps(1.0f - alpha)));
    // toByte in every lane: a NaN or anything not above 0 gives 0 (max answers its second
    // operand for a NaN), 255 and above 255, the rest truncated.
    v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    __m128i bytes = _mm_cvttps_epi32(v);
    bytes = _mm_packus_epi16(_mm_packs_epi32(bytes, bytes), bytes);
    const uint32_t colour = uint32_t(_mm_cvtsi128_si32(bytes));
    uint32_t word;
    std::memcpy(&word, d, 4);
    static_assert(kBlue == 0 && kGreen == 1 && kRed == 2 && kAlpha == 3);
    word = (word & 0xFF000000u) | (colour & 0x00FFFFFFu);  // the destination's alpha stays
    std::memcpy(d, &word, 4);
}

Lanes destinationOf(const uint8_t* d) { return lanesOf(d); }
#else
using Lanes = float[3];

// Blends the shadow pixel under (X, Y), truncated, into the destination colour D.
void shadeWithShadow(const oruBitmap& shadow, float X, float Y, int W, int H, float opacity, float D[3])
{
    if (!(X > -1.0f && X < float(W) && Y > -1.0f && Y < float(H))) return;
    const uint8_t* sp = pixel(shadow, int(X), int(Y));
    const float gamma = float(sp[kAlpha]) / 255.0f * opacity;
    for (int ch = 0; ch < 3; ++ch) D[ch] = D[ch] * (1.0f - gamma) + float(sp[ch]) * gamma;
}

void composePixel(uint8_t* d, const Footprint& f, const uint8_t* over, float opacity, float D[3])
{
    const Coverage k = coverageOf(f, over, opacity);
    const float n = k.n, alpha = k.alpha, beta = k.beta;
    for (int ch = 0; ch < 3; ++ch) {
        float C = 0.0f;
        for (int q = 0; q < 4; ++q) C += float(f.p[q][ch]) * float(f.p[q][kAlpha]) * f.w[q];
        C = C * n;
        d[ch] = toByte(C * alpha * (1.0f - beta) + float(over[ch]) * beta + D[ch] * (1.0f - alpha));
    }
}
#endif

}  // namespace

bool oruBitmap::composeLayers(boost::shared_ptr<oruBitmap> layer, boost::shared_ptr<oruBitmap> overlay,
                              boost::shared_ptr<oruBitmap> shadow, float angleRadians, float opacity)
{
    return composeLayers(layer.get(), overlay.get(), shadow.get(), angleRadians, opacity);
}

bool oruBitmap::composeLayers(const oruBitmap* layer, const oruBitmap* overlay, const oruBitmap* shadow,
                              float angleRadians, float opacity)
{
    if (layer == nullptr || overlay == nullptr || !IsOk() || !layer->IsOk() || !overlay->IsOk()) return false;
    if (shadow != nullptr && !shadow->IsOk()) return false;
    if (!twiceTheSize(*layer, *this)) return false;
    // Skins hand in their own overlay and shadow images: one smaller than this bitmap
    // would be read past its end.
    if (!covers(*overlay, *this) || (shadow != nullptr && !covers(*shadow, *this))) return false;
    if (std::isnan(opacity)) return true;
    opacity = unit(opacity);
    const Turn turn(angleRadians, m_width, m_height, shadow != nullptr);
    for (int i = 0; i < m_height; ++i) {
        uint8_t* d = rowPointer(i);
        const uint8_t* over = overlay->rowPointer(i);
        for (int j = 0; j < m_width; ++j, d += 4, over += 4) {
            const float u = turn.u(j, i), v = turn.v(j, i);
            if (!insideLayer(u, v, *layer)) continue;
#if defined(__SSE2__)
            Lanes D = destinationOf(d);
#else
            float D[3] = {float(d[0]), float(d[1]), float(d[2])};
#endif
            if (shadow != nullptr)
                shadeWithShadow(*shadow, turn.shadowX(j, i), turn.shadowY(j, i), m_width, m_height, opacity, D);
            composePixel(d, footprint(*layer, u, v, true), over, opacity, D);
        }
    }
    return true;
}

bool oruBitmap::drawRotatedFrom(const oruBitmap* src, float angleRadians)
{
    if (src == nullptr || !IsOk() || !src->IsOk() || !twiceTheSize(*src, *this)) return false;
    const float s = std::sin(angleRadians), c = std::cos(angleRadians), k = 1.0f / (s * s + c * c);
    const float halfW = float(m_width) / 2.0f, halfH = float(m_height) / 2.0f;
    for (int i = 0; i < m_height; ++i) {
        uint8_t* d = rowPointer(i);
        for (int j = 0; j < m_width; ++j, d += 4) {
            const float u = 2.0f * k *
                            ((float(j) + 0.5f + (c - 1.0f) * halfW) * c + (float(i) + 0.5f + (s - 1.0f) * halfH) * s);
            const float v = 2.0f * ((halfW - float(j) - 0.5f) * s + halfH +
                                    (float(i) + 0.5f - (halfH - halfW) * s - halfH) * c);
            if (!insideLayer(u, v, *src)) continue;
            const Footprint f = footprint(*src, u, v, false);
            float a = 0.0f;
            for (int q = 0; q < 4; ++q) a += float(f.p[q][kAlpha]) * f.w[q];
            a = a / 255.0f;
            for (int ch = 0; ch < 3; ++ch) {
                float C = 0.0f;
                for (int q = 0; q < 4; ++q) C += float(f.p[q][ch]) * f.w[q];
                d[ch] = toByte(C * a + float(d[ch]) * (1.0f - a));
            }
        }
    }
    return true;
}
