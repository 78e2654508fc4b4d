#pragma once
// A program chunk of one test_gain module, written by an engine of the test process, for the
// tests that drive the plug-in's test build (which knows the test module types).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "oruFormatWrapper.h"
#include "oruTestModules.h"

inline std::vector<uint8_t> oruVstGainProgram()
{
    oruFormatWrapperLive wrapper;
    wrapper.selectEngine();
    II_miscNativeAccess* engine = wrapper.m_pActiveEngine;
    oruRegisterTestModules(*engine->getModuleCoreList());
    engine->insertModuleLast(engine->getModuleCoreIndex("test_gain"));
    EXPECT_EQ(engine->getModuleCount(), 1);
    void* data = nullptr;
    int size = 0;
    EXPECT_TRUE(engine->getPreset(&data, &size));
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    delete[] static_cast<char*>(data);
    wrapper.deleteEngines();
    return bytes;
}
