/*
 * Works out where splash text may start, its colour, how it is wrapped and styled, and what a
 * timer step has to do. Pixels are read through a callback and oruSplashTick keeps its state in
 * the caller's variables, so nothing is stored here between calls.
 */
#include "oruSplashLayout.h"

#include <algorithm>
#include <cstdlib>

int oruSplashTextTop(int width, int height, const std::function<oruColour(int x, int y)>& pixel)
{
    constexpr int kFrame = 2, kGap = 6, kNoise = 48;  // pixels, pixels, summed channel difference
    if (width <= 2 * kFrame || height <= 2 * kFrame) return 0;
    const oruColour field = pixel(kFrame, height - 1 - kFrame);
    for (int y = height - 1 - kFrame; y >= kFrame; --y)
        for (int x = kFrame; x < width - kFrame; ++x) {
            const oruColour c = pixel(x, y);
            const int difference = std::abs(c.Red() - field.Red()) + std::abs(c.Green() - field.Green()) +
                                   std::abs(c.Blue() - field.Blue());
            // The scan runs upwards, so the first pixel unlike the bottom-left field marks the
            // logo's lowest row: row 199 lets text start at 206. A difference of 16 in each
            // channel sums to 48 and still counts as field.
            if (difference > kNoise) return std::min(height, y + 1 + kGap);
        }
    return 0;
}

oruColour oruSplashTextColour(int width, int height, const std::function<oruColour(int x, int y)>& pixel)
{
    int sum[3] = {0, 0, 0};
    for (int i = 0; i <= 70; i += 10) {
        const int x = std::clamp(i + width / 2 + 50, 0, std::max(width - 1, 0));
        const int y = std::clamp(i + height / 2 + 50, 0, std::max(height - 1, 0));
        const oruColour c = pixel(x, y);
        sum[0] += c.Red();
        sum[1] += c.Green();
        sum[2] += c.Blue();
    }
    const int average[3] = {sum[0] / 8, sum[1] / 8, sum[2] / 8};
    const int f = (average[0] + average[1] + average[2]) / 3;
    // Text turns dark on a light area and light on a dark one but keeps the tint: averages 50, 40,
    // 30 give f = 40 and offset 235, so the text is 245, 235, 225.
    int offset = 0;
    if (f >= 155)
        offset = (255 - f) / 2;
    else if (f <= 105)
        offset = 255 - f / 2;
    uint8_t out[3];
    for (int k = 0; k < 3; ++k) out[k] = uint8_t(std::clamp(average[k] - f + offset, 0, 255));
    return oruColour(out[0], out[1], out[2]);
}

int oruSplashWrapLimit(int width, float charWidth)
{
    if (width <= 0 || !(charWidth > 0.0f)) return 0;
    // Width 400 with 8-pixel characters gives 330 / 8, so 41.
    return int((float(width) * 0.85f - 10.0f) / charWidth);
}

std::vector<wxString> oruSplashWrap(const wxString& text, int limit)
{
    std::vector<wxString> lines;
    wxString rest = text;
    while (!rest.empty()) {
        if (int(rest.length()) < limit + 10) {
            lines.push_back(rest);
            break;
        }
        wxString piece = rest.Left(size_t(std::max(limit, 0)));
        const int blank = piece.Find(' ', true);
        if (blank != wxNOT_FOUND) piece.Truncate(size_t(blank));
        // Taking at least one character ends the loop even when the cut leaves nothing or the
        // limit is 0.
        if (piece.empty()) piece = rest.Left(1);
        lines.push_back(piece);
        rest.Remove(0, piece.length());
    }
    return lines;
}

oruSplashLineStyle oruSplashStyleLine(const wxString& line)
{
    oruSplashLineStyle style;
    style.text = line;
    style.bold = line.Contains("(BOLD)");
    static const struct {
        const char* marker;
        int points;
    } kSizes[] = {{"(+1)", 1}, {"(+2)", 2}, {"(-1)", -1}, {"(-2)", -2}};
    // Different markers add up, (+1) and (+2) giving 3 points, while a repeated one counts once.
    for (const auto& s : kSizes)
        if (line.Contains(s.marker)) style.pointSize += s.points;
    style.text.Replace("(BOLD)", "");
    for (const auto& s : kSizes) style.text.Replace(s.marker, "");
    return style;
}

oruSplashTickActions oruSplashTick(long elapsedMs, int& showParentDelayMs, int closeDelayMs, bool& closing)
{
    oruSplashTickActions actions;
    // `closing` is set but not reset here, so each later call asks for the close again.
    if (elapsedMs > closeDelayMs) closing = true;
    if (showParentDelayMs >= 0 && elapsedMs >= showParentDelayMs) {
        actions.showParent = true;
        showParentDelayMs = -1;
    }
    actions.close = closing;
    return actions;
}
