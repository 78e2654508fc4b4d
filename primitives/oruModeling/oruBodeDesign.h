#pragma once
// The filter design of the Bode presenter: the settings it remembers for the run of the
// program, the three correction filters set up from them, and the source texts that write the
// design out (one fixed design, or tables of designs over a normalised potentiometer position).
//
// Filter type codes: 0 none, 1 low-pass, 2 high-pass, 3 low shelf (m), 4 high shelf (m),
// 5 peaking band (filter 2 only), 6 second-order low-pass with Q (filter 2 only).
// Display mode codes: 0 probe 1 + probe 2, 1 probe 1 / probe 2, 2 probe 2 / probe 1 (design).
//
// Numbers in the texts are written in the C locale whatever LC_NUMERIC says.
// GUI thread; nothing here is touched by the audio thread.
#include <string>
#include <string_view>
#include <vector>

#include "orucGenfilter.h"

// What the presenter remembers between its windows (defaults at program start).
struct oruBodeRemembered {
    bool lastSmoothDisplay = false;
    int lastDisplayMode = 0;
    int lastReferenceIndex = 0;
    int lastProbe1Index = 0;
    int lastProbe2Index = 0;
    float lastFilterType1 = 0.0f, lastFilterType2 = 0.0f, lastFilterType3 = 0.0f;
    float lastFrequency1 = 1000.0f, lastFrequency2 = 1000.0f, lastFrequency3 = 1000.0f;  // Hz
    float lastFilter1CoarseDb = 0.0f, lastFilter1FineDb = 0.0f;
    float lastFilter2Db = 0.0f, lastFilter2FineDb = 0.0f;
    float lastFilter3CoarseDb = 0.0f, lastFilter3FineDb = 0.0f;
    float lastFilter2Q = 0.7f;
    float lastCoarseGain = 0.0f, lastFineGain = 0.0f;  // dB

    float filterType(int k) const { return k == 0 ? lastFilterType1 : k == 1 ? lastFilterType2 : lastFilterType3; }
    float frequency(int k) const { return k == 0 ? lastFrequency1 : k == 1 ? lastFrequency2 : lastFrequency3; }
    // Effective gain of filter k (0..2) in dB, and the total output gain of filter 1.
    float gainDb(int k) const
    {
        return k == 0 ? lastFilter1CoarseDb + lastFilter1FineDb
             : k == 1 ? lastFilter2Db + lastFilter2FineDb
                      : lastFilter3CoarseDb + lastFilter3FineDb;
    }
    float totalGainDb() const { return lastCoarseGain + lastFineGain; }
};

// A stored type code as a whole number: truncated, anything not a number or out of range -1.
int oruBodeTypeCode(float storedType);

// The three correction filters, set up from the remembered design at sample rate fs.
struct oruBodeDesignFilters {
    orucGenfilter<double, 1> filter[3] = {orucGenfilter<double, 1>(1, 44100.0), orucGenfilter<double, 1>(1, 44100.0),
                                          orucGenfilter<double, 1>(1, 44100.0)};

    // Resets each filter to its neutral design with zero history, then sets it up by its type;
    // filter 1 also gets the total gain as its output level.
    void setUp(const oruBodeRemembered& design, double sampleRateHz);
    // True when filter k runs through the second-order step (filter 2 of type 5 or 6).
    bool secondOrder(int k, const oruBodeRemembered& design) const { return k == 1 && design.lastFilterType2 >= 5.0f; }
    // One step of filter k (channel 0) by the rule above.
    double step(int k, double x, bool secondOrderStep)
    {
        return secondOrderStep ? filter[k].processSample(x, 0) : filter[k].processFirstOrder(x, 0);
    }
};

// One design recorded at a potentiometer position.
struct oruArrayDesign {
    double position = 0.0;
    float frequency[3] = {};
    float gainDb[3] = {};
    float q[3] = {};      // only filter 2's is filled
    int type[3] = {};
    float level[3] = {};  // only filter 1's (the total gain) is filled
};

// The design of the remembered settings at the position typed in `positionText` (its leading
// decimal number, 0 when it starts with none).
oruArrayDesign oruMakeArrayDesign(const oruBodeRemembered& design, std::string_view positionText);

// The one-shot set-up text of the remembered design.
std::string oruOneShotCode(const oruBodeRemembered& design);
// One table of the array text: kind 0 frequency, 1 gain in dB, 2 level, 3 Q; filter 0..2.
std::string oruFormatDesignArray(const std::vector<oruArrayDesign>& designs, const char* tableName, int kind, int filter);
// The whole array text (empty without designs; the first design's types decide its shape).
std::string oruArrayCode(const std::vector<oruArrayDesign>& designs);
