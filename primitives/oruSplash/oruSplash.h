#pragma once
// oruSplash: a borderless, always-on-top picture window with lines of text drawn bottom-up over
// the picture's lower right corner. The standalone program shows it at start and writes its
// progress into it; the about box is the same window with the product's lines. It closes itself
// after its close delay or when clicked, and can show its parent after a first delay.
//
// g_pOruSplash designates the splash that is open now (the newest); writers test it right before
// use. A closing splash clears it only when it still designates that splash, so a second splash
// opened meanwhile keeps its own timer, its parent showing and its closing.
//
// GUI thread only. The window destroys itself; its owner must not delete it.
#include <functional>
#include <memory>
#include <vector>

#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/timer.h>

#include "oruColour.h"

class oruBitmap;
class oruFontBunch;
class oruSplash;

extern oruSplash* g_pOruSplash;

class oruSplash : public wxFrame {
public:
    // `showParentDelayMs` -1: the parent is never shown by the splash. Shows itself at once; a
    // picture that cannot be loaded destroys it at once instead (its parent is then shown).
    oruSplash(wxWindow* parent, const wxString& picturePath, int showParentDelayMs, int closeDelayMs);
    ~oruSplash() override;

    // Appends `text`, wrapped to the picture's width (the oldest line goes first when 32 are held).
    void addLine(const wxString& text);
    // Replaces the last line (appends on an empty list), unwrapped: for progress counters.
    void setLastLine(const wxString& text);

    const std::vector<wxString>& getLines() const { return m_lines; }
    oruColour getTextColour() const { return m_textColour; }
    float getAverageCharWidth() const { return m_averageCharWidth; }
    int getTextTop() const { return m_textTop; }
    // The picture with the lines as the next paint shows it.
    wxImage composedImage()
    {
        composeBackBuffer();
        return m_backBuffer.ConvertToImage();
    }
    bool isClosing() const { return m_closing; }

    // One timer step as the 100 ms timer runs it (tests call it with a fake clock).
    void tick();
    // Milliseconds since construction; tests replace the clock (null: the real stopwatch).
    static void setClockForTesting(std::function<long()> clock);

private:
    void OnPaint(wxPaintEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    void OnActivate(wxActivateEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnClose(wxCloseEvent& event);

    void composeBackBuffer();
    void refreshNow();
    void closeSelf();  // clears g_pOruSplash if it is this window, hides and destroys
    long elapsedMs() const;

    wxWindow* m_parent;                 // shown after the first delay; may be null
    int m_showParentDelayMs;            // -1: never, or already shown
    int m_closeDelayMs;
    std::unique_ptr<oruBitmap> m_picture;
    wxBitmap m_pictureBitmap;           // the picture for drawing
    wxBitmap m_backBuffer;              // picture and text composed per paint
    wxTimer m_timer;                    // id 100, 100 ms, repeating
    wxLongLong m_startMs;               // wall clock at construction
    std::unique_ptr<oruFontBunch> m_fonts;
    std::vector<wxString> m_lines;      // oldest first
    oruColour m_textColour;
    int m_width = 0;                    // pixels
    int m_height = 0;                   // pixels
    int m_textTop = 0;                  // highest row the text lines may use: below the logo
    float m_averageCharWidth = 0.0f;    // pixels
    bool m_closing = false;

    wxDECLARE_EVENT_TABLE();
};

// Opens the about window: the splash picture with `lines`, no parent showing, closing after 60 s.
// Installed as the engine's about presenter by both deliverables.
void oruShowAboutSplash(wxWindow* parent, const std::vector<wxString>& lines);

// The splash picture under the data root.
wxString oruSplashPicturePath();
