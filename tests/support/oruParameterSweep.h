#pragma once
// What the parameter sweeps through the plug-in share (its test and its bench): the MIDI
// controllers a sweep maps, a host's event list made before the audio thread needs it, and a
// program chunk of a chain of every module type whose every mappable parameter is mapped to a
// controller, made by this tree's engine in-process (the cabinet's impulse switches among them,
// whose reload the audio thread hands to the cabinet's loader thread).
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "oruFormatWrapper.h"
#include "orucGenericNative.h"
#include "vst2abi.h"

// Controller numbers a sweep maps: not bank select (0, 32), not the channel modes.
inline std::vector<unsigned char> oruSweepControllers()
{
    std::vector<unsigned char> numbers;
    for (int cc = 1; cc < 120; ++cc)
        if (cc != 32) numbers.push_back(static_cast<unsigned char>(cc));
    return numbers;
}

// A host's list of MIDI events for effProcessEvents.
struct oruVstEventList {
    explicit oruVstEventList(const std::vector<std::array<unsigned char, 3>>& messages) : events(messages.size())
    {
        for (size_t i = 0; i < messages.size(); ++i) {
            std::memset(&events[i], 0, sizeof events[i]);
            events[i].type = kVstMidiType;
            events[i].byteSize = sizeof(VstMidiEvent);
            for (int b = 0; b < 3; ++b) events[i].midiData[b] = static_cast<char>(messages[i][size_t(b)]);
        }
        storage.assign((sizeof(VstEvents) + events.size() * sizeof(VstEvent*)) / sizeof(uint64_t) + 1, 0);
        get()->numEvents = static_cast<int32_t>(events.size());
        auto** pointers = reinterpret_cast<VstEvent**>(reinterpret_cast<char*>(get()) + offsetof(VstEvents, events));
        for (size_t i = 0; i < events.size(); ++i) pointers[i] = reinterpret_cast<VstEvent*>(&events[i]);
    }
    VstEvents* get() { return reinterpret_cast<VstEvents*>(storage.data()); }
    std::vector<VstMidiEvent> events;
    std::vector<uint64_t> storage;  // 8-byte aligned
};

// A sweep's event lists, made before the audio thread needs them: `steps` lists, list `step`
// setting every controller of oruSweepControllers (`all`) or only the next in turn, each to a
// value of its own that changes from list to list.
inline std::vector<std::unique_ptr<oruVstEventList>> oruSweepEventLists(int steps, bool all)
{
    const std::vector<unsigned char> numbers = oruSweepControllers();
    std::vector<std::unique_ptr<oruVstEventList>> lists;
    for (int step = 0; step < steps; ++step) {
        std::vector<std::array<unsigned char, 3>> messages;
        for (size_t k = 0; k < numbers.size(); ++k)
            if (all || k == size_t(step) % numbers.size())
                messages.push_back({0xB0, numbers[k], static_cast<unsigned char>((step * 29 + int(k) * 13) % 128)});
        lists.push_back(std::make_unique<oruVstEventList>(messages));
    }
    return lists;
}

// The chunk: every type in the chain, every mappable pair on a controller (in turn; two pairs
// may share one); `mapped` receives the pairs mapped. Empty when no engine of this program was
// made.
inline std::vector<uint8_t> oruEveryParameterMappedChunk(int* mapped)
{
    oruFormatWrapperLive wrapper;
    wrapper.selectEngine();
    II_miscNativeAccess* engine = wrapper.activeEngine();
    auto* single = dynamic_cast<orucGenericNative<float, 0>*>(engine);
    auto* twice = dynamic_cast<orucGenericNative<double, 1>*>(engine);
    if (!single && !twice) return {};
    const int types = static_cast<int>(engine->getModuleCoreList()->size());
    for (int i = 0; i < types; ++i) engine->insertModuleLast(i);
    std::vector<orucParamMapEntry> pairs;
    for (const orucParamMapEntry& entry : *engine->getParamMap()) pairs.push_back(entry);
    const std::vector<unsigned char> numbers = oruSweepControllers();
    *mapped = 0;
    for (const orucParamMapEntry& entry : pairs) {
        engine->updateMappableParameter(entry.iModuleIndex, entry.iParameterId, 0xB0, numbers[size_t(*mapped) % numbers.size()]);
        ++*mapped;
    }
    void* data = nullptr;
    int size = 0;
    engine->getPreset(&data, &size);
    std::vector<uint8_t> chunk(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    delete[] static_cast<char*>(data);
    wrapper.deleteEngines();
    return chunk;
}
