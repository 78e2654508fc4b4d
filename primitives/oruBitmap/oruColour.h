#pragma once
// oruColour: an RGB colour (each channel 0..255, no alpha) for the headless pixel library.
// It reads like the GUI library's colour (Red(), Green(), Blue(), IsOk()) and is made
// implicitly from one, so GUI code passes its own colours without this library including
// a GUI header. A default-made colour is "not initialised" (IsOk() false).
#include <cstdint>

class oruColour {
public:
    constexpr oruColour() = default;
    constexpr oruColour(uint8_t red, uint8_t green, uint8_t blue)
        : m_red(red), m_green(green), m_blue(blue), m_ok(true)
    {
    }
    // Any colour type with Red(), Green(), Blue() and IsOk() (the GUI library's colour).
    template <class C>
        requires requires(const C& c) { c.Red(); c.Green(); c.Blue(); c.IsOk(); }
    oruColour(const C& c)  // NOLINT: implicit on purpose, see above
        : m_red(uint8_t(c.Red())), m_green(uint8_t(c.Green())), m_blue(uint8_t(c.Blue())), m_ok(c.IsOk())
    {
    }

    constexpr uint8_t Red() const { return m_red; }
    constexpr uint8_t Green() const { return m_green; }
    constexpr uint8_t Blue() const { return m_blue; }
    constexpr bool IsOk() const { return m_ok; }

    constexpr bool operator==(const oruColour&) const = default;

private:
    uint8_t m_red = 0;    // 0..255
    uint8_t m_green = 0;  // 0..255
    uint8_t m_blue = 0;   // 0..255
    bool m_ok = false;    // false: never set (a default-made colour)
};
