#pragma once
// The Corvane benchmarks' reverb impulse: a decaying stereo noise of 1.5 s at 44.1 kHz under
// <tmp>/reverbs/Amps/Corvane.ewav, written once per program, with the installation directory
// pointed at it.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <wx/filename.h>

#include "oruDirectories.h"
#include "orummFileHandling.h"

inline constexpr float kImpulseRate = 44100.0f;

inline void installImpulse()
{
    static bool done = false;
    if (done) return;
    done = true;
    std::string root = "/tmp/corvanebenchXXXXXX";
    if (!mkdtemp(root.data())) return;
    const wxString path = wxString(root) + "/reverbs/Amps/Corvane.ewav";
    wxFileName::Mkdir(wxFileName(path).GetPath(), 0755, wxPATH_MKDIR_FULL);
    const int frames = int(1.5f * kImpulseRate);
    std::vector<float> samples(2 * size_t(frames));
    unsigned seed = 7u;
    for (int i = 0; i < frames; ++i) {
        seed = seed * 1103515245u + 12345u;
        const float noise = float(int(seed >> 16 & 0x7FFF) - 16384) / 16384.0f;
        samples[2 * size_t(i)] = samples[2 * size_t(i) + 1] = noise * std::exp(-float(i) / (0.3f * kImpulseRate));
    }
    orummFileHandling file(path, ORUMM_KIND_RIFF, true);
    file.writeFloatData(samples.data(), frames, 2, int(kImpulseRate));
    oruSetDirectories(wxString(root), wxString(root), wxString(root));
}
