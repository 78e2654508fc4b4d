#include "TarnixNative.h"

#include <atomic>

#include <wx/version.h>

#include "oruEditorServices.h"
#include "oruLog.h"

namespace {

constexpr int kEditorWidth = 750;
constexpr int kRowHeight = 64;

}  // namespace

template <typename T, int n>
TarnixNative<T, n>::TarnixNative(oruFormatWrapper* host) : orucGenericNative<T, n>(host)
{
    ORU_MEMBER_SCOPE(TarnixNative, TarnixNative);
    this->m_map.tellChecksTo(this);
}

template <typename T, int n>
TarnixNative<T, n>::~TarnixNative()
{
    ORU_MEMBER_SCOPE(TarnixNative, ~TarnixNative);
    this->m_programs.stopLoader();  // the loader reaches this engine: it stops before any of it goes
    this->m_map.tellChecksTo(nullptr);  // the generic engine's tear-down checks the map without this part
    // An editor still open goes first: its panels and its posted work reach into this engine.
    // Off the GUI thread its windows must not be touched; the host closes the editor first.
    if (this->m_pGUI) {
        if (wxThread::IsMain()) OnDestroyGUI();
        else ORU_LOG(ORU_LOG_WARNING, "Engine deleted off the GUI thread with its editor open");
    }
}

template <typename T, int n>
wxSize TarnixNative<T, n>::getGUISize()
{
    // The options file, the screen and the toolkit's scroll bar are asked without the chain lock:
    // the toolkit's first answer (it loads its theme) takes many audio blocks, which would all
    // play muted behind the lock. Only the rows the editor is built with are set under it.
    this->loadOptions();
    const int scrollbar = oruServices().getScrollbarWidth();
    int rows = 0;
    {
        oruChainLocker lock(this->m_chain.lock());
        this->m_iModuleHeight = this->m_iUnitHeight;
        rows = this->m_iModuleHeight;
    }
    ORU_LOG(ORU_LOG_STATUS, "Using module height of %d modules", rows);
    return wxSize(scrollbar + kEditorWidth, rows * kRowHeight);
}

template <typename T, int n>
bool TarnixNative<T, n>::openModuleTweak(wxWindow* parent)
{
    ORU_MEMBER_SCOPE(TarnixNative, openModuleTweak);
    if (this->m_bTweakOpen) return true;
    this->m_bTweakOpen = true;
    const bool shown = oruServices().presentTweak(parent);  // modal: returns once the user closed it
    this->m_bTweakOpen = false;
    if (!shown) ORU_LOG(ORU_LOG_WARNING, "No tweak dialog in this build");
    return true;
}

template <typename T, int n>
wxString TarnixNative<T, n>::getCopyrightsText()
{
    // The libraries this build links, with their holders.
    return "Audio input and output through PortAudio, copyright (c) 1999-2011 Ross Bencina and Phil Burk. "
           "MIDI input through PortMidi, copyright (c) 1999-2000 Ross Bencina and Phil Burk, "
           "copyright (c) 2001-2009 Roger B. Dannenberg. "
           "Real-valued FFT computed with FFTW, copyright (c) 2003, 2007-14 Matteo Frigo and "
           "Massachusetts Institute of Technology. "
           "VST is a trademark of Steinberg Media Technologies GmbH. "
           "Speaker impulse samples and the icon set are used with the permission of their authors, "
           "the Tavrel Electronics sound team.";
}

template <typename T, int n>
wxString TarnixNative<T, n>::getCreditsText()
{
    return "In no particular order, credit and thanks goes out to: the Tavrel Electronics sound team, "
           "the PortAudio and PortMidi communities (www.portaudio.com), the wxWidgets team (www.wxwidgets.org), "
           "the FFTW authors (www.fftw.org), and every player who sent us a preset or a bug report.";
}

template <typename T, int n>
wxString TarnixNative<T, n>::getUserGuideName()
{
    return "userguide.pdf";
}

template <typename T, int n>
std::vector<wxString> TarnixNative<T, n>::getAboutLines()
{
    std::vector<wxString> lines;
    lines.push_back(this->getVendorAndProduct());
    lines.push_back(wxString("Build date: ") + __DATE__);
    lines.push_back("Copyright (c) Tavrel Electronics. All rights reserved.");
    lines.push_back(" ");
    lines.push_back(wxString("Built with ") + wxVERSION_STRING);
    // What this binary is: the DSP precision and the platform it was built for.
    lines.push_back(wxString(this->isDoublePrecision() ? "64 bit DSP" : "32 bit DSP") +
                    (sizeof(void*) == 8 ? " / Linux 64-bit binary" : " / Linux 32-bit binary"));
    lines.push_back(getCopyrightsText());
    lines.push_back(getCreditsText());
    return lines;
}

template <typename T, int n>
void TarnixNative<T, n>::OnOpenAbout(wxWindow* parent)
{
    ORU_MEMBER_SCOPE(TarnixNative, OnOpenAbout);
    const std::vector<wxString> lines = getAboutLines();
    if (oruServices().presentAbout(parent, lines)) return;
    for (const wxString& line : lines) ORU_LOG(ORU_LOG_INFO, "About: %s", static_cast<const char*>(line.utf8_str()));
}

template <typename T, int n>
oruGenericGUI* TarnixNative<T, n>::OnCreateGUI(wxWindow* parent)
{
    ORU_MEMBER_SCOPE(TarnixNative, OnCreateGUI);
    // The product's editor (TarnelGUI) comes from the GUI library through the services;
    // headless there is none. Built outside the chain lock, stored under it.
    oruGenericGUI* editor = oruServices().createEditor(this, parent);
    oruChainLocker lock(this->m_chain.lock());
    this->m_pGUI = editor;
    return this->m_pGUI;
}

template <typename T, int n>
void TarnixNative<T, n>::OnDestroyGUI()
{
    ORU_MEMBER_SCOPE(TarnixNative, OnDestroyGUI);
    oruChainLocker lock(this->m_chain.lock());
    if (!this->m_pGUI) return;
    oruGenericGUI* editor = this->m_pGUI;
    oruServices().destroyEditor(editor);  // its destructor forgets it here too
    this->m_pGUI = nullptr;
}

template <typename T, int n>
void TarnixNative<T, n>::OnRefreshGUI()
{
    ORU_MEMBER_SCOPE(TarnixNative, OnRefreshGUI);
    oruChainLocker lock(this->m_chain.lock());
    if (this->m_pGUI) oruServices().refreshEditor(this->m_pGUI);
}

template <typename T, int n>
void TarnixNative<T, n>::OnBankSelected()
{
    if (!this->m_pGUI) return;
    // Bank and program changes also come from the plug-in host's threads: the lists are
    // windows, so their refill always runs on the GUI thread, which asks for the editor
    // again then (it may have been closed in between).
    oruRunOnGuiThread([this, alive = std::weak_ptr<const bool>(this->m_lifetime)] {
        if (alive.expired()) return;
        if (oruGenericGUI* editor = this->getMainGUI()) oruServices().refreshProgramLists(editor);
    });
}

template class TarnixNative<float, 0>;
template class TarnixNative<double, 1>;
