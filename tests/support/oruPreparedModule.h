#pragma once
// A module of a known class made as the chain host makes one (default channel mode, then
// prepared) on a test engine running at `streamRate`, for a module's own DSP tests.
#include <memory>

template <class Module, class Engine>
std::unique_ptr<Module> oruPreparedModule(Engine& engine, float streamRate = 44100.0f)
{
    engine.setStreamRate(streamRate);
    auto module = std::make_unique<Module>(&engine);
    module->resetChannelMode();
    module->prepare();
    return module;
}
