#include "TarnixNative.h"

template <typename T, int n>
wxSize TarnixNative<T, n>::getGUISize()
{
    return wxSize(0, 0);  // no editor yet
}

template <typename T, int n>
wxString TarnixNative<T, n>::getCopyrightsText()
{
    return wxString();
}

template <typename T, int n>
wxString TarnixNative<T, n>::getCreditsText()
{
    return wxString();
}

template <typename T, int n>
wxString TarnixNative<T, n>::getUserGuideName()
{
    return "userguide.pdf";
}

template <typename T, int n>
void TarnixNative<T, n>::OnOpenAbout(wxWindow* /*parent*/)
{
}

template <typename T, int n>
oruGenericGUI* TarnixNative<T, n>::OnCreateGUI(wxWindow* /*parent*/)
{
    return nullptr;
}

template <typename T, int n>
void TarnixNative<T, n>::OnDestroyGUI()
{
}

template <typename T, int n>
void TarnixNative<T, n>::OnRefreshGUI()
{
}

template class TarnixNative<float, 0>;
template class TarnixNative<double, 1>;
