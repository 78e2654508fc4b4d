#pragma once
// utl_tuner: the chain's tuning tool ("Tools"). Passes the signal (or silences it while the
// user tunes, stock id 19) and follows the pitch of channel 0 with orucPitchDetector, reporting
// the nearest note of a 96-note table (176), the deviation in cents (175), the reference pitch
// (177, Hz of entry 48) and the clarity of the last spectral analysis (204). The panel sets a
// selected note (251) and asks for its name as text 252. Without an open panel the module is
// inert: blocks pass untouched and the analysis stands still.
//
// Threads: OnPrepare on the control side under the engine's chain lock; the parameter hooks as
// orucModuleCore::OnSetParameter says (the audio thread too); process on the audio thread under
// the same lock; getParameterText on the GUI thread WITHOUT the lock (it reads only the constant
// note names and the atomic selected note). The buffers, the window and the FFT are allocated
// once, at construction.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "FFTReal.h"
#include "oruEffectModule.h"
#include "orucGenfilter.h"
#include "orucSampleBuffer.h"

// A double stored as two 32-bit words, so that the block keeps 4-byte alignment and its size.
struct oruRawDouble {
    uint32_t words[2];

    double get() const
    {
        double v;
        std::memcpy(&v, words, sizeof v);
        return v;
    }
    oruRawDouble& operator=(double v)
    {
        std::memcpy(words, &v, sizeof v);
        return *this;
    }
};

// The stored block (44 bytes, little-endian). The double and the mute word are read as stored.
struct utl_tuner_preset {
    oruRawDouble referenceHz;  //  0 pitch of note 48 (A 4), Hz
    int32_t mute;              //  8 2006 = output silenced, 0 = the signal passes
    int32_t reserved[8];       // 12 zero from construction, never read
};
static_assert(sizeof(utl_tuner_preset) == 44);

// Pitch of one channel in two stages. Coarse: every 16384 samples a Hann-windowed real FFT
// finds the fundamental's bin (magnitude / bin number, tested against the value at half the
// bin, up to four passes below 0.75 of the last peak) and tunes a band-pass (Q 5) onto it; the
// peak-to-half-bin ratio gives the clarity. Fine: upward zero crossings of the band-passed
// signal, placed to a fraction of a sample, give periods whose frequencies are smoothed (0.1 new,
// 0.9 old) and, within 35..800 Hz, mapped to the nearest note (in Hz, ties to the lower note)
// and a deviation in cents. Rates in Hz of the processing rate.
template <typename T, int n>
class orucPitchDetector {
public:
    static constexpr int kNotes = 96;
    static constexpr int kFrame = 16384;          // samples per coarse analysis
    static constexpr int kBufferSamples = 16484;  // allocated length of both buffers
    static constexpr int kHalf = kFrame / 2;

    orucPitchDetector();  // allocates the buffers, the window and the FFT

    // Note i at reference x 0.0625 x 2^(i/12); rebuilt whole. Any reference is taken.
    void buildNoteTable(double referenceHz);
    // Restarts the detection at rate `sampleRateHz`; reported values keep theirs.
    void reset(T sampleRateHz);
    // Audio thread: one input sample (never changed).
    void analyse(T x);

    double noteFrequency(int j) const { return m_noteHz[j]; }
    // "A 0" .. "G# 7"; the names depend on the index only, so any thread may read them.
    static const char* noteName(int j);

    T cents() const { return m_cents; }
    int noteIndex() const { return m_noteIndex; }
    T smoothedHz() const { return m_smoothedHz; }
    T& clarity() { return m_clarity; }
    const orucGenfilter<T, n>& bandPass() const { return m_bandPass; }
    // The analysis buffer holds a whole frame once `fill` reaches kFrame.
    int fillCount() const { return m_fill; }
    void detectCoarsePitch();
    // Takes `hz` as the smoothed frequency and finds its nearest note and the cents from it.
    void acceptFrequency(T hz);

private:
    // Peak search over the magnitude spectrum; returns the chosen bin and its half bin.
    void searchPeak(int& bin, int& halfBin);

    orucGenfilter<T, n> m_lowPass;     // 600 Hz, Q 0.7
    orucGenfilter<T, n> m_highPass;    // 35 Hz, Q 0.7
    orucGenfilter<T, n> m_bandPass;    // Q 5 at the last accepted coarse frequency
    orucSampleBuffer<T> m_frame;       // analysis buffer, kFrame used
    orucSampleBuffer<T> m_spectrum;    // packed spectrum, kFrame used
    std::vector<T> m_window;           // symmetric Hann, kFrame values
    std::unique_ptr<FFTReal<T>> m_fft; // forward only
    double m_noteHz[kNotes] = {};      // note table, Hz
    int m_fill = 0;                    // samples in the analysis buffer
    T m_sampleRateHz = T(44100);
    double m_sampleCount = 0.0;        // channel-0 samples since the reset
    double m_lastCrossing = -1.0;      // time of the last upward crossing, samples; -1 none
    T m_previousBand = T(1);           // previous band-pass output
    T m_smoothedHz = T(80);            // smoothed frequency
    T m_cents = T(0);                  // deviation from the current note, + = sharp
    int m_noteIndex = 0;               // 0..95
    T m_clarity = T(0);                // ln(peak / half-bin value + 1) of the last analysis
};

template <typename T, int n>
class utl_tuner : public oruEffectModule<T, n, utl_tuner_preset> {
public:
    // What a change of a table row recomputes.
    enum Recompute : int { kMute };
    static constexpr orucParameterRow kParameters[] = {
        ORUC_SWITCH_ROW(utl_tuner_preset, mute, oruStockId::EnableOrDisableFeature1, kOruSwitchOn, 0, kMute),
    };
    // The module's own readouts and commands (not catalogue parameters).
    static constexpr int kCentsReadout = 175;
    static constexpr int kNoteReadout = 176;
    static constexpr int kReferenceHz = 177;      // set: the reference pitch; read answers 0
    static constexpr int kClarityReadout = 204;
    static constexpr int kSelectNote = 251;
    static constexpr int kNoteNameText = 252;

    explicit utl_tuner(II_miscNativeAccess* host);

    const char* getTypeName() override { return "utl_tuner"; }
    int getCategory() override { return 6; }
    int getDefaultChannelMode() override { return 1; }
    // A stored block of up to four bytes more than the tuner's own is taken (its first 44 bytes).
    bool checkPresetSize(int dataSize) override { return dataSize <= this->getPresetDataSize() + 4; }

    void OnPrepare(const orucProcessSpec& spec) override;
    std::span<const orucParameterRow> parameterTable() const override { return kParameters; }
    // Any thread, no chain lock: 252 answers the selected note's name (empty when none is
    // selected) and clears the selection. Answers 0.
    bool getParameterText(int id, wxString* out) override;
    // The same answer through the core's hook, for callers that go through the locked entry.
    bool OnGetParameterText(int id, wxString* out) override { return utl_tuner::getParameterText(id, out); }
    void process(orucSampleBuffer<T> buffers[2], int count, int channels) override;

    orucPitchDetector<T, n>& detector() { return m_detector; }
    bool isMuted() const { return m_muted; }

protected:
    void writeDefaults(utl_tuner_preset& block) override;
    int cleanBlock(utl_tuner_preset& block) override;
    void applyParameter(const orucParameterRow& row, float value) override;
    // Feature 2 (20) is taken and reads off. Reads 175, 176, 177 and 204 and sets 251 answering 0
    // while still writing or storing.
    bool OnSetOtherParameter(int id, float f, int i, bool b) override;
    bool OnGetOtherParameter(int id, float* f, int* i, bool* b) override;

private:
    orucPitchDetector<T, n> m_detector;
    bool m_muted = false;                 // what process tests; follows only sets of id 19
    std::atomic<int> m_selectedNote{-1};  // the note the next text request names; -1 none
};

extern template class orucPitchDetector<float, 0>;
extern template class orucPitchDetector<double, 1>;
extern template class utl_tuner<float, 0>;
extern template class utl_tuner<double, 1>;

// Appends {"utl_tuner", 6, float factory, double factory} to the registry.
void utl_tuner_register(std::vector<MODULE_CORE_INFO>& cores);
