#pragma once
// An XRC text loaded for one test with the handlers it needs, unloaded with the handlers when
// the object goes. GUI thread; needs the GUI test harness's display.
#include <gtest/gtest.h>

#include <wx/panel.h>
#include <wx/xrc/xmlres.h>

#include <fstream>
#include <initializer_list>
#include <string>

class oruXrcTestResource {
public:
    // Writes `text` to `folder`/test.xrc and loads it after adding `handlers` (taken over).
    oruXrcTestResource(const std::string& folder, const char* text,
                       std::initializer_list<wxXmlResourceHandler*> handlers)
        : m_path(wxString::FromUTF8(folder + "/test.xrc"))
    {
        for (wxXmlResourceHandler* h : handlers) wxXmlResource::Get()->AddHandler(h);
        wxXmlResource::Get()->InitAllHandlers();
        std::ofstream(folder + "/test.xrc") << text;
        m_loaded = wxXmlResource::Get()->Load(m_path);
        EXPECT_TRUE(m_loaded) << "XRC did not load";
    }
    ~oruXrcTestResource()
    {
        if (m_loaded) wxXmlResource::Get()->Unload(m_path);
        wxXmlResource::Get()->ClearHandlers();
    }
    oruXrcTestResource(const oruXrcTestResource&) = delete;
    oruXrcTestResource& operator=(const oruXrcTestResource&) = delete;

    // The named panel under `parent`; null when it cannot be made.
    wxPanel* panel(wxWindow* parent, const char* name) const
    {
        return wxXmlResource::Get()->LoadPanel(parent, name);
    }
    // The control of resource name `name` in `panel`, as T (null when absent or of another class).
    template <class T>
    static T* find(wxWindow* panel, const char* name)
    {
        return panel ? dynamic_cast<T*>(panel->FindWindow(XRCID(name))) : nullptr;
    }

private:
    wxString m_path;
    bool m_loaded = false;
};
