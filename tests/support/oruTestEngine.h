#pragma once
// Test doubles shared by the processing-core tests: an engine built on the real engine
// frame (its skip count, chain lock and sample rates) with the product hooks filled in,
// a fake editor link that records panel traffic, and helpers on captured log rows.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "oruFakeEditorServices.h"
#include "oruLogCapture.h"
#include "oruPrecision.h"
#include "oruRoadPeer.h"
#include "oruRowParser.h"
#include "oruStubEngine.h"

template <typename T, int N>
using Precision = oruPrecision<T, N>;
using Precisions = oruPrecisions;

// True when another thread cannot take `lock` right now (asked from a thread of its own:
// the chain lock is re-entrant, so the calling thread would always get it).
inline bool oruLockHeldElsewhere(oruChainLock& lock)
{
    std::atomic<bool> taken{false};
    std::thread probe([&] {
        if (lock.TryEnter()) {
            taken = true;
            lock.Leave();
        }
    });
    probe.join();
    return !taken;
}

template <typename T, int n>
class oruTestEngine : public oruStubEngine<T, n> {
public:
    oruTestEngine() = default;
    const char* getChunkMagic() override { return "TEST"; }

    void setStreamRate(float rate) { this->m_stream.storeStreamRate(rate); }
    // True when another thread cannot take the chain lock right now.
    bool chainLockHeldElsewhere() { return oruLockHeldElsewhere(this->m_chain.lock()); }
    // The chain header's mono switch and level gains.
    void setMono(bool on) { this->m_road.setMono(on); }
    T inputGain() { return orucAudioRoadPeer<T, n>(this->m_road).gain(true); }
    T outputGain() { return orucAudioRoadPeer<T, n>(this->m_road).gain(false); }

protected:
    // An engine with a host that owns its chain, as the product's does.
    explicit oruTestEngine(oruFormatWrapper* host) : oruStubEngine<T, n>(host, 44100.0f, true) {}
};

// Records what the module core asks of the editor; the two splitter types get stand-in
// panels (the k-th panel made is fakePanel(k)), every other type none.
class oruFakeEditorLink : public oruFakeEditorServices {
public:
    oruFakeEditorLink()
    {
        panelFor = [this](const PanelRequest& r) -> oruModulePanel* {
            const bool pathB = r.typeName == "utl_splitter_b";
            if (!pathB && r.typeName != "utl_splitter_a") return nullptr;
            splitterPanels.push_back({r.parent, r.module, r.engine, r.x, r.y, pathB});
            return fakePanel(static_cast<int>(splitterPanels.size()));
        };
    }

    struct SplitterPanel {
        wxWindow* parent;
        II_miscCoreAccess* module;
        II_miscNativeAccess* engine;
        int x, y;
        bool pathB;
    };
    std::vector<SplitterPanel> splitterPanels;
};

// Messages of the captured rows at `level`, in order.
inline std::vector<std::string> oruRowMessages(oruLogCapture& capture, oruLogLevel level)
{
    std::vector<std::string> out;
    for (const auto& row : capture.rows()) {
        if (row.level != level) continue;
        auto parsed = oruParseRow(row.text);
        if (parsed) out.push_back(parsed->message);
    }
    return out;
}
