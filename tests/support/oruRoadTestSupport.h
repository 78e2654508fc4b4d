#pragma once
// Test doubles of the audio-road tests: an engine that exposes the block entry's fade and
// level state, and small module types (gain, recorder, merge) that log what the chain walk
// hands them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "oruRoadPeer.h"
#include "oruStockIds.h"
#include "oruTestEngine.h"
#include "utl_splitter.h"

template <typename T, int n>
class oruRoadEngine : public oruTestEngine<T, n> {
public:
    using Base = orucGenericNative<T, n>;

    // Skips the start-up fade-in and output ramp and any pending restart.
    void settle() { road().settle(); }
    void add(orucModuleCore<T, n>* module) { this->m_chain.modulesToChange().push_back(module); }
    T inputGainDb() { return road().levelDb(true).load(); }
    T levelDecay() { return road().levelDecay(); }
    T limiterGain() { return road().limiterGain(); }
    T clipIndicator() { return road().clipIndicator().load(); }
    T inputLevel() { return road().inputLevel().load(); }
    T outputLevel() { return road().outputLevel().load(); }
    void setInputLevel(T v) { road().inputLevel().store(v); }
    void setOutputLevel(T v) { road().outputLevel().store(v); }
    void setClipIndicator(T v) { road().clipIndicator().store(v); }
    void setLimiterGain(T v) { road().limiterGain() = v; }
    void setInputPeakHold(T v) { road().inputPeakHold().store(v); }
    int blockChannels() const { return this->m_road.blockChannelCount(); }
    int chunkSize() { return road().chunkSize(); }
    void setGUI(oruGenericGUI* gui) { this->m_pGUI = gui; }
    // The chain walk alone on `count` samples of the given channels, as the block entry
    // would call it after its fades.
    void walk(std::vector<T>& left, std::vector<T>& right, int channels)
    {
        const int count = static_cast<int>(left.size());
        road().growBlockBuffers(count);
        std::copy(left.begin(), left.end(), this->m_road.block(0));
        if (channels == 2) std::copy(right.begin(), right.end(), this->m_road.block(1));
        this->m_road.setBlockChannels(channels);
        {
            oruChainLocker lock(this->m_chain.lock());
            this->processChain(count);
        }
        std::copy(this->m_road.block(0), this->m_road.block(0) + count, left.begin());
        if (channels == 2) std::copy(this->m_road.block(1), this->m_road.block(1) + count, right.begin());
    }
    int upsample(int count) { return this->m_road.upsample4(count); }
    void downsample(int count) { this->m_road.downsample4(count); }
    T* blockBuffer(int c) { return this->m_road.block(c); }
    void setBlockChannels(int c) { this->m_road.setBlockChannels(c); }

    orucAudioRoadPeer<T, n> road() { return orucAudioRoadPeer<T, n>(this->m_road); }

    oruGenericGUI* createdGUI = nullptr;  // what OnCreateGUI answers
    int refreshes = 0;
    oruGenericGUI* OnCreateGUI(wxWindow*) override { return createdGUI; }
    void OnRefreshGUI() override { ++refreshes; }
};

// A module that scales its signal, records the channel counts and first samples it is
// handed, and applies no fades of its own.
template <typename T, int n>
class oruRoadGain : public orucModuleCore<T, n> {
public:
    oruRoadGain(II_miscNativeAccess* host, T gain, int mode, const char* name = "road_gain")
        : orucModuleCore<T, n>(host), m_gain(gain), m_name(name)
    {
        this->setChannelMode(mode);
    }
    const char* getTypeName() override { return m_name; }
    int getCategory() override { return 1; }
    oruModulePanel* createGUI(wxWindow*, const int*) override { return nullptr; }
    int setPresetData(const void*, int) override { return 1; }
    int getPresetDataSize() override { return 0; }
    unsigned char* copyPresetData() override { return new unsigned char[1]; }
    int getDefaultChannelMode() override { return this->getChannelMode(); }
    void setRamp(orucSampleBuffer<T>*, int, int, bool) override {}
    void process(orucSampleBuffer<T> buffers[2], int count, int channels) override
    {
        calls.push_back(channels);
        if (count > 0) {
            first[0] = buffers[0][0];
            first[1] = channels == 2 ? buffers[1][0] : T(0);
        }
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < count; ++i) buffers[c][i] *= m_gain;
    }

    std::vector<int> calls;  // channel count of every process call
    T first[2] = {};         // first sample of each channel in the last call

private:
    T m_gain;
    const char* m_name;
};

// Merge point: main = path A + path B.
template <typename T, int n>
class oruRoadMerge : public oruRoadGain<T, n> {
public:
    explicit oruRoadMerge(II_miscNativeAccess* host) : oruRoadGain<T, n>(host, T(1), 2, "road_merge") {}
    int getChainRole() override { return oruCode(oruChainRole::Merge); }
    void merge(orucSampleBuffer<T> a[2], orucSampleBuffer<T> b[2], orucSampleBuffer<T> main[2], int count,
               int channels) override
    {
        this->calls.push_back(channels);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < count; ++i) main[c][i] = a[c][i] + b[c][i];
    }
};

// Two parallel paths and what follows them: splitter A, a gain on path A, splitter B, a
// gain on path B, the merge (A + B) and a gain after it; prepared and in the chain.
template <typename T, int n>
struct oruRoadPathChain {
    oruRoadPathChain(oruRoadEngine<T, n>& engine, T gainA, int modeA, T gainB, T gainAfter)
        : openA(&engine), openB(&engine), onA(&engine, gainA, modeA), onB(&engine, gainB, 2),
          after(&engine, gainAfter, 2), merge(&engine)
    {
        for (orucModuleCore<T, n>* m : std::initializer_list<orucModuleCore<T, n>*>{&openA, &onA, &openB, &onB, &merge, &after}) {
            m->prepare();
            engine.add(m);
        }
    }
    utl_splitter_a<T, n> openA;
    utl_splitter_b<T, n> openB;
    oruRoadGain<T, n> onA, onB, after;
    oruRoadMerge<T, n> merge;
};

// Runs one planar block of `channels` (1 or 2) through the engine.
template <typename E>
void oruRunPlanar(E& engine, std::vector<float>& left, std::vector<float>& right, int channels)
{
    float* in[2] = {left.data(), channels == 2 ? right.data() : nullptr};
    float* out[2] = {left.data(), channels == 2 ? right.data() : nullptr};
    engine.processPlanar(in, out, static_cast<int>(left.size()));
}
