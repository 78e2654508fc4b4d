/*
 * Skin images are found and loaded here, a control's value is turned into two neighbouring frames
 * with a weight, and those are cross-faded onto a target bitmap. Loading comes first, then the
 * caller sets frameCount from its own frame size, and applyDepth makes the darkened background
 * that drawing uses. Until then no background is drawn, and with a frameCount of 0 no frames are.
 * Label rendering stands apart and shares only the depth factor with the rest.
 */
#include "oruFilmStrip.h"

#include <algorithm>
#include <cmath>

#include <wx/filename.h>

#include "oruControl.h"
#include "oruDirectories.h"
#include "oruMemoryDC.h"

namespace {

// A missing file and one that does not decode both give null, which lets load() go on to its next
// candidate.
boost::shared_ptr<oruBitmap> loadIfPresent(const wxString& path)
{
    boost::shared_ptr<oruBitmap> image;
    if (wxFileName::FileExists(path)) image.reset(oruLoadBitmap(path).release());
    if (image && !image->IsOk()) image.reset();
    return image;
}

}  // namespace

wxString oruFilmStripFamilyName(int32_t number)
{
    wxString name = wxString::Format("%d", int(number));
    name.Last() = 'x';
    return name;
}

float oruFilmStripDepthFactor(float horizontalPercent, float effect)
{
    // At the centre the factor is 1. With an effect of 0.4 it falls to 0.8 at 25 or 75 percent and
    // to 0.6 at either edge.
    return 1.0f - std::fabs(horizontalPercent - 50.0f) * effect / 50.0f;
}

bool oruFilmStripImages::load(const wxString& skinDir, int32_t type, int32_t alternativeType)
{
    // A second call changes nothing and returns false, so callers must not take false to mean that
    // no strip is held.
    if (strip) return false;
    const wxString& root = oruGetDataRoot();
    for (const char* format : {"%s/%s/filmstrip_%d.png", "%s/%s/filmstrip_%d.ogb"}) {
        const wxString path = wxString::Format(format, root, skinDir, int(type));
        if (!strip && wxFileName::FileExists(path)) strip.load(path);
    }
    const wxString family = oruFilmStripFamilyName(alternativeType < 0 ? type : alternativeType);
    const wxString backgrounds[] = {
        wxString::Format("%s/%s/filmstrip_%d_b.png", root, skinDir, int(type)),
        wxString::Format("%s/%s/filmstrip_%d_b.ogb", root, skinDir, int(type)),
        wxString::Format("%s/%s/filmstrip_%s_b.png", root, skinDir, family),
        wxString::Format("%s/%s/filmstrip_%s_b.ogb", root, skinDir, family),
    };
    // The first candidate that loads wins, a type's own background before its family's. The result
    // of load() depends on the strip alone; a missing background is no failure.
    for (const wxString& path : backgrounds)
        if (!backgroundOriginal) backgroundOriginal = loadIfPresent(path);
    return bool(strip);
}

void oruFilmStripImages::applyDepth(float factor)
{
    if (!backgroundOriginal) return;
    background.reset(new oruBitmap(*backgroundOriginal));
    background->adjustBrightness(factor, factor, factor, 1.0f);
}

oruFilmStripFrames oruSelectFilmStripFrames(const oruControlValue& value, int32_t frameCount)
{
    oruFilmStripFrames frames;
    if (frameCount < 1) return frames;
    float p = value.getPosition();
    // The range test guards the division below, since fMax - fMin is its divisor.
    if (value.isIntegerMode() && value.fMax != value.fMin) {
        const float cv = value.m_inverted ? value.positionToValue(1.0f - value.getPosition()) : value.fValue;
        float n = std::floor(cv);
        // Rounding is kept to whole numbers inside the range: for 0.5 to 4.5, n stays within 1 to
        // 4.
        n = std::min(n, std::floor(value.fMax));
        n = std::max(n, std::ceil(value.fMin));
        const float u = value.valueToPosition(n);
        // The picture leans toward the whole value without jumping to it: one third is the real
        // position, two thirds the snapped one. When the range ratio is 1, a position of 0.5 and u
        // = 0.4 give (0.5 + 0.8) / 3, about 0.43.
        p = (p + 2.0f * u * ((value.effectiveMax() - value.fMin) / (value.fMax - value.fMin))) / 3.0f;
    }
    const float warped = value.warpPosition(p);
    const float f = float(frameCount - 1) * warped;
    // Returning the default indices of -1 makes the drawing function skip the frames, and keeps a
    // NaN or infinity out of the integer casts.
    if (!std::isfinite(f)) return frames;
    const float k = std::floor(f);
    // With 11 frames and warped = 0.23, f is 2.3: frame 2 gets weight 0.7 and frame 3 the
    // remaining 0.3.
    frames.firstWeight = k + 1.0f - f;
    const float last = float(frameCount - 1);
    // Clamping happens while still in float, because casting an out-of-range float to an integer
    // is undefined. At the last frame both indices become the same, so the weight no longer
    // matters.
    frames.first = int32_t(std::clamp(k, 0.0f, last));
    frames.second = int32_t(std::clamp(k + 1.0f, 0.0f, last));
    return frames;
}

void oruDrawFilmStripFrames(oruBitmap& target, const oruBitmap& strip, const oruFilmStripFrames& frames, int32_t y,
                            int32_t frameWidth, int32_t frameHeight, float opacity)
{
    if (frames.first < 0 || frameHeight < 1) return;
    const int32_t w = std::min(frameWidth, strip.GetWidth());
    // This is the row just below the lower frame, 128 for frames 2 and 3 of 32 rows. The 64-bit
    // product cannot wrap, and once it is within the strip's height the 32-bit row products below
    // fit too. A pair reaching past the strip is skipped whole.
    const int64_t bottom = int64_t(std::max(frames.first, frames.second) + 1) * frameHeight;
    if (w < 1 || bottom > strip.GetHeight()) return;
    target.crossfadeTwoRegions(&strip, &strip, frames.firstWeight, 0, y, w, frameHeight, 0,
                               frames.first * frameHeight, 0, frames.second * frameHeight, opacity);
}

void oruFilmStripImages::drawBackgroundAndFrames(oruBitmap& target, const oruControlValue& value, int32_t y,
                                                 int32_t frameWidth, int32_t frameHeight, float opacity) const
{
    if (background) target.drawBitmap(background.get(), 0, y, opacity);
    if (strip)
        oruDrawFilmStripFrames(target, *strip.get(), oruSelectFilmStripFrames(value, frameCount), y, frameWidth,
                               frameHeight, opacity);
}

boost::shared_ptr<oruBitmap> oruRenderFilmStripLabel(oruControl& control, const oruBitmap& backdrop,
                                                     const wxString& text, int32_t width, int32_t labelSize,
                                                     int32_t sy, float depthFactor)
{
    boost::shared_ptr<oruBitmap> label;
    // The font table holds sizes up to 127; a label twice that high is no label of a control.
    if (labelSize < 1 || width < 1) return label;
    labelSize = std::min(labelSize, 63);
    label.reset(new oruBitmap(width, labelSize));
    // The backdrop goes in before the text because the label ends up opaque: these rows are what
    // shows around the letters. If the bitmap cannot be selected, the label is this backdrop
    // alone.
    label->blendRegion(&backdrop, 0, 0, width, labelSize, 0, std::max(sy, 0), 1.0f);
    oruBitmap doubled(2 * width, 2 * labelSize);
    doubled.growDoubleFrom(label.get());
    {
        oruMemoryDC dc;
        if (dc.selectBitmap(&doubled)) {
            wxCoord tw = 0, th = 0;
            // Up to nine sizes are tried, 20 down to 12 for a labelSize of 10. If none fits, the
            // last one stays selected and the text is drawn with it anyway.
            for (int size = 2 * labelSize; size >= 2 * labelSize - 8; --size) {
                dc.SetFont(control.m_fonts->getFont(std::clamp(size, 1, 127), false));
                dc.GetTextExtent(text, &tw, &th);
                if (th <= 2 * labelSize && tw <= 2 * width) break;
            }
            dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
            const wxColour fg = control.GetForegroundColour();
            // Limiting to 255 before the narrowing cast stops a bright channel from wrapping round
            // to a dark one when the factor exceeds 1.
            auto scaled = [&](unsigned char c) { return (unsigned char)std::clamp(int(float(c) * depthFactor), 0, 255); };
            dc.SetTextForeground(wxColour(scaled(fg.Red()), scaled(fg.Green()), scaled(fg.Blue())));
            // The doubled bitmap is 2 * width across, so its middle is at x = width; text 30 wide
            // in a width of 40 starts at 25.
            dc.DrawText(text, width - tw / 2, 1);
            dc.deselect();
        }
    }
    label->shrinkHalfFrom(&doubled);
    label->setAlpha(1.0f);
    return label;
}
