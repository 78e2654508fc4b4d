/*
 * Runs a picture window that shows text lines, may bring up its parent after a delay and closes
 * itself. The constructor loads and measures the picture, then starts the timer; each timer step
 * asks oruSplashTick what is due. Changing a line repaints at once through refreshNow, and
 * painting composes picture and text in m_backBuffer before copying it to the screen. Other code
 * reaches the newest window through g_pOruSplash, which closeSelf and the destructor clear when it
 * still points to the window going away.
 */
#include "oruSplash.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/time.h>

#include "oruBitmapGui.h"
#include "oruDirectories.h"
#include "oruFontBunch.h"
#include "oruLog.h"
#include "oruMessage.h"
#include "oruSplashLayout.h"

oruSplash* g_pOruSplash = nullptr;

namespace {

constexpr int kTimerId = 100;
constexpr int kTimerPeriodMs = 100;
constexpr size_t kMaxLines = 32;
constexpr int kAboutCloseMs = 60000;

std::function<long()> g_testClock;

}  // namespace

wxBEGIN_EVENT_TABLE(oruSplash, wxFrame)
    EVT_PAINT(oruSplash::OnPaint)
    EVT_CLOSE(oruSplash::OnClose)
    EVT_TIMER(kTimerId, oruSplash::OnTimer)
    EVT_ERASE_BACKGROUND(oruSplash::OnEraseBackground)
    EVT_ACTIVATE(oruSplash::OnActivate)
    EVT_LEFT_DOWN(oruSplash::OnLeftDown)
wxEND_EVENT_TABLE()

void oruSplash::setClockForTesting(std::function<long()> clock)
{
    g_testClock = std::move(clock);
}

oruSplash::oruSplash(wxWindow* parent, const wxString& picturePath, int showParentDelayMs, int closeDelayMs)
    : wxFrame(parent, wxID_ANY, "Splash", wxDefaultPosition, wxDefaultSize,
              wxBORDER_NONE | wxSTAY_ON_TOP | wxFRAME_NO_TASKBAR, "frame"),
      m_parent(parent),
      m_showParentDelayMs(showParentDelayMs),
      m_closeDelayMs(closeDelayMs),
      m_timer(this, kTimerId),
      m_startMs(wxGetLocalTimeMillis())
{
    g_pOruSplash = this;
    m_fonts = std::make_unique<oruFontBunch>();
    m_picture = oruLoadBitmap(picturePath);
    if (!m_picture) {
        ORU_LOG(ORU_LOG_ERROR, "Splash picture %s could not be loaded", static_cast<const char*>(picturePath.utf8_str()));
        // Destroy on a frame normally defers the deletion to idle time, so the constructor can
        // still return an object. g_pOruSplash is null by then, which callers can test.
        closeSelf();
        return;
    }
    m_textColour = oruSplashTextColour(m_picture->GetWidth(), m_picture->GetHeight(),
                                       [this](int x, int y) { return m_picture->getPixelColour(x, y); });
    m_width = m_picture->GetWidth();
    m_height = m_picture->GetHeight();
    m_textTop = oruSplashTextTop(m_width, m_height, [this](int x, int y) { return m_picture->getPixelColour(x, y); });
    m_pictureBitmap = oruBitmapToWxBitmap(*m_picture);
    m_backBuffer = wxBitmap(m_width, m_height, 24);
    {
        // The inner scope ends this DC before composeBackBuffer selects the same bitmap into
        // another one; a bitmap can be in one DC at a time.
        wxMemoryDC dc(m_backBuffer);
        dc.SetFont(m_fonts->getFont(12, false));
        // The sample has 16 characters, hence 0.0625: 128 pixels give 8.
        m_averageCharWidth = float(dc.GetTextExtent("abcdABCD,.Pp+-Ii").GetWidth()) * 0.0625f;
    }
    SetClientSize(m_width, m_height);
    Centre(wxBOTH);

    if (m_timer.Start(kTimerPeriodMs, wxTIMER_CONTINUOUS)) {
        ORU_LOG(ORU_LOG_STATUS, "Started timer");
    } else {
        ORU_LOG(ORU_LOG_ERROR, "Could not start timer");
        closeSelf();
        return;
    }
    Show();
    Raise();
    refreshNow();
}

oruSplash::~oruSplash()
{
    m_timer.Stop();
    // A parent closed while the splash was up takes the splash down with it: nothing to show then.
    if (m_showParentDelayMs >= 0 && m_parent && !m_parent->IsBeingDeleted()) m_parent->Show();
    // Needed here too, because closing through OnClose bypasses closeSelf.
    if (g_pOruSplash == this) g_pOruSplash = nullptr;
    ORU_LOG(ORU_LOG_STATUS, "Splash dtor");
}

long oruSplash::elapsedMs() const
{
    if (g_testClock) return g_testClock();
    return long((wxGetLocalTimeMillis() - m_startMs).GetValue());
}

void oruSplash::closeSelf()
{
    m_timer.Stop();
    if (g_pOruSplash == this) g_pOruSplash = nullptr;
    Hide();
    Destroy();
}

void oruSplash::addLine(const wxString& text)
{
    if (m_lines.size() >= kMaxLines) m_lines.erase(m_lines.begin());
    if (m_width > 0 && m_averageCharWidth > 0.0f) {
        for (const wxString& line : oruSplashWrap(text, oruSplashWrapLimit(m_width, m_averageCharWidth)))
            m_lines.push_back(line);
    } else {
        m_lines.push_back(text);
    }
    Raise();
    refreshNow();
}

void oruSplash::setLastLine(const wxString& text)
{
    // Of a text that addLine wrapped, just the last piece is replaced.
    if (!m_lines.empty()) m_lines.pop_back();
    m_lines.push_back(text);
    Raise();
    refreshNow();
}

void oruSplash::refreshNow()
{
    if (!IsShown()) return;
    // Update paints now instead of waiting for the event loop, which busy calling code may not
    // reach for a while.
    Refresh(false);
    Update();
}

void oruSplash::composeBackBuffer()
{
    wxMemoryDC dc(m_backBuffer);
    dc.DrawBitmap(m_pictureBitmap, 0, 0, false);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetPen(*wxBLACK_PEN);
    dc.DrawRectangle(0, 0, m_width, m_height);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetTextForeground(wxColour(m_textColour.Red(), m_textColour.Green(), m_textColour.Blue()));
    // The lines stand between the logo and the bottom: measured at their sizes and, when they
    // do not all fit, at up to four points smaller; what still does not fit (the oldest) is left out.
    const auto height = [&](int shrink) {
        int total = 0;
        for (const wxString& line : m_lines) {
            const oruSplashLineStyle style = oruSplashStyleLine(line);
            dc.SetFont(m_fonts->getFont(style.pointSize - shrink, style.bold));
            total += dc.GetTextExtent(style.text).GetHeight();
        }
        return total;
    };
    // With a height of 300 and m_textTop 200 there are 95 pixels: six lines of 17 need 102, so the
    // size drops until they fit or four points are gone.
    int shrink = 0;
    while (shrink < 4 && m_height - 5 - height(shrink) < m_textTop) ++shrink;
    int y = m_height - 5;
    // Newest first, from the bottom up; stopping at the first line that does not fit leaves no gap
    // in the sequence.
    for (auto line = m_lines.rbegin(); line != m_lines.rend(); ++line) {
        const oruSplashLineStyle style = oruSplashStyleLine(*line);
        dc.SetFont(m_fonts->getFont(style.pointSize - shrink, style.bold));
        const wxSize extent = dc.GetTextExtent(style.text);
        y -= extent.GetHeight();
        if (y < m_textTop || y <= 0) break;  // older lines would cover the logo: left out
        dc.DrawText(style.text, m_width - extent.GetWidth() - 10, y);
    }
}

void oruSplash::OnPaint(wxPaintEvent&)
{
    // The paint DC must exist even when nothing is drawn: on Windows it validates the region,
    // without which paint messages keep coming.
    wxPaintDC dc(this);
    if (!m_backBuffer.IsOk()) return;
    composeBackBuffer();
    dc.DrawBitmap(m_backBuffer, 0, 0, false);
}

void oruSplash::tick()
{
    // The global may designate a newer splash: this one still times, shows and closes itself.
    if (g_pOruSplash != this) ORU_LOG(ORU_LOG_VERBOSE, "Splash timer tick of a splash no longer designated");
    // Raising while a message is open could put the splash over it.
    if (!oruMessageIsOpen()) Raise();
    // The call writes to m_showParentDelayMs and m_closing. Once the parent is due the delay
    // becomes -1, so neither later ticks nor the destructor show it again.
    const oruSplashTickActions actions = oruSplashTick(elapsedMs(), m_showParentDelayMs, m_closeDelayMs, m_closing);
    if (actions.showParent && m_parent) m_parent->Show();
    if (actions.close) closeSelf();
}

void oruSplash::OnTimer(wxTimerEvent&)
{
    tick();
}

// Erasing nothing avoids flicker, as OnPaint covers the picture's whole area.
void oruSplash::OnEraseBackground(wxEraseEvent&) {}

void oruSplash::OnActivate(wxActivateEvent& event)
{
    if (!event.GetActive() && !IsBeingDeleted()) Raise();
    event.Skip();
}

void oruSplash::OnLeftDown(wxMouseEvent&)
{
    closeSelf();
}

void oruSplash::OnClose(wxCloseEvent& event)
{
    event.Skip();  // the default: the window is destroyed
}

wxString oruSplashPicturePath()
{
    return oruGetInstallationDirectory() + "/skins/splash.jpg";
}

void oruShowAboutSplash(wxWindow* parent, const std::vector<wxString>& lines)
{
    // Inside a plug-in nobody else registered the picture's handler; done on first use only.
    oruAddImageHandlers();
    oruSplash* splash = new oruSplash(parent, oruSplashPicturePath(), -1, kAboutCloseMs);
    // A picture that failed to load has already cleared g_pOruSplash, so no line goes to a window
    // that is closing.
    for (const wxString& line : lines)
        if (g_pOruSplash == splash) splash->addLine(line);
}
