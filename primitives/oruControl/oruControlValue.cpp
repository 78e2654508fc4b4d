/*
 * Keeps a number inside a range, converts it to and from a 0..1 position and passes it on to the
 * bound pointers. Binding, resetting to the default and setRangeValue all end in setValueOnly,
 * which clamps, mirrors and writes once both bounds are given. Integer mode is tested anew at each
 * conversion, so the same value can have another position while Ctrl is held. The Ctrl query is
 * one pointer shared by all controls.
 */
#include "oruControlValue.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "oruCrackers.h"

namespace {
oruControlValue::KeyQuery g_ctrlQuery = nullptr;
}

void oruControlValue::setCtrlKeyQuery(KeyQuery query) { g_ctrlQuery = query; }

bool oruControlValue::isCtrlHeld() { return g_ctrlQuery && g_ctrlQuery(); }

void oruControlValue::resetValue()
{
    m_default = kNoDefault;
    fMin = 0.0f;
    fMax = 1.0f;
    fValue = 0.0f;
    fLog = -1.0f;
    // The one place here that clears m_inverted; the range setters can only set it.
    m_inverted = m_maxSet = m_minSet = INTEGER_LOCKED = false;
    m_boundFloat = nullptr;
    m_boundInt = nullptr;
    m_boundParameter = nullptr;
}

bool oruControlValue::isIntegerMode() const { return INTEGER_LOCKED || isCtrlHeld(); }

// With a range of 0 to 3 the span becomes 4, so 0, 1, 2 and 3 get a quarter of the travel each.
float oruControlValue::effectiveMax() const { return isIntegerMode() ? fMax + 1.0f : fMax; }

float oruControlValue::valueToPosition(float v) const
{
    const float span = effectiveMax() - fMin;
    return span != 0.0f ? (v - fMin) / span : 0.0f;
}

float oruControlValue::positionToValue(float p) const { return fMin + p * (effectiveMax() - fMin); }

// Bends the travel but keeps both ends: with fLog = 2, position 0.5 becomes log(0.5 * 6.389 + 1) /
// 2, about 0.717, while 0 and 1 stay put.
float oruControlValue::warpPosition(float p) const
{
    if (fLog < 0.0f) return p;
    if (fLog == 0.0f) return p;  // the limit of the formula
    return std::log(p * (std::exp(fLog) - 1.0f) + 1.0f) / fLog;
}

float oruControlValue::unwarpPosition(float p) const
{
    if (fLog < 0.0f) return p;
    const float q = fLog == 0.0f ? p : (std::exp(p * fLog) - 1.0f) / (std::exp(fLog) - 1.0f);
    return std::clamp(q, 0.0f, 1.0f);
}

// The angle falls as the position rises: an unwarped 0.5 gives 3.926875 - 2.356125 = 1.57075, a
// quarter turn.
float oruControlValue::positionToAngle(float p) const { return kAngleAtZero - warpPosition(p) * kAngleSweep; }

float oruControlValue::externalValue() const
{
    // Mirrors through the position: in an inverted range of 0 to 10, a held 3 sits at 0.3 and
    // comes out as 7.
    return m_inverted ? positionToValue(1.0f - getPosition()) : fValue;
}

float oruControlValue::displayValue() const
{
    float v = externalValue();
    if (isIntegerMode()) {
        // The cap matters at the top of the travel: in a range of 0 to 3 the held value can reach
        // 4, which shows as 3.
        v = std::floor(v);
        v = std::min(v, std::floor(fMax));
        v = std::max(v, std::ceil(fMin));
    }
    return v;
}

bool oruControlValue::setValueOnly(float x)
{
    x = oruCheckNumber(x);
    const bool changed = x != fValue;
    fValue = x;
    // Until both bounds are known the number is held as given and no pointer is written.
    if (!m_maxSet || !m_minSet) return false;
    if (fValue > effectiveMax()) fValue = effectiveMax();
    // Written as a negation so that a NaN, which fails every comparison, also ends at fMin.
    if (!(fValue >= fMin)) fValue = fMin;
    // Taken before mirroring, since the owner gets the unmirrored value: in an inverted range of 0
    // to 10, setting 3 holds 7 and writes 3.
    const float external = fValue;
    if (m_inverted) fValue = positionToValue(1.0f - getPosition());
    writeBound(external);
    return changed;
}

void oruControlValue::writeBound(float external)
{
    // The control may hold up to fMax + 1 in integer mode; the owner's data stay in range.
    const float v = std::clamp(external, fMin, fMax);
    if (m_boundFloat) *m_boundFloat = v;
    if (m_boundInt) *m_boundInt = int32_t(v);
    if (m_boundParameter) *m_boundParameter = v;
}

bool oruControlValue::resetToDefaultValue()
{
    if (m_default > kDefaultLimit) return false;
    setValueOnly(m_default);
    return true;
}

void oruControlValue::setMin(float x)
{
    m_minSet = true;
    // Bounds can be swapped only when the other one is already given: after setMax(10), setMin(20)
    // yields 10 to 20, inverted.
    if (m_maxSet && x > fMax) {
        fMin = fMax;
        fMax = x;
        m_inverted = true;
    } else {
        fMin = x;
    }
}

void oruControlValue::setMax(float x)
{
    m_maxSet = true;
    if (m_minSet && x < fMin) {
        fMax = fMin;
        fMin = x;
        m_inverted = true;
    } else {
        fMax = x;
    }
}

void oruControlValue::setRangeValue(float a, float b, bool unbind)
{
    // The owner's value, taken before the range (and perhaps the inversion) changes, is set
    // again; setting the held mirror instead would flip the owner's data.
    const float external = (m_maxSet && m_minSet) ? externalValue() : fValue;
    // Unbinding comes before setValueOnly, so the value clamped to the new range is not written
    // into the old owner's data.
    if (unbind) m_boundFloat = m_boundParameter = nullptr, m_boundInt = nullptr;
    m_minSet = m_maxSet = true;
    if (a > b) {
        fMin = b;
        fMax = a;
        m_inverted = true;
    } else {
        fMin = a;
        fMax = b;
    }
    setValueOnly(external);
}

void oruControlValue::bindParameterValue(float* p)
{
    m_boundParameter = p;
    if (p) setValueOnly(oruCheckNumber(*p));
}

void oruControlValue::bindFloatValue(float* field)
{
    m_boundFloat = field;
    if (field) setValueOnly(oruCheckFloat(*field));
}

std::string oruControlValue::trimSkinDir(const std::string& dir)
{
    std::string out = dir;
    // Removes a single separator: "skin//" keeps one, and "/" alone becomes empty.
    if (!out.empty() && (out.back() == '/' || out.back() == '\\')) out.pop_back();
    return out;
}

void oruControlValue::parseHSL(const std::string& text, float& hue, float& saturation, float& lightness)
{
    float* out[3] = {&hue, &saturation, &lightness};
    for (float* o : out) *o = 0.0f;
    const char* p = text.data();
    const char* end = p + text.size();
    for (float* o : out) {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
        // from_chars rejects a leading plus sign, so it is stepped over here.
        if (p < end && *p == '+') ++p;
        const auto r = std::from_chars(p, end, *o);
        // The first unreadable number ends the parse, and the later ones keep the 0 set above:
        // "0.5 x 2" gives 0.5, 0, 0.
        if (r.ec != std::errc()) {
            *o = 0.0f;
            return;
        }
        p = r.ptr;
    }
}
