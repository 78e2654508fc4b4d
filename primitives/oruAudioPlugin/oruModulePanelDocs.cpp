// The module documentation generator's panel side: the panel painted, pictured from its own
// bitmaps and saved beside the catalogue script, the logo copy and the registration sources
// (oruModuleDocs.h), all under the documentation folder beside the installation directory.
#include <wx/app.h>
#include <wx/dir.h>

#include "oruDirectories.h"
#include "oruModuleDocs.h"
#include "oruModulePanel.h"
#include "oruPanelPicture.h"

void oruModulePanel::writeModuleDocs(int category)
{
    if (!m_bSetUp) return;
    // Painted through before it is pictured; the caller blocks user input meanwhile.
    if (wxTheApp) wxTheApp->Yield(true);
    Refresh(true);
    if (wxTheApp) wxTheApp->Yield(true);
    Update();
    if (wxTheApp) wxTheApp->Yield(true);
    oruModuleDocsJob job{wxString(), getBackgroundFileName(), category, -1};
    if (!withCore([&](II_miscCoreAccess& core) {
            job.typeName = wxString::FromUTF8(core.getTypeName());
            job.moduleCategory = core.getCategory();
        }))
        return;
    const wxString docs = oruModuleDocsFolder(oruGetInstallationDirectory());
    if (!wxDir::Exists(docs + "/skins")) return;
    std::unique_ptr<oruBitmap> picture =
        oruComposeWindowPicture(this, [this](wxWindow* window) { return window == this ? m_pBackground.get() : nullptr; });
    oruSavePicture(*picture, docs + "/skins/full_" + job.backgroundFile);
    oruWriteModuleDocFiles(docs, oruGetDataRoot(), job);
}
