// The splash window under a display: its picture, lines, timer on a fake clock, clicks, a missing
// picture, and two splashes that close in either order.
#include "oruSplash.h"

#include <gtest/gtest.h>

#include <wx/image.h>
#include <wx/weakref.h>

#include "oruTempDir.h"
#include "oruWxTestEnvironment.h"

namespace {

// Destroyed windows go at idle time; run it.
void runIdle()
{
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
}

// Runs splashes against a clock that stands still unless a test moves m_now. Tests call tick
// themselves, so a run of several seconds takes no real waiting and the times are exact. Windows
// are held by weak references, because a closed splash is deleted later, in runIdle.
class oruSplashWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!oruWxTest::g_guiUp) return;
        m_now = 0;
        // The clock reads this fixture's m_now, so TearDown has to take it out again before the
        // fixture is gone.
        oruSplash::setClockForTesting([this] { return m_now; });
        m_white = picture("white.png", 255, 255, 255);
        m_parent = new wxFrame(nullptr, wxID_ANY, "parent");
    }
    void TearDown() override
    {
        if (!oruWxTest::g_guiUp) return;
        oruSplash::setClockForTesting(nullptr);
        // Splashes closed by the test are deleted first, while their parent still exists; then the
        // parent goes the same way. After that no splash may be left in the global pointer.
        runIdle();
        m_parent->Destroy();
        runIdle();
        EXPECT_EQ(g_pOruSplash, nullptr);
    }
    // Writes a plain 400 by 300 PNG into the test's temporary directory and returns its path.
    wxString picture(const char* name, unsigned char r, unsigned char g, unsigned char b)
    {
        wxImage image(400, 300);
        image.SetRGB(wxRect(0, 0, 400, 300), r, g, b);
        const wxString path = wxString::FromUTF8((m_dir.path() + "/" + name).c_str());
        EXPECT_TRUE(image.SaveFile(path, wxBITMAP_TYPE_PNG));
        return path;
    }
    // Runs the timer's step at each 100 ms from the current time up to `until`.
    void tickUntil(oruSplash* splash, long until, long& shownAt)
    {
        // A tick can close the splash, so the loop looks at the weak reference and at isClosing
        // before each step. m_now carries on between calls and ends 100 beyond the last tick:
        // after 1900 the next call starts at 2000. shownAt keeps the first time the parent was
        // seen and must come in as −1.
        wxWeakRef<oruSplash> alive(splash);
        for (; m_now <= until && alive && !alive->isClosing(); m_now += 100) {
            alive->tick();
            if (shownAt < 0 && m_parent->IsShown()) shownAt = m_now;
        }
    }

    oruTempDir m_dir{"oruSplash"};
    long m_now = 0;
    wxString m_white;
    wxFrame* m_parent = nullptr;
};

TEST_F(oruSplashWindow, ShowsTheParentAtTwoSecondsAndClosesAfterSix)
{
    REQUIRE_GUI();
    oruSplash* splash = new oruSplash(m_parent, m_white, 2000, 6000);
    wxWeakRef<oruSplash> alive(splash);
    EXPECT_EQ(g_pOruSplash, splash);
    EXPECT_TRUE(splash->IsShown());
    EXPECT_EQ(splash->GetClientSize(), wxSize(400, 300));
    EXPECT_EQ(splash->getTextColour(), oruColour(0, 0, 0));
    long shownAt = -1;
    tickUntil(splash, 1900, shownAt);
    EXPECT_EQ(shownAt, -1);
    tickUntil(splash, 6000, shownAt);
    EXPECT_EQ(shownAt, 2000);
    // At exactly 6000 ms the splash is still open; it closes once the time is greater than that.
    EXPECT_FALSE(splash->isClosing());
    EXPECT_EQ(m_now, 6100);
    splash->tick();  // the first tick after 6000 ms
    EXPECT_EQ(g_pOruSplash, nullptr);
    // The global pointer is cleared on closing, but the window object stays until idle time.
    runIdle();
    EXPECT_FALSE(alive);
}

TEST_F(oruSplashWindow, AClickBeforeTheDelayClosesAndStillShowsTheParent)
{
    REQUIRE_GUI();
    oruSplash* splash = new oruSplash(m_parent, m_white, 2000, 6000);
    wxWeakRef<oruSplash> alive(splash);
    m_now = 500;
    splash->tick();
    wxMouseEvent click(wxEVT_LEFT_DOWN);
    click.SetEventObject(splash);
    splash->ProcessWindowEvent(click);
    EXPECT_EQ(g_pOruSplash, nullptr);
    EXPECT_FALSE(splash->IsShown());
    // Closing hides the splash at once, while the parent appears in the idle step that also
    // deletes the splash.
    EXPECT_FALSE(m_parent->IsShown());
    runIdle();
    EXPECT_FALSE(alive);
    EXPECT_TRUE(m_parent->IsShown());
}

TEST_F(oruSplashWindow, AMissingPictureShowsTheParentAtOnce)
{
    REQUIRE_GUI();
    oruSplash* splash = new oruSplash(m_parent, m_white + ".missing", 2000, 6000);
    wxWeakRef<oruSplash> alive(splash);
    // The constructor already gives up here, without a tick. The pointer may still be used for the
    // next check, because the object lives until runIdle.
    EXPECT_EQ(g_pOruSplash, nullptr);
    EXPECT_FALSE(splash->IsShown());
    runIdle();
    EXPECT_FALSE(alive);
    EXPECT_TRUE(m_parent->IsShown());
}

TEST_F(oruSplashWindow, TwoSplashesCloseInEitherOrder)
{
    REQUIRE_GUI();
    for (const bool olderFirst : {true, false}) {
        SCOPED_TRACE(olderFirst ? "older closes first" : "newer closes first");
        m_now = 0;
        wxFrame* otherParent = new wxFrame(nullptr, wxID_ANY, "other parent");
        // The first round leaves the parent shown, which would make the check at the end of the
        // second one meaningless.
        m_parent->Hide();
        // In the first round the older splash closes after 3000 ms and the newer after 8000, in
        // the second the other way round. A splash that closes at 3000 before its delay of 4000
        // must still show its parent.
        oruSplash* older = new oruSplash(m_parent, m_white, 2000, olderFirst ? 3000 : 8000);
        oruSplash* newer = new oruSplash(otherParent, m_white, 4000, olderFirst ? 8000 : 3000);
        wxWeakRef<oruSplash> olderAlive(older), newerAlive(newer);
        EXPECT_EQ(g_pOruSplash, newer);
        // Runs beyond 8000 so that both have closed. runIdle deletes a closed splash inside the
        // loop, hence the weak references are tested before each tick.
        for (; m_now <= 9000; m_now += 100) {
            if (olderAlive) olderAlive->tick();
            if (newerAlive) newerAlive->tick();
            runIdle();
            if (m_now == 5000) {
                // The global pointer belongs to the newest splash. An older one that closes must
                // leave it alone, and when the newest closes it becomes null and does not go back
                // to the older.
                EXPECT_EQ(g_pOruSplash, olderFirst ? newer : nullptr);
            }
        }
        EXPECT_FALSE(olderAlive);
        EXPECT_FALSE(newerAlive);
        EXPECT_EQ(g_pOruSplash, nullptr);
        EXPECT_TRUE(m_parent->IsShown());
        EXPECT_TRUE(otherParent->IsShown());
        otherParent->Destroy();
        runIdle();
    }
}

TEST_F(oruSplashWindow, KeepsThirtyTwoLinesAndWrapsLongOnes)
{
    REQUIRE_GUI();
    oruSplash* splash = new oruSplash(nullptr, m_white, -1, 60000);
    for (int i = 0; i < 33; ++i) splash->addLine(wxString::Format("line %d", i));
    ASSERT_EQ(splash->getLines().size(), 32u);
    EXPECT_EQ(splash->getLines().front(), "line 1");

    // Replaces the newest line in place, so a running counter doesn't push the others out.
    splash->setLastLine("counter 1");
    splash->setLastLine("counter 2");
    EXPECT_EQ(splash->getLines().size(), 32u);
    EXPECT_EQ(splash->getLines().back(), "counter 2");

    ASSERT_GT(splash->getAverageCharWidth(), 0.0f);
    // The same limit as the wrapping uses: 85 percent of the width less 10 pixels, over the
    // average character width. At 6.5 pixels per character that is 330 / 6.5, cut to 50.
    const int limit = int((400 * 0.85f - 10) / splash->getAverageCharWidth());
    wxString longText;
    while (int(longText.length()) < 4 * limit) longText += "word ";
    splash->addLine(longText);
    EXPECT_GT(splash->getLines().size(), 32u);  // one line went, the wrapped text added several
    // The 31 lines left from before fill places 0 to 30, so the wrapped pieces start at 31. A rest
    // shorter than limit + 10 is not cut again, which allows a piece of up to limit + 9
    // characters.
    for (size_t i = 31; i < splash->getLines().size(); ++i)
        EXPECT_LE(int(splash->getLines()[i].length()), limit + 9);
    splash->Close(true);
}

// Lines never cover the logo: with more lines than the field below it holds, the window shows
// none of them above the field's top, and the newest line is there.
TEST_F(oruSplashWindow, LinesStayBelowTheLogo)
{
    REQUIRE_GUI();
    wxImage image(400, 300);
    image.SetRGB(wxRect(0, 0, 400, 300), 255, 255, 255);
    image.SetRGB(wxRect(100, 10, 200, 90), 200, 0, 0);  // the logo
    const wxString path = wxString::FromUTF8((m_dir.path() + "/logo.png").c_str());
    ASSERT_TRUE(image.SaveFile(path, wxBITMAP_TYPE_PNG));
    oruSplash* splash = new oruSplash(nullptr, path, -1, 60000);
    // The logo's last row is 10 + 90 − 1 = 99, and the text starts 7 rows below that.
    EXPECT_EQ(splash->getTextTop(), 106);
    // 30 lines stay within the 32 that are kept but need more height than the 194 rows under the
    // logo.
    for (int i = 0; i < 30; ++i) splash->addLine(wxString::Format("(BOLD)line number %d of the credits", i));
    const wxImage seen = splash->composedImage();
    ASSERT_EQ(seen.GetWidth(), 400);
    int textAbove = 0, textBelow = 0;
    // Leaves out a border of 2 pixels on each side, so that a dark frame is not counted as text.
    for (int y = 2; y < 298; ++y)
        for (int x = 2; x < 398; ++x) {
            const bool dark = seen.GetRed(x, y) < 100 && seen.GetGreen(x, y) < 100;  // black text, not the red logo
            (y < splash->getTextTop() ? textAbove : textBelow) += dark;
        }
    EXPECT_EQ(textAbove, 0);
    EXPECT_GT(textBelow, 200);
    splash->Close(true);
}

TEST_F(oruSplashWindow, ADarkPictureGetsLightText)
{
    REQUIRE_GUI();
    // The fixture's white picture gives black text, and a black one must give the opposite.
    oruSplash* splash = new oruSplash(nullptr, picture("black.png", 0, 0, 0), -1, 60000);
    EXPECT_EQ(splash->getTextColour(), oruColour(255, 255, 255));
    splash->Close(true);
}

}  // namespace
