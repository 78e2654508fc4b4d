#pragma once
// The test host's editor window: a plain X window (no toolkit, no XEmbed) of the plug-in's editor
// size plus the GUI offset, as most Linux hosts give one. It opens the plug-in's editor in it,
// runs effEditIdle and its own X events, grabs its pixels and clicks into it through XTest.
// One thread: the one that creates it (the plug-in's GUI thread).
#include <cstdint>
#include <string>
#include <vector>

#include "oruVst2Host.h"

class oruVst2HostWindow {
public:
    static constexpr uint32_t kBackground = 0x3366CC;  // the host's own colour, 0xRRGGBB
    static constexpr int kIdleMs = 30;                  // effEditIdle period

    // Opens its own connection to $DISPLAY; ok() is false without one.
    oruVst2HostWindow();
    ~oruVst2HostWindow();
    oruVst2HostWindow(const oruVst2HostWindow&) = delete;
    oruVst2HostWindow& operator=(const oruVst2HostWindow&) = delete;

    bool ok() const { return m_display != nullptr; }
    // Creates and maps a window of `width` x `height` (destroying any previous one).
    bool create(int width, int height);
    void destroy();
    unsigned long window() const { return m_window; }
    int width() const { return m_width; }
    int height() const { return m_height; }

    // effEditOpen with this window's id (or with `parentOverride` when not 0); its answer.
    intptr_t openEditor(oruVst2Instance& host, intptr_t parentOverride = 0);
    // effEditGetRect: width and height; false when the plug-in gives no rectangle.
    static bool editorSize(oruVst2Instance& host, int& width, int& height);

    // Runs effEditIdle and drains this window's X events every kIdleMs for `ms` milliseconds,
    // and at least as many idles as that takes on a quiet machine (`ms` / kIdleMs, one at
    // least): a busy machine only makes it take longer.
    void pump(oruVst2Instance& host, int ms);

    // The window's pixels (0xRRGGBB, row by row), including the windows inside it; empty when
    // the grab fails.
    std::vector<uint32_t> grab();
    // Writes the last grab as a binary PPM for a person to look at; true when written.
    static bool savePpm(const std::vector<uint32_t>& pixels, int width, int height, const std::string& path);

    // The windows the server has directly inside this one.
    std::vector<unsigned long> children();
    // Moves the pointer to (x, y) inside this window and clicks the left button (XTest).
    bool click(int x, int y);
    // Types one key (an X keysym) to whichever window has the keyboard focus (XTest).
    bool typeKey(unsigned long keysym);
    // X errors this connection saw since it opened.
    int errors() const;

private:
    struct _XDisplay* m_display = nullptr;
    unsigned long m_window = 0;
    int m_width = 0;
    int m_height = 0;
};
