#include "wxVstEditor.h"

#include "MyDllApp.h"
#include "oruLog.h"

bool wxVstEditor::open(void* /*parent*/)
{
    if (!oruVstGuiAvailable()) {
        ORU_LOG(ORU_LOG_WARNING, "effEditOpen answers 0: %s",
                static_cast<const char*>(oruVstGuiUnavailableReason().utf8_str()));
    } else {
        ORU_LOG(ORU_LOG_WARNING, "effEditOpen answers 0: this build has no embedded editor");
    }
    m_systemWindow = nullptr;  // nothing was opened, so nothing is to close
    return false;
}

void wxVstEditor::close()
{
    m_systemWindow = nullptr;
}
