#include "TweakModuleGenfilter.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "orucGenfilter.h"

TweakModuleGenfilter::TweakModuleGenfilter(wxWindow* parent, wxWindowID id, const wxString& caption,
                                           const wxPoint& position, const wxSize& size, long style)
    : wxDialog(parent, id, caption, position, size, style, "dialog")
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    m_pText = new wxStaticText(this, wxID_ANY, _("No filter band."));
    column->Add(m_pText, 1, wxALL | wxEXPAND, 12);
    column->Add(new wxButton(this, wxID_OK, _("Close")), 0, wxALL | wxALIGN_RIGHT, 12);
    SetSizer(column);
}

TweakModuleGenfilter::~TweakModuleGenfilter() = default;

std::vector<TweakModuleGenfilter::Binding>& TweakModuleGenfilter::bindings()
{
    static std::vector<Binding> recorded;
    return recorded;
}

void TweakModuleGenfilter::set(orucFilterSettings* settings, orucGenfilter<float, 0>* filter, int count, int options)
{
    record(settings, filter, nullptr, count, options);
}

void TweakModuleGenfilter::set(orucFilterSettings* settings, orucGenfilter<double, 1>* filter, int count, int options)
{
    record(settings, nullptr, filter, count, options);
}

void TweakModuleGenfilter::record(orucFilterSettings* settings, orucGenfilter<float, 0>* f,
                                  orucGenfilter<double, 1>* d, int count, int options)
{
    m_pSettings = settings;
    bindings().push_back({GetTitle(), settings, f, d, count, options});
    showBand();
}

void TweakModuleGenfilter::showBand()
{
    if (!m_pSettings || !m_pText) return;
    const orucFilterSettings& s = *m_pSettings;
    m_pText->SetLabel(wxString::Format(_("Frequency: %.0f Hz\nGain: %.1f dB\nQ: %.2f\nLevel: %.1f dB\nType: %d"),
                                       double(s.frequencyHz.get()), double(s.bandGainDb.get()), double(s.q.get()),
                                       double(s.levelDb.get()), int(s.type.get())));
    Layout();
}
