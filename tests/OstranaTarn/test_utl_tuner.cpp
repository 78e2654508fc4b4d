#include "utl_tuner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include <wx/string.h>

#include "oruAllocationCounter.h"
#include "oruFakeEditorServices.h"
#include "oruPreparedModule.h"
#include "oruTestEngine.h"

namespace {

// The module's own ids, which the catalogue does not name.
constexpr int kCents = utl_tuner<float, 0>::kCentsReadout;
constexpr int kNote = utl_tuner<float, 0>::kNoteReadout;
constexpr int kReference = utl_tuner<float, 0>::kReferenceHz;
constexpr int kClarity = utl_tuner<float, 0>::kClarityReadout;
constexpr int kSelectNote = utl_tuner<float, 0>::kSelectNote;
constexpr int kNoteName = utl_tuner<float, 0>::kNoteNameText;

double centsBetween(double hz, double noteHz)
{
    return 1200.0 * std::log2(hz / noteHz);
}

// --- pitch detection ---------------------------------------------------------------------------

template <typename P>
class PitchDetectorTest : public ::testing::Test {
protected:
    using T = typename P::Sample;
    static constexpr int n = P::n;
    using Detector = orucPitchDetector<T, n>;

    // Feeds `seconds` of `partials` ({Hz, amplitude}) at `rate`.
    static void feed(Detector& d, double rate, const std::vector<std::pair<double, double>>& partials, double seconds)
    {
        const long count = long(seconds * rate);
        for (long i = 0; i < count; ++i) {
            double x = 0.0;
            for (auto [hz, amp] : partials) x += amp * std::sin(2.0 * M_PI * hz * double(i) / rate);
            d.analyse(T(x));
        }
    }
};
TYPED_TEST_SUITE(PitchDetectorTest, oruPrecisions);

TYPED_TEST(PitchDetectorTest, NoteTableFromTheReference)
{
    auto d = std::make_unique<typename TestFixture::Detector>();
    d->buildNoteTable(440.0);
    const struct { int j; double hz; const char* name; } cases[] = {
        {0, 27.5, "A 0"}, {3, 32.703195662574829, "C 0"}, {12, 55.0, "A 1"}, {48, 440.0, "A 4"}, {95, 6644.875161279123, "G# 7"}};
    for (const auto& c : cases) {
        EXPECT_NEAR(d->noteFrequency(c.j), c.hz, c.hz * 1e-12) << c.j;
        EXPECT_STREQ(d->noteName(c.j), c.name) << c.j;
    }
}

TYPED_TEST(PitchDetectorTest, NearestNoteIsChosenInHertzWithTiesGoingDown)
{
    using T = typename TestFixture::T;
    auto d = std::make_unique<typename TestFixture::Detector>();
    d->buildNoteTable(440.0);
    const struct { double hz; int note; double cents; } cases[] = {
        {453.08, 48, 50.72},    // halfway in Hz between A 4 and A# 4 (466.16): the lower note, sharp
        {440.0, 48, 0.0},
        {430.0, 48, -39.80},
        {700.0, 56, centsBetween(700.0, 440.0 * std::pow(2.0, 8.0 / 12.0))},
    };
    for (const auto& c : cases) {
        d->acceptFrequency(T(c.hz));
        EXPECT_EQ(d->noteIndex(), c.note) << c.hz;
        EXPECT_NEAR(double(d->cents()), c.cents, 0.01) << c.hz;
    }
}

TYPED_TEST(PitchDetectorTest, ReferencesWithoutANoteAboveStayInTheTable)
{
    using T = typename TestFixture::T;
    auto d = std::make_unique<typename TestFixture::Detector>();
    for (double reference : {40.0, 0.0, -10.0, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()}) {
        d->buildNoteTable(reference);
        for (double hz : {36.0, 300.0, 799.0}) {
            d->acceptFrequency(T(hz));
            EXPECT_GE(d->noteIndex(), 0) << reference;
            EXPECT_LE(d->noteIndex(), 95) << reference;
            EXPECT_TRUE(std::isfinite(double(d->cents()))) << reference << " at " << hz;
        }
    }
    d->buildNoteTable(40.0);  // entry 95 lies at about 604 Hz: the last note is the nearest
    d->acceptFrequency(T(700.0));
    EXPECT_EQ(d->noteIndex(), 95);
    EXPECT_NEAR(double(d->cents()), centsBetween(700.0, d->noteFrequency(95)), 0.01);
}

// A tone's right note within 2 cents after three frames' time at 44.1 kHz, at the lowest and a
// high stream rate (the double-precision engine runs at four times it).
TYPED_TEST(PitchDetectorTest, TonesFindTheirNote)
{
    const double seconds = 3.0 * 16384.0 / 44100.0;
    const std::vector<std::vector<std::pair<double, double>>> tones = {
        {{82.41, 0.5}}, {{110.0, 0.5}}, {{196.0, 0.5}}, {{329.63, 0.5}}, {{440.0, 0.5}},
        {{110.0, 0.2}, {220.0, 0.5}},  // the 2nd harmonic stronger than the fundamental
    };
    const size_t kHarmonicTone = 5;
    for (double stream : {44100.0, 176400.0}) {
        const double rate = stream * TypeParam::kRateFactor;
        for (size_t k = 0; k < tones.size(); ++k) {
            const auto& tone = tones[k];
            // Above 192 kHz a bin is wider than 11 Hz: the fundamental and its half bin merge and
            // the sub-harmonic test cannot tell 110 Hz from 220 Hz.
            if (k == kHarmonicTone && rate > 192000.0) continue;
            auto d = std::make_unique<typename TestFixture::Detector>();
            d->buildNoteTable(440.0);
            d->reset(typename TestFixture::T(rate));
            this->feed(*d, rate, tone, seconds);
            const double hz = tone[0].first;
            const int expected = int(std::lround(12.0 * std::log2(hz / 27.5)));
            EXPECT_EQ(d->noteIndex(), expected) << hz << " Hz at " << rate;
            EXPECT_NEAR(double(d->cents()), centsBetween(hz, d->noteFrequency(expected)), 2.0)
                << hz << " Hz at " << rate;
        }
    }
}

// A step in pitch: with the filters settled on a steady 440 Hz tone, the reading is put back to
// 80 Hz (where a reset leaves it). Every crossing then moves it a tenth of the way to the tone,
// reading k lying at 440 - 360 * 0.9^k; the 68th is still more than 1 cent flat of A 4, the 69th
// within 1 cent.
TYPED_TEST(PitchDetectorTest, ReadingApproachesAStepATenthPerCrossing)
{
    using T = typename TestFixture::T;
    const double rate = 44000.0;  // 100 samples a period: every crossing measures 440 Hz
    auto d = std::make_unique<typename TestFixture::Detector>();
    d->buildNoteTable(440.0);
    d->reset(T(rate));
    long i = 0;
    const auto next = [&] {
        d->analyse(T(0.5 * std::sin(2.0 * M_PI * 440.0 * double(i) / rate)));
        ++i;
    };
    while (i < long(rate)) next();
    ASSERT_NEAR(double(d->smoothedHz()), 440.0, 0.01) << "settled on the tone";
    d->acceptFrequency(T(80));
    struct Reading {
        double hz, cents;
        int note;
    };
    std::vector<Reading> readings;
    for (T last = d->smoothedHz(); readings.size() < 69 && i < long(2 * rate);) {
        next();
        if (d->smoothedHz() == last) continue;
        last = d->smoothedHz();
        readings.push_back({double(last), double(d->cents()), d->noteIndex()});
    }
    ASSERT_EQ(readings.size(), 69u);
    for (size_t k = 0; k < readings.size(); ++k)
        EXPECT_NEAR(readings[k].hz, 440.0 - 360.0 * std::pow(0.9, double(k + 1)), 2e-3) << "reading " << k + 1;
    EXPECT_EQ(readings[67].note, 48);
    EXPECT_LT(readings[67].cents, -1.0) << "68 readings";
    EXPECT_EQ(readings[68].note, 48);
    EXPECT_GT(readings[68].cents, -1.0) << "69 readings";
    EXPECT_LT(readings[68].cents, 0.0);
}

TYPED_TEST(PitchDetectorTest, SilenceChangesNothingAndReadsNoClarity)
{
    using T = typename TestFixture::T;
    auto d = std::make_unique<typename TestFixture::Detector>();
    d->buildNoteTable(440.0);
    d->reset(T(44100));
    d->acceptFrequency(T(300));  // a reading to keep
    d->clarity() = T(3);
    const int note = d->noteIndex();
    const T cents = d->cents();
    const T centre = d->bandPass().m_frequencyHz;
    this->feed(*d, 44100.0, {}, 16384.0 / 44100.0 + 0.01);  // one whole frame of digital silence
    EXPECT_EQ(d->noteIndex(), note);
    EXPECT_EQ(d->cents(), cents);
    EXPECT_EQ(d->smoothedHz(), T(300));
    EXPECT_EQ(d->clarity(), T(0));
    EXPECT_EQ(d->bandPass().m_frequencyHz, centre);
}

// --- the module --------------------------------------------------------------------------------

template <typename P>
class UtlTunerTest : public ::testing::Test {
protected:
    using T = typename P::Sample;
    static constexpr int n = P::n;
    using Module = utl_tuner<T, n>;

    UtlTunerTest()
    {
        services.panelFor = [](const oruFakeEditorServices::PanelRequest&) { return oruFakeEditorServices::fakePanel(1); };
    }
    std::unique_ptr<Module> prepared()
    {
        auto m = oruPreparedModule<Module>(engine);
        buffers[0].grow(512);
        buffers[1].grow(512);
        return m;
    }
    void openPanel(Module& m)
    {
        const int position[2] = {0, 0};
        ASSERT_NE(m.getGUI(nullptr, position), nullptr);
    }
    // Runs a 440 Hz tone on both channels for `seconds`; answers whether every output sample
    // equalled its input.
    bool runTone(Module& m, double seconds, int channels = 2)
    {
        const double rate = m.getSampleRate();
        bool unchanged = true;
        for (long start = 0; start < long(seconds * rate); start += 512) {
            for (int i = 0; i < 512; ++i)
                buffers[0].samples()[i] = buffers[1].samples()[i] =
                    T(0.5 * std::sin(2.0 * M_PI * 440.0 * double(start + i) / rate));
            std::copy(buffers[0].samples(), buffers[0].samples() + 512, in.begin());
            m.process(buffers, 512, channels);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < 512; ++i) unchanged = unchanged && buffers[c].samples()[i] == in[size_t(i)];
        }
        return unchanged;
    }
    static int note(Module& m)
    {
        int i = -1;
        EXPECT_FALSE(m.getParameterInt(kNote, &i));  // answered 0, value written
        return i;
    }
    static wxString noteText(Module& m)
    {
        wxString text = "untouched";
        EXPECT_FALSE(m.getParameterText(kNoteName, &text));
        return text;
    }

    oruFakeEditorServices services;
    oruTestEngine<T, n> engine;
    orucSampleBuffer<T> buffers[2];
    std::vector<T> in = std::vector<T>(512);  // a block's input, kept to compare
};
TYPED_TEST_SUITE(UtlTunerTest, oruPrecisions);

TYPED_TEST(UtlTunerTest, WithoutAPanelTheTunerIsInert)
{
    auto m = this->prepared();
    ASSERT_TRUE(m->setParameterBool(oruCode(oruStockId::EnableOrDisableFeature1), true));
    EXPECT_TRUE(this->runTone(*m, 1.2));  // muted, yet passes: no panel
    EXPECT_EQ(this->note(*m), 0);
    this->openPanel(*m);
    this->runTone(*m, 1.2);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i) ASSERT_EQ(this->buffers[c].samples()[i], 0) << c;
    EXPECT_EQ(this->note(*m), 48);  // the analysis follows the input under the mute
    ASSERT_TRUE(m->setParameterBool(oruCode(oruStockId::EnableOrDisableFeature1), false));
    EXPECT_TRUE(this->runTone(*m, 0.1));
    m->clearGUI();
    m->setParameterFloat(kReference, 300.0f);
    this->runTone(*m, 0.5);
    float cents = 0.0f;
    m->getParameterFloat(kCents, &cents);
    EXPECT_NEAR(cents, 0.0f, 2.0f) << "frozen while the panel is closed";
}

TYPED_TEST(UtlTunerTest, SelectedNoteNamesOnceAndOutOfRangeIsEmpty)
{
    auto m = this->prepared();
    EXPECT_EQ(this->noteText(*m), wxString());  // nothing selected after construction
    EXPECT_FALSE(m->setParameterInt(kSelectNote, 48));
    EXPECT_EQ(this->noteText(*m), wxString("A 4"));
    EXPECT_EQ(this->noteText(*m), wxString());  // the request consumed the selection
    for (int bad : {500, -1, 96, std::numeric_limits<int>::min()}) {
        m->setParameterInt(kSelectNote, bad);
        EXPECT_EQ(this->noteText(*m), wxString()) << bad;
    }
    wxString text = "untouched";
    EXPECT_FALSE(m->getParameterText(253, &text));  // probe-id: not the tuner's
    EXPECT_EQ(text, wxString("untouched"));
    // The core's hook answers alike.
    m->setParameterInt(kSelectNote, 95);
    EXPECT_FALSE(m->OnGetParameterText(kNoteName, &text));
    EXPECT_EQ(text, wxString("G# 7"));
}

TYPED_TEST(UtlTunerTest, ReferencePitchAppliesAtOnce)
{
    auto m = this->prepared();
    ASSERT_TRUE(m->setParameterFloat(kReference, 442.0f));
    float reference = 0.0f;
    EXPECT_FALSE(m->getParameterFloat(kReference, &reference));
    EXPECT_EQ(reference, 442.0f);
    EXPECT_DOUBLE_EQ(m->detector().noteFrequency(48), 442.0);
    EXPECT_EQ(m->block().referenceHz.get(), 442.0);
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), 0.0f, 40.0f, -3.0f}) {
        m->setParameterFloat(kReference, bad);
        this->openPanel(*m);
        this->runTone(*m, 0.8);
        float cents = 0.0f;
        m->getParameterFloat(kCents, &cents);
        EXPECT_TRUE(std::isfinite(cents)) << bad;
        const int note = this->note(*m);
        EXPECT_TRUE(note >= 0 && note < 96) << bad;
        m->setParameterInt(kSelectNote, note);
        this->noteText(*m);
    }
}

TYPED_TEST(UtlTunerTest, SwitchesAndStoredBlocks)
{
    auto m = this->prepared();
    ASSERT_TRUE(m->setParameterBool(oruCode(oruStockId::EnableOrDisableFeature2), true));
    bool feature = true;
    ASSERT_TRUE(m->getParameterBool(oruCode(oruStockId::EnableOrDisableFeature2), &feature));
    EXPECT_FALSE(feature);
    // A float set of 19 passes false: the mute goes off.
    m->setParameterBool(oruCode(oruStockId::EnableOrDisableFeature1), true);
    m->setParameterFloat(oruCode(oruStockId::EnableOrDisableFeature1), 1.0f);
    EXPECT_FALSE(m->isMuted());
    // A stored mute word other than 2006 reads off and is rewritten as 0 at the next prepare.
    m->block().mute = 7;
    bool mute = true;
    m->getParameterBool(oruCode(oruStockId::EnableOrDisableFeature1), &mute);
    EXPECT_FALSE(mute);
    m->unprepare();
    m->prepare();
    EXPECT_EQ(m->block().mute, 0);
    // Eight bytes given directly change only the reference.
    m->setParameterBool(oruCode(oruStockId::EnableOrDisableFeature1), true);
    const double reference = 415.0;
    unsigned char eight[8];
    std::memcpy(eight, &reference, 8);
    m->setPresetData(eight, 8);
    EXPECT_EQ(m->block().referenceHz.get(), 415.0);
    EXPECT_EQ(m->block().mute, kOruSwitchOn);
    EXPECT_TRUE(m->checkPresetSize(48));
    EXPECT_FALSE(m->checkPresetSize(49));
    EXPECT_TRUE(m->checkPresetSize(44));
    // Defaults then a prepare: 440 Hz at note 48, mute off.
    m->unprepare();
    m->setPresetData(nullptr, 0);
    m->prepare();
    EXPECT_DOUBLE_EQ(m->detector().noteFrequency(48), 440.0);
    EXPECT_FALSE(m->isMuted());
}

TYPED_TEST(UtlTunerTest, ClarityIsCleanedOnRead)
{
    using T = typename TestFixture::T;
    auto m = this->prepared();
    const struct { T stored; float read; } cases[] = {{std::numeric_limits<T>::quiet_NaN(), 0.5f},
                                                     {std::numeric_limits<T>::infinity(), 0.5f},
                                                     {std::numeric_limits<T>::denorm_min(), 0.0f},
                                                     {T(2.25), 2.25f}};
    for (const auto& c : cases) {
        m->detector().clarity() = c.stored;
        float clarity = -1.0f;
        EXPECT_FALSE(m->getParameterFloat(kClarity, &clarity));
        EXPECT_EQ(clarity, c.read);
        EXPECT_EQ(float(m->detector().clarity()), c.read);  // written back
    }
}

// With its panel open the tuner analyses every block, completing two analysis frames (transform
// and peak search) here, and still allocates nothing.
TYPED_TEST(UtlTunerTest, AnalysisAllocatesNothing)
{
    auto m = this->prepared();
    this->openPanel(*m);
    m->setParameterBool(oruCode(oruStockId::EnableOrDisableFeature1), true);
    {
        oruScopedAllocationCount probe;
        void* volatile block = ::operator new(8);
        ::operator delete(block);
        ASSERT_EQ(probe.allocations(), 1);
    }
    oruScopedAllocationCount count;
    this->runTone(*m, 2.0 * 16384.0 / 44100.0 + 0.05);
    EXPECT_EQ(count.allocations(), 0);
    EXPECT_GT(double(m->detector().clarity()), 1.5);
}

// The text request runs without the chain lock, against a thread that prepares, sets the
// reference and selects notes (run under the thread sanitizer as well).
TYPED_TEST(UtlTunerTest, TextRequestsRaceNothing)
{
    auto m = this->prepared();
    std::atomic<bool> stop{false};
    std::thread requests([&] {
        while (!stop.load()) {
            wxString text;
            m->getParameterText(kNoteName, &text);
            ASSERT_TRUE(text.empty() || text.length() <= 4);
        }
    });
    for (int round = 0; round < 200; ++round) {
        m->setParameterInt(kSelectNote, round % 100);
        m->setParameterFloat(kReference, 430.0f + float(round % 20));
        if (round % 20 == 0) {
            m->unprepare();
            m->prepare();
        }
    }
    stop.store(true);
    requests.join();
}

}  // namespace
