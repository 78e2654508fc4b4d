#pragma once
// Starts wx with an application object for a whole test program (include once per program);
// without a display the GUI tests skip through REQUIRE_GUI.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>

namespace oruWxTest {

inline bool g_guiUp = false;

class Environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "ostrana_test";
        static char* argv[] = {name, nullptr};
        wxApp::SetInstance(new wxApp);
        g_guiUp = wxEntryStart(argc, argv) && wxTheApp && wxTheApp->CallOnInit();
        if (g_guiUp) wxInitAllImageHandlers();
    }
    void TearDown() override
    {
        if (g_guiUp) wxEntryCleanup();
    }
};

inline const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new Environment);

}  // namespace oruWxTest

#define REQUIRE_GUI() \
    if (!oruWxTest::g_guiUp) GTEST_SKIP() << "no display for wx"
