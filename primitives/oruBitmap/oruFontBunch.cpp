#include "oruFontBunch.h"

#include <algorithm>
#include <map>
#include <tuple>

#include <wx/fontenum.h>
#include <wx/settings.h>

namespace {

// What a face name comes to on this system, and the fonts made of it, for every bunch of the
// process: each control has a bunch of its own, and an editor's controls share a handful of
// faces and sizes. GUI thread only; never destroyed (fonts outlive the GUI library's teardown).
struct SharedFonts {
    struct Face {
        wxString name;
        wxFontFamily family;
        wxFontStyle style;
        wxFontWeight weight;
    };
    std::map<wxString, Face> faces;                       // by the name asked for
    std::map<std::tuple<wxString, int, bool>, wxFont> fonts;  // by (face, pixel size, bold)
};

SharedFonts& sharedFonts()
{
    static SharedFonts* shared = new SharedFonts;
    return *shared;
}

}  // namespace

oruFontBunch::oruFontBunch(const wxString& faceName) { setFaceName(faceName); }

oruFontBunch::~oruFontBunch() = default;

void oruFontBunch::setFaceName(const wxString& faceName)
{
    if (!m_faceName.empty() && m_faceName == faceName) return;
    for (auto& row : m_fonts)
        for (auto& slot : row) slot.reset();
    auto& faces = sharedFonts().faces;
    auto known = faces.find(faceName);
    if (known == faces.end()) {
        SharedFonts::Face face{faceName, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_LIGHT};
        // A font made with a face the system lacks still reports the requested name on some
        // toolkits, so the face list decides too.
        const wxFont test(12, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_LIGHT, false, faceName);
        const bool available = !faceName.empty() && test.GetFaceName().IsSameAs(faceName, false) &&
                               wxFontEnumerator::IsValidFacename(faceName);
        if (!available) {
            const wxFont gui = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
            face = {gui.GetFaceName(), gui.GetFamily(), gui.GetStyle(), gui.GetWeight()};
        }
        known = faces.emplace(faceName, face).first;
    }
    m_faceName = known->second.name;
    m_family = known->second.family;
    m_style = known->second.style;
    m_weight = known->second.weight;
}

const wxFont& oruFontBunch::getFont(int size, bool bold)
{
    if (size <= 0) return wxNullFont;
    size = std::min(size, kSizes - 1);
    std::unique_ptr<wxFont>& slot = m_fonts[size][bold ? 1 : 0];
    if (!slot) {
        auto& fonts = sharedFonts().fonts;
        const auto key = std::make_tuple(m_faceName, size, bold);
        auto made = fonts.find(key);
        if (made == fonts.end()) {
            wxFontInfo info(wxSize(0, size));
            info.Family(wxFONTFAMILY_DEFAULT).FaceName(m_faceName).AntiAliased(true);
            if (bold)
                info.Bold();
            else
                info.Light();
            made = fonts.emplace(key, wxFont(info)).first;
        }
        slot = std::make_unique<wxFont>(made->second);  // shares the font's data
    }
    return *slot;
}
