#pragma once
// Opens the X display for a test. Now and then a connection is refused right after another
// client of the same server closed (seen while programs under test start and end under parallel
// CTest): it is tried again for up to five seconds before the test gives up. Null on failure.
#include <X11/Xlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

inline Display* oruXOpenDisplay()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (Display* display = XOpenDisplay(nullptr)) return display;
        std::fprintf(stderr, "XOpenDisplay failed (attempt %d, errno %d)\n", attempt, errno);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return nullptr;
}
