#pragma once
// Program chunks written by an engine of the test process, for the tests that drive the
// plug-in's test build (which knows the product's and the test module types): one test_gain
// module, or any chain a test builds.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "oruFormatWrapper.h"
#include "oruTestModules.h"

// A program chunk of the chain `fill` builds in an engine of the test process, which must hold
// `modules` modules.
inline std::vector<uint8_t> oruVstProgramOf(void (*fill)(II_miscNativeAccess& engine), int modules)
{
    oruFormatWrapperLive wrapper;
    wrapper.selectEngine();
    II_miscNativeAccess* engine = wrapper.activeEngine();
    fill(*engine);
    EXPECT_EQ(engine->getModuleCount(), modules);
    void* data = nullptr;
    int size = 0;
    EXPECT_TRUE(engine->getPreset(&data, &size));
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    delete[] static_cast<char*>(data);
    wrapper.deleteEngines();
    return bytes;
}

inline std::vector<uint8_t> oruVstGainProgram()
{
    return oruVstProgramOf(
        [](II_miscNativeAccess& engine) {
            oruRegisterTestModules(*engine.getModuleCoreList());
            engine.insertModuleLast(engine.getModuleCoreIndex("test_gain"));
        },
        1);
}
