#pragma once
// The value model of every skinned control, without the window: one float value with a range,
// a default, an optional logarithmic position warp and an integer mode, and three optional
// pointers through which the value is written into the owner's data. oruControl derives from
// it; it is wx-free so that the rules can be tested without a display.
//
// Range: clamping and pointer writes start only when both bounds were given (setMin and
// setMax, or setRange). A lower bound above the upper one (or the reverse) swaps them and
// marks the control inverted: the held value fValue is then the mirror of the owner's value
// within the range, so that position 0 shows the owner's maximum. The owner's data always
// receive the owner's (unmirrored) value; the value mirrors only inside the control.
//
// Integer mode (INTEGER_LOCKED, or Ctrl held at the moment of the test): the effective upper
// bound is fMax + 1, so that the last integer gets a full step of the position. The control may
// hold a value up to fMax + 1 then; the owner's data receive it clamped to [fMin, fMax].
//
// GUI thread (the value belongs to a window); nothing here allocates or locks.
#include <cstdint>
#include <string>

class oruControlValue {
public:
    // "Is the Ctrl key held now?". The GUI library installs the real query; tests install
    // their own. Without one, Ctrl counts as not held.
    using KeyQuery = bool (*)();
    static void setCtrlKeyQuery(KeyQuery query);
    static bool isCtrlHeld();

    static constexpr float kNoDefault = 1e20f;        // m_default when there is none
    static constexpr float kDefaultLimit = 1e18f;      // any default above it means none
    static constexpr float kAngleAtZero = 3.926875f;   // radians at position 0 (225 degrees)
    static constexpr float kAngleSweep = 4.71225f;     // radians from position 0 to 1 (270 degrees)

    oruControlValue() { resetValue(); }
    virtual ~oruControlValue() = default;

    // Every value field back to its default; the bound pointers cleared.
    void resetValue();

    // The one entry for every change of the value: number check, clamping, mirroring and the
    // pointer writes (see above). True when the change counts as visible to a window (the
    // argument differs from the value held before and both bounds are known); the window
    // then repaints (oruControl::setValue).
    bool setValueOnly(float x);

    bool resetToDefaultValue();               // false (nothing changes) without a default
    float getPosition() const { return valueToPosition(fValue); }
    float valueToPosition(float v) const;     // (v − fMin) / span; 0 for an empty span
    float positionToValue(float p) const;     // fMin + p × span; no clamping
    float warpPosition(float p) const;        // logarithmic warp when fLog ≥ 0
    float unwarpPosition(float p) const;      // inverse of warpPosition, clamped to 0..1 when warped
    float positionToAngle(float p) const;     // knob pointer angle, radians
    float effectiveMax() const;               // fMax, or fMax + 1 in integer mode
    bool isIntegerMode() const;               // INTEGER_LOCKED or Ctrl held now
    // The owner's value: fValue, or its mirror back when inverted.
    float externalValue() const;
    // The value a tip shows: the owner's value, in integer mode its floor limited to
    // [ceil(fMin), floor(fMax)].
    float displayValue() const;

    // Range setters: see the header comment. They do not re-clamp, except setRange, which
    // sets the owner's value again (so its mirror follows a new inversion).
    void setMin(float x);
    void setMax(float x);
    void setRangeValue(float a, float b, bool unbind);
    // Binds a float of a settings record or preset block and takes its (checked) value;
    // the bound float keeps its value.
    void bindParameterValue(float* p);
    // Binds a float field of a settings record the way an editor does: the field becomes the
    // bound float, its value is cleaned by oruCheckFloat (logged) and set; once both bounds are
    // known that clamps it into the range and writes the clamped value back into the field.
    // Every later change of the value is written into the field. Null unbinds.
    void bindFloatValue(float* field);

    // `dir` with one trailing '/' removed, or else one trailing '\'.
    static std::string trimSkinDir(const std::string& dir);
    // Up to three floats "%f %f %f" read in the C locale; those not present are 0.
    static void parseHSL(const std::string& text, float& hue, float& saturation, float& lightness);

    // Value fields; the pointers are set by the owner and never freed here.
    float m_default = kNoDefault;       // default value; above kDefaultLimit: none
    float fMin = 0.0f;                  // lower bound
    float fMax = 1.0f;                  // upper bound
    float fValue = 0.0f;                // current value (mirrored when inverted)
    float fLog = -1.0f;                 // position warp factor; negative: linear
    bool m_inverted = false;            // bounds were given high to low; never cleared
    bool m_maxSet = false;              // an upper bound was given
    bool m_minSet = false;              // a lower bound was given
    bool INTEGER_LOCKED = false;        // integer mode always on
    float* m_boundFloat = nullptr;      // receives the owner's value
    int32_t* m_boundInt = nullptr;      // receives it truncated toward zero
    float* m_boundParameter = nullptr;  // a settings or preset float; receives the value

private:
    void writeBound(float external);
};
