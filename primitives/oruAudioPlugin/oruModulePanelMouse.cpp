// The module panel's mouse and its module menu's chain edits. Moving panels by dragging and
// the menu itself come with the module chooser; until then a panel passes its mouse on, the
// wheel scrolls the editor, and the menu's delete commands reach the engine.
#include "oruEditorIds.h"
#include "oruGenericGUI.h"
#include "oruModulePanel.h"

void oruModulePanel::OnMouseDown(wxMouseEvent& event) { event.Skip(); }
void oruModulePanel::OnMouseUp(wxMouseEvent& event) { event.Skip(); }
void oruModulePanel::OnMouseMove(wxMouseEvent& event) { event.Skip(); }

void oruModulePanel::OnMouseWheel(wxMouseEvent& event)
{
    if (m_pParentGUI) m_pParentGUI->scrollByWheel(event.GetWheelRotation());
}

void oruModulePanel::OnDeleteModule(wxCommandEvent&)
{
    II_miscCoreAccess* core = getCore();
    if (!core || !m_pParentGUI) return;
    wxCommandEvent request(wxEVT_MENU, oruEditorIds::deleteModuleByCore());
    request.SetClientData(core);
    request.SetEventObject(this);
    m_pParentGUI->GetEventHandler()->QueueEvent(request.Clone());
}

void oruModulePanel::OnDeleteAllModules(wxCommandEvent&)
{
    if (m_pIIPlugin) m_pIIPlugin->clearPreset();
}

// These need the module chooser to name the type.
void oruModulePanel::OnReplaceModule(wxCommandEvent&) {}
void oruModulePanel::OnInsertModuleBefore(wxCommandEvent&) {}
void oruModulePanel::OnInsertModuleAfter(wxCommandEvent&) {}
void oruModulePanel::OnInsertModuleLast(wxCommandEvent&) {}
