// The engine's editor hooks and program-name operations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "oruDirectories.h"
#include "oruOptions.h"
#include "oruStockIds.h"

#include "oruRoadTestSupport.h"

template <typename P>
class orucGenericNativeHooksTest : public ::testing::Test {
protected:
    using T = typename P::Sample;
    static constexpr int n = P::n;
    oruRoadEngine<T, n> engine;
};
TYPED_TEST_SUITE(orucGenericNativeHooksTest, Precisions);

TYPED_TEST(orucGenericNativeHooksTest, CreateGUIReturnsTheSameEditorAndRefreshesIt)
{
    auto& engine = this->engine;
    oruLogCapture capture;
    EXPECT_EQ(engine.createGUI(nullptr), nullptr);  // the product made no editor
    EXPECT_EQ(engine.refreshes, 0);
    EXPECT_EQ(engine.getGUIPanel(), nullptr);

    oruGenericGUI* gui = reinterpret_cast<oruGenericGUI*>(0x80);
    engine.createdGUI = gui;
    EXPECT_EQ(engine.createGUI(nullptr), gui);
    EXPECT_EQ(engine.refreshes, 1);
    engine.createdGUI = reinterpret_cast<oruGenericGUI*>(0x100);
    EXPECT_EQ(engine.createGUI(nullptr), gui);
    EXPECT_EQ(engine.getMainGUI(), gui);
    const auto status = oruRowMessages(capture, ORU_LOG_STATUS);
    ASSERT_GE(status.size(), 3u);
    EXPECT_EQ(status.back(), "Returning existing m_pGUI");
    EXPECT_EQ(status[status.size() - 2], "Creating new m_pGUI");

    // The chain header comes from the editor library, and only while an editor is open.
    EXPECT_EQ(engine.getGUIPanel(), nullptr);  // no editor library installed
    struct Link : oruFakeEditorLink {
        wxWindow* getChainHeaderWindow(oruGenericGUI* g) override
        {
            return g == reinterpret_cast<oruGenericGUI*>(0x80) ? reinterpret_cast<wxWindow*>(0x90) : nullptr;
        }
    } link;
    EXPECT_EQ(engine.getGUIPanel(), reinterpret_cast<wxWindow*>(0x90));
    engine.clearMainGUI();
    EXPECT_EQ(engine.getGUIPanel(), nullptr);
}

// A load's thread asks the open editor for a rebuild. The GUI thread clears the engine's
// pointer under the chain lock before it deletes the editor, so the request must read the
// pointer and post under that lock too: made outside it, a close in between left the post
// going into a deleted editor (a handler the application's queue later ran into).
TYPED_TEST(orucGenericNativeHooksTest, EditorRefreshIsPostedUnderTheChainLock)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    struct Engine : oruRoadEngine<T, n> {
        using orucGenericNative<T, n>::requestEditorRefresh;
        oruChainLock& chainLock() { return this->m_chain.lock(); }
    } engine;
    struct Services : oruFakeEditorServices {
        Engine* engine = nullptr;
        int posts = 0;
        int postsAnotherThreadCouldInterrupt = 0;
        void requestModuleRefresh(oruGenericGUI* editor) override
        {
            oruFakeEditorServices::requestModuleRefresh(editor);
            ++posts;
            // The GUI thread's close, as it would come now: it needs the lock.
            if (!oruLockHeldElsewhere(engine->chainLock())) ++postsAnotherThreadCouldInterrupt;
        }
    } services;
    services.engine = &engine;
    oruGenericGUI* editor = reinterpret_cast<oruGenericGUI*>(0x80);
    engine.setGUI(editor);
    std::thread load([&] { engine.requestEditorRefresh(); });
    load.join();
    EXPECT_EQ(services.posts, 1);
    ASSERT_EQ(services.moduleRefreshes.size(), 1u);
    EXPECT_EQ(services.moduleRefreshes[0], editor);
    EXPECT_EQ(services.postsAnotherThreadCouldInterrupt, 0) << "the refresh was posted outside the chain lock";
    // Once the pointer is cleared nothing is posted.
    engine.clearMainGUI();
    engine.requestEditorRefresh();
    EXPECT_EQ(services.posts, 1);
}

TYPED_TEST(orucGenericNativeHooksTest, FindModuleByTypeNameIsCaseSensitive)
{
    using T = typename TypeParam::Sample;
    auto& engine = this->engine;
    EXPECT_EQ(engine.findModuleByTypeName("convolver"), nullptr);
    oruRoadGain<T, TypeParam::n> a(&engine, T(1), 2, "convolver"), b(&engine, T(1), 2, "convolver");
    engine.add(&a);
    engine.add(&b);
    EXPECT_EQ(engine.findModuleByTypeName("convolver"), &a);
    EXPECT_EQ(engine.findModuleByTypeName("Convolver"), nullptr);
    EXPECT_EQ(engine.getChainRoleAt(1), oruCode(oruChainRole::Inline));
    engine.getModuleChain().clear();
}

TYPED_TEST(orucGenericNativeHooksTest, ProgramNamesAreBoundedForHostBuffers)
{
    auto& engine = this->engine;
    oruLogCapture capture;
    EXPECT_EQ(engine.getCurrentProgram(), -1);
    const auto status = oruRowMessages(capture, ORU_LOG_STATUS);
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back(), "Returning getCurrentProgram = -1");
    EXPECT_TRUE(engine.getProgramNameString().empty());

    char buffer[64];
    std::memset(buffer, 'x', sizeof(buffer));
    engine.setProgramName(nullptr);
    engine.getProgramName(buffer);
    EXPECT_STREQ(buffer, "");

    // A plug-in host's buffer holds 24 bytes: the name is cut to 23 and a NUL.
    std::memset(buffer, 'x', sizeof(buffer));
    char longName[] = "A very long program name that no host buffer can hold";
    engine.setProgramName(longName);
    engine.getProgramName(buffer);
    EXPECT_EQ(std::string(buffer), std::string(longName, 23));
    EXPECT_EQ(buffer[24], 'x');
    EXPECT_EQ(engine.getProgramNameString(), wxString(longName));

    struct Case {
        const char* name;
        int capacity;
        const char* expected;
    } cases[] = {
        {"Clean", 6, "Clean"},
        {"Clean", 5, "Clea"},
        {"Clean", 1, ""},
        {"Gr\xc3\xbc\xc3\x9f" "e", 5, "Gr\xc3\xbc"},  // never half a character
        {"Gr\xc3\xbc\xc3\x9f" "e", 6, "Gr\xc3\xbc"},
        {"Gr\xc3\xbc\xc3\x9f" "e", 7, "Gr\xc3\xbc\xc3\x9f"},
    };
    for (const Case& c : cases) {
        engine.setProgramNameString(wxString::FromUTF8(c.name));
        std::memset(buffer, 'x', sizeof(buffer));
        engine.copyProgramName(buffer, c.capacity);
        EXPECT_STREQ(buffer, c.expected) << c.name << " / " << c.capacity;
        EXPECT_EQ(buffer[c.capacity], 'x');
    }
    engine.copyProgramName(buffer, 0);  // nothing written
    engine.copyProgramName(nullptr, 10);
}

TYPED_TEST(orucGenericNativeHooksTest, IndexedNamesShareOneBufferPerPrecision)
{
    auto& engine = this->engine;
    // Without a bank database every slot is free.
    const char* first = engine.getProgramNameIndexed(0);
    EXPECT_STREQ(first, "<EMPTY>");
    EXPECT_EQ(engine.getProgramNameIndexed(5), first);
    EXPECT_EQ(engine.getProgramsInBank(), 0);
}

TYPED_TEST(orucGenericNativeHooksTest, LoadOptionsReadsAutomationAndTheUnitHeight)
{
    char folder[] = "/tmp/road_optionsXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const wxString before = oruGetDataRoot();
    oruSetDataRoot(folder);
    struct Link : oruFakeEditorLink {
        int screen = 0;
        int getPrimaryScreenHeight() override { return screen; }
    } link;
    constexpr int absent = -1;
    struct Case {
        int unitHeight, automation, screen;  // stored options (absent: no key), screen pixels
        int rows;
        bool automationOn;
    } cases[] = {
        {absent, absent, 1080, 13, true},  // (1080 - 200) / 64
        {0, 1, 1080, 13, true},
        {40, 0, 1080, 16, false},
        {1, 2, 1080, 2, false},
        {7, 1, 1080, 7, true},
        {0, absent, 600, 6, true},
        {0, absent, 250, 2, true},
        {0, absent, 0, 13, true},  // no display known: a 1080-pixel screen
    };
    for (const Case& c : cases) {
        std::filesystem::remove(std::string(folder) + "/options.ini");
        if (c.unitHeight != absent || c.automation != absent) {
            oruTextFile* file = oruOpenOptions(true);
            if (c.unitHeight != absent) {
                EXPECT_TRUE(oruSetOptionInt(file, "unit_height", c.unitHeight));
            }
            if (c.automation != absent) {
                EXPECT_TRUE(oruSetOptionInt(file, "enable automation", c.automation));
            }
            oruCloseOptions(file);
        }
        link.screen = c.screen;
        this->engine.loadOptions();
        EXPECT_EQ(this->engine.getUnitHeight(), c.rows) << c.unitHeight << " / " << c.screen;
        EXPECT_EQ(this->engine.isAutomationEnabled(), c.automationOn) << c.automation;
    }
    std::filesystem::remove_all(folder);
    oruSetDataRoot(before);
}
