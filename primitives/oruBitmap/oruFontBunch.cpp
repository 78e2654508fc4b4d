#include "oruFontBunch.h"

#include <algorithm>

#include <wx/fontenum.h>
#include <wx/settings.h>

oruFontBunch::oruFontBunch(const wxString& faceName) { setFaceName(faceName); }

oruFontBunch::~oruFontBunch() = default;

void oruFontBunch::setFaceName(const wxString& faceName)
{
    if (!m_faceName.empty() && m_faceName == faceName) return;
    for (auto& row : m_fonts)
        for (auto& slot : row) slot.reset();
    m_family = wxFONTFAMILY_DEFAULT;
    m_style = wxFONTSTYLE_NORMAL;
    m_weight = wxFONTWEIGHT_LIGHT;
    m_faceName = faceName;
    // A font made with a face the system lacks still reports the requested name on some
    // toolkits, so the face list decides too.
    const wxFont test(12, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_LIGHT, false, faceName);
    const bool available = !faceName.empty() && test.GetFaceName().IsSameAs(faceName, false) &&
                           wxFontEnumerator::IsValidFacename(faceName);
    if (available) return;
    const wxFont gui = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    m_faceName = gui.GetFaceName();
    m_family = gui.GetFamily();
    m_style = gui.GetStyle();
    m_weight = gui.GetWeight();
}

const wxFont& oruFontBunch::getFont(int size, bool bold)
{
    if (size <= 0) return wxNullFont;
    size = std::min(size, kSizes - 1);
    std::unique_ptr<wxFont>& slot = m_fonts[size][bold ? 1 : 0];
    if (!slot) {
        wxFontInfo info(wxSize(0, size));
        info.Family(wxFONTFAMILY_DEFAULT).FaceName(m_faceName).AntiAliased(true);
        if (bold)
            info.Bold();
        else
            info.Light();
        slot = std::make_unique<wxFont>(info);
    }
    return *slot;
}
