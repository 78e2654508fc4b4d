#pragma once
// The main of a Google Benchmark program that needs the GUI library on an X server: starts a
// wxApp with GDK_BACKEND=x11, installs the glyph atlas of bitmap text, runs `setUp` (may be
// null), then the benchmarks inside an active event loop. Exits 1 without DISPLAY.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "oruGlyphAtlas.h"

inline int oruRunGuiBenchmarks(int argc, char** argv, const char* name, void (*setUp)() = nullptr)
{
    setenv("GDK_BACKEND", "x11", 1);
    benchmark::Initialize(&argc, argv);
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "%s needs an X server: set DISPLAY\n", name);
        return 1;
    }
    wxApp::SetInstance(new wxApp);
    int wxArgc = 1;
    char* wxArgv[] = {const_cast<char*>(name), nullptr};
    if (!wxEntryStart(wxArgc, wxArgv) || !wxTheApp->CallOnInit()) return 1;
    oruInstallGlyphAtlas();
    if (setUp) setUp();
    {
        std::unique_ptr<wxEventLoopBase> loop(wxTheApp->GetTraits()->CreateEventLoop());
        wxEventLoopActivator active(loop.get());
        benchmark::RunSpecifiedBenchmarks();
    }
    wxEntryCleanup();
    return 0;
}
