/*
 * Gives a plug-in editor a bare X11 window to live in and drives it the way a host would. The
 * constructor opens a private connection and hooks the process-wide Xlib error handler. create()
 * then maps the window whose id openEditor() hands to the plug-in, and pump() alternates editor
 * idles with draining the host's own events. grab(), children(), click() and typeKey() look at or
 * act on the result through the same connection. They end in XSync or a round trip, so X errors
 * they cause reach the counter before they return.
 */
#include "oruVst2HostWindow.h"

#include "oruXOpenDisplay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Errors on the host's own connection are counted, never fatal (a plug-in's toolkit may have
// installed its own handler for its connection; this one only sees ours).
std::atomic<int> g_errors{0};
// The connection whose errors are counted; the constructor sets it, and countError compares
// against it because Xlib has one handler for the whole process.
Display* g_ourDisplay = nullptr;
XErrorHandler g_previous = nullptr;

// Returning from the handler lets the program go on, whereas Xlib's default handler ends the
// process. Errors from other connections go to the handler that was installed before, if there was
// one.
int countError(Display* display, XErrorEvent* event)
{
    if (display == g_ourDisplay) {
        ++g_errors;
        return 0;
    }
    return g_previous != nullptr ? g_previous(display, event) : 0;
}

}  // namespace

oruVst2HostWindow::oruVst2HostWindow()
{
    m_display = oruXOpenDisplay();
    if (m_display != nullptr) {
        g_ourDisplay = m_display;
        XErrorHandler previous = XSetErrorHandler(&countError);
        // A second window object gets countError itself back as the previous handler. Storing that
        // would make countError call itself without end for an error on another connection.
        if (previous != &countError)
            g_previous = previous;
    }
}

oruVst2HostWindow::~oruVst2HostWindow()
{
    if (m_display == nullptr)
        return;
    destroy();
    // Collects errors still on their way from destroy() while g_ourDisplay still matches, so they
    // are counted and not passed on.
    XSync(m_display, False);
    // A newer window object may have put its own connection here, which must stay registered when
    // this one closes.
    if (g_ourDisplay == m_display)
        g_ourDisplay = nullptr;
    XCloseDisplay(m_display);
}

bool oruVst2HostWindow::create(int width, int height)
{
    if (m_display == nullptr || width <= 0 || height <= 0)
        return false;
    destroy();
    const int screen = DefaultScreen(m_display);
    m_window = XCreateSimpleWindow(m_display, RootWindow(m_display, screen), 0, 0, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 0, BlackPixel(m_display, screen), kBackground);
    m_width = width;
    m_height = height;
    XStoreName(m_display, m_window, "Ostrana VST 2 test host");
    XSelectInput(m_display, m_window, StructureNotifyMask | ExposureMask);
    XMapWindow(m_display, m_window);
    // Mapped (a window manager may take a moment to let it through).
    for (int i = 0; i < 200; ++i) {
        // Mapping is asynchronous, so the state is polled: at most 200 tries with 5 ms sleeps,
        // about one second. If the window is still not viewable by then, create() returns true all
        // the same.
        XWindowAttributes attributes;
        XGetWindowAttributes(m_display, m_window, &attributes);
        if (attributes.map_state == IsViewable)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    XSync(m_display, False);
    return true;
}

void oruVst2HostWindow::destroy()
{
    if (m_display == nullptr || m_window == 0)
        return;
    // The server destroys all windows inside this one with it, including an editor still embedded
    // there, so close the editor first. The size members keep their old values.
    XDestroyWindow(m_display, m_window);
    XSync(m_display, False);
    m_window = 0;
}

intptr_t oruVst2HostWindow::openEditor(oruVst2Instance& host, intptr_t parentOverride)
{
    // The window id itself travels in the pointer argument; it is not the address of a variable
    // holding the id.
    const intptr_t parent = parentOverride != 0 ? parentOverride : static_cast<intptr_t>(m_window);
    return host.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(parent));
}

bool oruVst2HostWindow::editorSize(oruVst2Instance& host, int& width, int& height)
{
    // The plug-in stores the address of its own rectangle here. The host only reads it, and leaves
    // width and height untouched when it returns false.
    ERect* rect = nullptr;
    if (host.dispatch(effEditGetRect, 0, 0, &rect) == 0 || rect == nullptr)
        return false;
    width = rect->right - rect->left;
    height = rect->bottom - rect->top;
    return true;
}

void oruVst2HostWindow::pump(oruVst2Instance& host, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Both the idle count and the deadline must be met. With ms = 100 the minimum is 100 / 30 = 3
    // idles, which takes about 90 ms, so the deadline adds a fourth; with ms = 0 one idle still
    // runs.
    const int idles = std::max(1, ms / kIdleMs);
    for (int idle = 0; idle < idles || std::chrono::steady_clock::now() < end; ++idle) {
        host.dispatch(effEditIdle);
        if (m_display != nullptr) {
            // XNextEvent blocks on an empty queue, so it is called only while XPending reports
            // events. They are thrown away: reading them just keeps the queue from growing.
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kIdleMs));
    }
}

std::vector<uint32_t> oruVst2HostWindow::grab()
{
    std::vector<uint32_t> pixels;
    if (m_display == nullptr || m_window == 0)
        return pixels;
    XSync(m_display, False);
    // Yields null when the server refuses, for instance when the window is not viewable; the error
    // then goes through countError and the caller gets an empty vector.
    XImage* image = XGetImage(m_display, m_window, 0, 0, static_cast<unsigned>(m_width),
                              static_cast<unsigned>(m_height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return pixels;
    pixels.reserve(static_cast<size_t>(m_width) * static_cast<size_t>(m_height));
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
            pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu);
    XDestroyImage(image);
    return pixels;
}

bool oruVst2HostWindow::savePpm(const std::vector<uint32_t>& pixels, int width, int height, const std::string& path)
{
    // Also turns away the empty vector of a failed grab, unless the given area is zero.
    if (pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        return false;
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    fprintf(file, "P6\n%d %d\n255\n", width, height);
    for (uint32_t pixel : pixels) {
        // Each cast keeps the low byte: 0x3366CC gives 0x33, then 0x66 from 0x3366, then 0xCC.
        const unsigned char rgb[3] = {static_cast<unsigned char>(pixel >> 16), static_cast<unsigned char>(pixel >> 8),
                                      static_cast<unsigned char>(pixel)};
        fwrite(rgb, 1, 3, file);
    }
    // Buffered bytes may reach the disk only at closing, so a full disk can first show up here.
    return fclose(file) == 0;
}

std::vector<unsigned long> oruVst2HostWindow::children()
{
    std::vector<unsigned long> ids;
    if (m_display == nullptr || m_window == 0)
        return ids;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(m_display, m_window, &root, &parent, &children, &count) == 0)
        return ids;
    // With no children the list is null and the count 0, which makes an empty range.
    ids.assign(children, children + count);
    if (children != nullptr)
        XFree(children);
    return ids;
}

bool oruVst2HostWindow::click(int x, int y)
{
    if (m_display == nullptr || m_window == 0)
        return false;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    const int screen = DefaultScreen(m_display);
    // XTest positions the pointer on the screen, not in a window. For a window at (100, 50),
    // click(10, 20) goes to (110, 70), and whatever window is on top there receives it.
    XTranslateCoordinates(m_display, m_window, RootWindow(m_display, screen), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(m_display, screen, rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
    // The last argument is a delay in milliseconds: CurrentTime is 0, so motion and press go at
    // once and the release follows 20 ms later.
    XTestFakeButtonEvent(m_display, 1, False, 20);
    XSync(m_display, False);
    return true;
}

bool oruVst2HostWindow::typeKey(unsigned long keysym)
{
    if (m_display == nullptr)
        return false;
    // Gives 0 when no key of the current layout carries the keysym. No modifier is pressed, so a
    // keysym that needs Shift arrives as the key's unshifted one.
    const KeyCode code = XKeysymToKeycode(m_display, keysym);
    if (code == 0)
        return false;
    XTestFakeKeyEvent(m_display, code, True, CurrentTime);
    XTestFakeKeyEvent(m_display, code, False, 10);
    XSync(m_display, False);
    return true;
}

int oruVst2HostWindow::errors() const
{
    return g_errors.load();
}
