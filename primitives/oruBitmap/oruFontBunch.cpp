#include "oruFontBunch.h"

#include <algorithm>

oruFontBunch::oruFontBunch(const wxString& faceName) : m_faceName(faceName) {}

oruFontBunch::~oruFontBunch() = default;

const wxFont& oruFontBunch::getFont(int pointSize, bool bold)
{
    const int size = std::clamp(pointSize, 0, kSizes - 1);
    std::unique_ptr<wxFont>& slot = m_fonts[bold ? 1 : 0][size];
    if (!slot) {
        wxFontInfo info(size);
        info.Family(wxFONTFAMILY_DEFAULT).Bold(bold);
        if (!m_faceName.empty()) info.FaceName(m_faceName);
        slot = std::make_unique<wxFont>(info);
    }
    return *slot;
}
