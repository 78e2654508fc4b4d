/*
 * Edits three dimensions through copies held in the dialog. setStruct converts the record's metres
 * to inches and binds a slider to each copy; the Done handler reads the sliders and converts back.
 * Until then the record is untouched, so leaving by the close box discards the edit. The controls
 * must exist before setStruct runs, or it returns without showing the size.
 */
#include "TweakModuleCabinetBox.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include "oruEditorRules.h"
#include "oruLog.h"
#include "oruSlider.h"
#include "orucCabinetBox.h"

wxIMPLEMENT_DYNAMIC_CLASS(TweakModuleCabinetBox, wxDialog);

wxBEGIN_EVENT_TABLE(TweakModuleCabinetBox, wxDialog)
    EVT_CLOSE(TweakModuleCabinetBox::OnCloseWindow)
    EVT_BUTTON(TweakModuleCabinetBox::kDoneId, TweakModuleCabinetBox::OnSDoneClick)
wxEND_EVENT_TABLE()

TweakModuleCabinetBox::TweakModuleCabinetBox(wxWindow* parent, wxWindowID id, const wxString& caption,
                                             const wxPoint& position, const wxSize& size, long style)
{
    Create(parent, id, caption, position, size, style);
}

bool TweakModuleCabinetBox::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                                   const wxSize& size, long style)
{
    // Cleared before the controls are built, so that setStruct can tell from the width slider
    // whether CreateControls has run.
    m_pWidthSlider = m_pHeightSlider = m_pDepthSlider = nullptr;
    return oruEditorCreate(this, parent, id, caption, position, size, style, [this] { CreateControls(); });
}

void TweakModuleCabinetBox::CreateControls()
{
    wxBoxSizer* column = oruEditorBeginControls(this);
    const int flags = wxALIGN_CENTER_HORIZONTAL | wxALL;
    const wxSize size(200, 16);
    // The upper bound stands before the lower one in these lists: width and height run from 8 to
    // 40 inches, depth from 4 to 20.
    m_pWidthSlider = oruEditorSlider(this, kWidthId, size, {-1.0f, 1, 1.0f, false, "Width", 40.0f, 8.0f, "%.2f\""});
    column->Add(m_pWidthSlider, 0, flags, 5);
    m_pHeightSlider = oruEditorSlider(this, kHeightId, size, {-1.0f, 1, 1.0f, false, "Height", 40.0f, 8.0f, "%.2f\""});
    column->Add(m_pHeightSlider, 0, flags, 5);
    m_pDepthSlider = oruEditorSlider(this, kDepthId, size, {-1.0f, 1, 1.0f, false, "Depth", 20.0f, 4.0f, "%.2f\""});
    column->Add(m_pDepthSlider, 0, flags, 5);
    column->Add(oruEditorDoneButton(this, kDoneId), 0, flags, 5);
}

void TweakModuleCabinetBox::setStruct(orucCabinetBoxSettings* settings)
{
    ORU_FUNCTION_SCOPE();
    m_pSettings = settings;
    // Testing one slider is enough, since CreateControls makes all three together. A null record
    // is kept as null, and Done then writes nothing.
    if (!m_pSettings || !m_pWidthSlider) return;
    // With an inch of 2.56 cm, a stored depth of 0.512 m becomes 20 inches.
    m_fDepth = oruMetresToInches(m_pSettings->depth.get());
    m_fHeight = oruMetresToInches(m_pSettings->height.get());
    m_fWidth = oruMetresToInches(m_pSettings->width.get());
    ORU_LOG(ORU_LOG_VERBOSE, "Cabinet before editing: D %.1f x H %.1f x W %.1f", double(m_fDepth), double(m_fHeight),
            double(m_fWidth));
    // The inch values are the dialog's own and already clean: bound, then set (clamped).
    const std::pair<oruSlider*, float*> bound[] = {
        {m_pWidthSlider, &m_fWidth}, {m_pHeightSlider, &m_fHeight}, {m_pDepthSlider, &m_fDepth}};
    for (auto [slider, inches] : bound) {
        // The slider keeps the address of a member float, which lasts as long as the dialog that
        // owns the slider.
        slider->m_boundFloat = inches;
        slider->setValue(*inches);
    }
}

void TweakModuleCabinetBox::OnSDoneClick(wxCommandEvent&)
{
    ORU_FUNCTION_SCOPE();
    oruEditorDone(this, 0, [this] {
        if (!m_pSettings) return;
        // The sliders, not the original sizes, decide what is stored, so a clamped size is written
        // back clamped even if nobody moved its slider: a width of 50 inches opens at 40, and Done
        // stores 40 inches, or 1.024 m.
        const float depth = m_pDepthSlider->displayValue();
        const float width = m_pWidthSlider->displayValue();
        const float height = m_pHeightSlider->displayValue();
        m_pSettings->depth = oruInchesToMetres(depth);
        m_pSettings->width = oruInchesToMetres(width);
        m_pSettings->height = oruInchesToMetres(height);
        ORU_LOG(ORU_LOG_VERBOSE, "Cabinet after editing: D %.1f x H %.1f x W %.1f", double(depth), double(height),
                double(width));
    });
}

void TweakModuleCabinetBox::OnCloseWindow(wxCloseEvent& event)
{
    ORU_FUNCTION_SCOPE();
    oruEditorClose(event);
}
