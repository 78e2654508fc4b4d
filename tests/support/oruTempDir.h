/*
 * Makes the folder in the constructor and deletes it recursively in the destructor, so the path
 * holds just as long as the object lives.
 */
#pragma once
// A fresh folder under /tmp for one test, removed with everything in it afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <wx/dir.h>
#include <wx/filename.h>

class oruTempDir {
public:
    explicit oruTempDir(const char* prefix)
    {
        std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
        // mkdtemp fills in the six X's in place, so the pattern is the real path only after
        // success; otherwise m_path stays empty.
        if (mkdtemp(pattern.data()))
            m_path = pattern;
        EXPECT_FALSE(m_path.empty()) << "mkdtemp failed";
    }
    ~oruTempDir()
    {
        if (!m_path.empty())
            wxFileName::Rmdir(wxString(m_path), wxPATH_RMDIR_RECURSIVE);
    }
    oruTempDir(const oruTempDir&) = delete;
    oruTempDir& operator=(const oruTempDir&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};
