#pragma once
// The rules the module panels share, without a window: the knobs' whole-number rule, the
// texts the panels show in tips, the compressor's meter value, the level meter's learn, the
// three-channel selector and the cabinet's impulse list. Each panel class (<type>_gui.cpp)
// calls these; tests check them without a display.
//
// Threads: GUI thread (nothing here locks or keeps state between calls, except the learn
// object, which belongs to one panel).
#include <string>
#include <vector>

class oruControlValue;

// ---- Knobs

// A value in whole numbers within [lo, hi]: floor(v) capped at floor(hi), then raised to
// ceil(lo). The order matters: when no whole number lies inside the range, ceil(lo) wins.
float oruWholeNumber(float v, float lo, float hi);

// The value a knob handler sends for `knob`: the value as the user sees it (mirrored back for
// a range given high to low), in whole numbers when the knob is INTEGER_LOCKED or Ctrl is held
// (the flag is tested first, the keyboard only when it is clear) or when `alwaysWhole` is set.
float oruKnobValue(const oruControlValue& knob, bool alwaysWhole = false);

// ---- Tip texts

// An equaliser band's tip: "-3.0 dB (500 Hz)".
std::string oruEqBandTip(float gainDb, float frequencyHz);
// The delay knob's tip: "Delay: 500 ms (120 BPM)\n(Press and hold SHIFT for greater
// precision.)"; the tempo is 60000 / ms in single precision, "-" for a delay of 0 or less.
std::string oruDelayTip(float delayMs);

// ---- Meters

// The compressor's bar from its gain reduction (dB, 0 or below while compressing): −r / 24
// while the module is active, else 0. 24 dB of reduction fill the bar.
float oruCompressorBarValue(float reductionDb, bool active);

// The level meter's learn: 50 ticks (about 5 s at 100 ms) in which the output level follows
// the loudest peak so that it reaches 0 dB. Owned by one panel.
class oruLevelLearn {
public:
    static constexpr int kTicks = 50;
    static constexpr float kLimitDb = 32.0f;  // the level stays within ±32 dB

    // The learn button was pressed: a learn starts.
    void start() { m_countdown = kTicks; }
    // The learn button was released or the knob turned: the learn stops at once.
    void cancel() { m_countdown = -1; }
    bool running() const { return m_countdown > 0; }

    // What one meter tick does: while a learn runs, its 50th tick releases the learn button
    // (without a click) and each tick before sets the level from the peak hold (levelFor).
    struct Step {
        bool setLevel = false;  // read the peak hold, write levelFor(peak) without host report
        bool release = false;   // release the learn button without a click event
    };
    Step tick();
    // The output level that brings a peak (dB) to 0 dB: −peak within ±32 dB.
    static float levelFor(float peakHoldDb);

private:
    int m_countdown = -1;  // ticks left; below 1: no learn runs
};

// ---- The three-channel amplifier's selector

// The channel a selector value picks: 0 clean, 1 crunch, 2 ultra; -1 when the whole number
// of the value is none of them.
int oruSelectorChannel(float value, float lo, float hi);
// Where the refresh puts the selector for a channel: the channel plus 0.5 on an
// integer-locked selector (the middle of its step), plus 0.00001 otherwise.
float oruSelectorPosition(int channel, bool integerLocked);

// ---- The cabinet's impulse list

struct oruImpulseEntry {
    std::string label;     // "sub | B": folders joined by " | ", ".ewav" dropped
    std::string relative;  // "sub/B.ewav": the path below the impulse folder, '/' separated
};
// Every impulse file below `folder` (hidden ones included): first all encoded files
// ("*.ewav"), then all plain ones ("*.wav"), extensions in any letter case. Within a folder
// its files come first, then its subfolders, each by name. A folder reached twice (a link
// back up the tree) is listed once. A missing or empty folder gives an empty list.
std::vector<oruImpulseEntry> oruListImpulses(const std::string& folder);
// The label of a relative impulse path: '/' and '\' become " | ", a final ".ewav" (any case)
// is dropped.
std::string oruImpulseLabel(const std::string& relative);
