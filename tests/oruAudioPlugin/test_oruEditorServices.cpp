// The editor services: headless without an installed object, every entry of the test kit's
// fake present, and an installed implementation that lacks an entry reports it once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oruFakeEditorServices.h"
#include "oruLogCapture.h"

namespace {

// Keeps just the rows logged at ORU_LOG_BUG, in log order, so rows of other levels do not count as
// missing-entry reports.
std::vector<std::string> bugRows(oruLogCapture& capture)
{
    std::vector<std::string> rows;
    for (const auto& row : capture.rows())
        if (row.level == ORU_LOG_BUG) rows.push_back(row.text);
    return rows;
}

// Calls every entry once with harmless arguments.
void callEveryEntry(oruEditorServices& services)
{
    const int position[2] = {0, 0};
    // The tests using this helper can speak only for the entries called below, so an entry added
    // to the services needs a call here too. Answers are dropped; what counts is what the calls
    // log.
    services.createModulePanel("test_gain", nullptr, nullptr, nullptr, position);
    services.reflectPanelAsync(nullptr);
    services.enableDisableControlsAsync(nullptr);
    services.destroyPanel(nullptr);
    services.retirePanel(nullptr);
    services.createEditor(nullptr, nullptr);
    services.destroyEditor(nullptr);
    services.refreshEditor(nullptr);
    services.getChainHeaderPanel(nullptr);
    services.getChainHeaderWindow(nullptr);
    services.requestModuleRefresh(nullptr);
    services.noteEditorIdle(nullptr);
    services.requestCabinet(nullptr, "cab.wav", nullptr);
    services.refreshProgramLists(nullptr);
    services.getPrimaryScreenHeight();
    services.getScrollbarWidth();
    services.presentAbout(nullptr, {});
    services.presentTweak(nullptr);
    services.createFileSelector(nullptr);
    services.createMidiMapDialog(nullptr, 10000, "MIDI map", 512, 300);
    services.documentModule(nullptr, nullptr, 4);
}

TEST(oruEditorServices, HeadlessAnswersWithoutLogging)
{
    oruLogCapture capture;
    oruEditorServices& services = oruServices();
    callEveryEntry(services);
    EXPECT_TRUE(bugRows(capture).empty());
    const int position[2] = {0, 0};
    EXPECT_EQ(services.createModulePanel("test_gain", nullptr, nullptr, nullptr, position), nullptr);
    EXPECT_EQ(services.getScrollbarWidth(), 17);
    EXPECT_EQ(services.getPrimaryScreenHeight(), 0);
    EXPECT_FALSE(services.presentTweak(nullptr));
    EXPECT_EQ(services.createFileSelector(nullptr), nullptr);
}

TEST(oruEditorServices, TheTestKitsFakeLeavesNothingMissing)
{
    oruLogCapture capture;
    oruFakeEditorServices fake;
    // Constructing the fake is enough to install it. Without this check the empty bug list below
    // could just as well come from the headless object, which logs no bug either.
    EXPECT_EQ(&oruServices(), &fake);
    callEveryEntry(oruServices());
    EXPECT_TRUE(bugRows(capture).empty());
}

// A GUI library that forgot the tweak dialog and the scroll bar query.
class ForgetfulServices : public oruFakeEditorServices {
public:
    // The qualified call skips the fake's override and runs the base version, which is how an
    // implementation without its own presentTweak behaves.
    bool presentTweak(wxWindow* parent) override { return oruEditorServices::presentTweak(parent); }
    int getScrollbarWidth() override { return oruEditorServices::getScrollbarWidth(); }
};

TEST(oruEditorServices, AMissingEntryIsLoggedAsABugOnce)
{
    oruLogCapture capture;
    {
        ForgetfulServices services;
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(oruServices().presentTweak(nullptr));  // headless answer
        std::vector<std::string> bugs = bugRows(capture);
        // Three calls left one row, so the report is made per entry and not per call. The ASSERT
        // stops here because bugs[0] is read next.
        ASSERT_EQ(bugs.size(), 1u);
        EXPECT_NE(bugs[0].find("Editor service presentTweak is missing"), std::string::npos) << bugs[0];
        EXPECT_EQ(oruServices().getScrollbarWidth(), 17);
        EXPECT_EQ(oruServices().getScrollbarWidth(), 17);
        bugs = bugRows(capture);
        // The list covers the whole capture: the presentTweak row is still first, and two
        // getScrollbarWidth calls add one more, 1 + 1 = 2.
        ASSERT_EQ(bugs.size(), 2u);
        EXPECT_NE(bugs[1].find("Editor service getScrollbarWidth is missing"), std::string::npos) << bugs[1];
    }
    // Leaving the block destroyed the services object and took it out of use, so the object
    // answering now is no oruFakeEditorServices and the cast gives null.
    EXPECT_EQ(dynamic_cast<oruFakeEditorServices*>(&oruServices()), nullptr);  // headless again
}

}  // namespace
