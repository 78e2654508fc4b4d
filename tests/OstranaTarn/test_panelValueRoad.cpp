// One road for every value a panel sends: a knob, a switch, a whole-number choice and a
// channel select clicked on the product panels while blocks run on an audio thread of their
// own. Meanwhile another thread holds the engine's chain lock (as a long block or a loader
// would): the click returns without waiting for it, and the module has the new value with the
// next block. Both engines. (Before, switches and whole numbers took the chain lock on the GUI
// thread and held the block up for the setter.)
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "TarnixNative_lumr.h"
#include "oruControl.h"
#include "oruEditorTestBench.h"
#include "oruPanelTestKit.h"
#include "oruPrecision.h"
#include "oruBoundPanel.h"
#include "oruPushButton.h"

namespace {

template <typename T, int n>
class StockEngine : public TarnixNative_lumr<T, n> {
public:
    StockEngine() : TarnixNative_lumr<T, n>(nullptr) {}
    int getModuleHeight() override { return 8; }
    wxSize getGUISize() override { return wxSize(kOruPanelWidth + oruServices().getScrollbarWidth(), 8 * 64); }
};

constexpr int kBlock = 64;

// A thread that plays the engine's blocks when asked, as a host's audio thread does.
class AudioThread {
public:
    explicit AudioThread(std::function<void()> block) : m_block(std::move(block)), m_thread([this] { loop(); }) {}
    ~AudioThread()
    {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    // Plays `blocks` blocks and returns when they are done.
    void run(int blocks)
    {
        std::unique_lock<std::mutex> hold(m_mutex);
        m_asked += blocks;
        m_wake.notify_all();
        m_wake.wait(hold, [this] { return m_done == m_asked; });
    }
    // From now on a block every millisecond until stream(false), as a host's stream plays
    // them whatever the other threads do: the engine sees a stream running however long the
    // test's other work takes on a busy machine.
    void stream(bool on)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_streaming = on;
        m_wake.notify_all();
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> hold(m_mutex);
        for (;;) {
            m_wake.wait_for(hold, std::chrono::milliseconds(1), [this] { return m_stop || m_done < m_asked; });
            if (m_stop) return;
            if (m_done >= m_asked && !m_streaming) continue;
            if (m_done >= m_asked) ++m_asked;  // a block of the stream
            hold.unlock();
            m_block();
            hold.lock();
            ++m_done;
            m_wake.notify_all();
        }
    }
    std::function<void()> m_block;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_asked = 0, m_done = 0;
    bool m_stop = false, m_streaming = false;
    std::thread m_thread;
};

// Holds the engine's chain lock on a thread of its own until told to let go (or until a
// generous deadline, which the test reports as a click that waited for the lock).
class LockHolder {
public:
    explicit LockHolder(oruChainLock& lock)
        : m_thread([this, &lock] {
              lock.Enter();
              m_holding.store(true);
              const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
              while (!m_release.load() && std::chrono::steady_clock::now() < deadline)
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              m_timedOut.store(!m_release.load());
              lock.Leave();
          })
    {
        while (!m_holding.load()) std::this_thread::yield();
    }
    // Lets go; true when the lock was still held for the caller until now.
    bool release()
    {
        const bool held = !m_timedOut.load();
        m_release.store(true);
        m_thread.join();
        return held;
    }

private:
    std::atomic<bool> m_holding{false}, m_release{false}, m_timedOut{false};
    std::thread m_thread;
};

// The controls clicked or turned: each panel's kind of value.
struct Case {
    const char* type;
    const char* control;
};
constexpr Case kCases[] = {
    {"ped_screamer", "IDS_DRIVE"},             // a knob (float)
    {"ped_screamer", "IDS_GERMANIUM"},         // an on/off switch
    {"wah", "IDS_BP"},                         // a whole-number choice
    {"wah", "IDS_TYPE_SMART"},                 // the mode choice
    {"amp_tavrelBrimstar", "IDC_SELECT_ULTRA"}, // a channel select (the panel shows it once it arrived)
};

template <typename P>
class PanelValueRoad : public oruSkinBenchTest {};
TYPED_TEST_SUITE(PanelValueRoad, oruPrecisions);

// The module's value of the control's parameter, as a number (NaN when it does not answer).
double valueOf(II_miscCoreAccess& core, const oruPanelBinding& binding)
{
    float f = 0.0f;
    int i = 0;
    bool b = false;
    switch (binding.kind) {
    case oruBindingKind::Knob: return core.getParameterFloat(binding.parameter, &f) ? f : NAN;
    case oruBindingKind::IntChoice: return core.getParameterInt(binding.parameter, &i) ? i : NAN;
    default: return core.getParameterBool(binding.parameter, &b) ? (b ? 1.0 : 0.0) : NAN;
    }
}

TYPED_TEST(PanelValueRoad, AClickWhileTheChainLockIsHeldElsewhereNeitherWaitsNorIsLost)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.control);
        StockEngine<T, n> engine;
        engine.postCtor(-1, -1);
        engine.setExternalSampleRate(44100.0f);
        engine.setMaxBlockSize(kBlock);
        engine.insertModuleLast(engine.getModuleCoreIndex(c.type));
        wxFrame* frame = new wxFrame(nullptr, wxID_ANY, c.type, wxPoint(0, 0), wxSize(800, 560));
        frame->Show();
        oruGenericGUI* gui = engine.createGUI(frame);
        oruGuiTest::pump(50);
        engine.prepareProcessing();
        auto* panel = dynamic_cast<oruBoundPanel*>(engine.getGUI(0, gui));
        ASSERT_NE(panel, nullptr);
        wxWindow* control = panel->control(c.control);
        ASSERT_NE(control, nullptr);
        const oruPanelBinding* binding = panel->bindingOfWindowId(control->GetId());
        ASSERT_NE(binding, nullptr);

        float in[2][kBlock] = {}, out[2][kBlock];
        {
            AudioThread audio([&] {
                float* ins[2] = {in[0], in[1]};
                float* outs[2] = {out[0], out[1]};
                engine.processPlanar(ins, outs, kBlock);
            });
            audio.run(20);  // the stream runs, on its own thread
            double before = NAN;
            panel->withCore([&](II_miscCoreAccess& m) { before = valueOf(m, *binding); });
            ASSERT_FALSE(std::isnan(before));
            // As a click or a turn comes: the control changes, then its event.
            auto click = [&] {
                if (auto* button = dynamic_cast<oruPushButton*>(control)) {
                    button->setState(!button->getState(), false);
                    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
                    panel->GetEventHandler()->ProcessEvent(event);
                } else if (auto* knob = dynamic_cast<oruControl*>(control)) {
                    const float target = knob->getPosition() < 0.5f ? knob->fMax : knob->fMin;
                    knob->setValue(target);
                    wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, knob->GetId(), int(target));
                    event.SetEventObject(knob);
                    panel->GetEventHandler()->ProcessEvent(event);
                }
            };
            audio.stream(true);  // the click comes while the stream runs
            LockHolder holder(*engine.getChainLock());
            click();
            EXPECT_TRUE(holder.release()) << "the click waited for the chain lock";
            audio.stream(false);
            audio.run(1);
            double after = NAN;
            panel->withCore([&](II_miscCoreAccess& m) { after = valueOf(m, *binding); });
            EXPECT_NE(after, before) << "the value did not reach the module";
        }
        oruGuiTest::pump(20);  // the editor shows what arrived
        frame->Destroy();
        oruGuiTest::pump(20);
    }
}

}  // namespace
