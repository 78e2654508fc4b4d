#pragma once
// A decimal-comma numeric locale for the length of a scope: the German locale is built into a
// temporary folder with localedef (no root needed) and set for LC_NUMERIC; the destructor sets
// "C" again and removes the folder. active() is false when the locale could not be built or is
// not in force (printf does not write "0,5"): the test then skips.
#include <stdlib.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

class oruCommaNumericLocale {
public:
    oruCommaNumericLocale()
    {
        char folder[] = "/tmp/ostrana_locale_XXXXXX";
        if (!mkdtemp(folder)) return;
        m_folder = folder;
        const std::string make = "localedef -i de_DE -f UTF-8 '" + m_folder + "/de_DE.UTF-8' >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) return;
        setenv("LOCPATH", folder, 1);
        if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) return;
        char check[16];
        std::snprintf(check, sizeof check, "%.1f", 0.5);
        m_active = std::string(check) == "0,5";
    }
    ~oruCommaNumericLocale()
    {
        std::setlocale(LC_NUMERIC, "C");
        unsetenv("LOCPATH");
        if (!m_folder.empty() && std::system(("rm -rf '" + m_folder + "'").c_str()) != 0) m_folder.clear();
    }
    oruCommaNumericLocale(const oruCommaNumericLocale&) = delete;
    oruCommaNumericLocale& operator=(const oruCommaNumericLocale&) = delete;

    bool active() const { return m_active; }

private:
    std::string m_folder;   // the temporary locale folder, empty when none was made
    bool m_active = false;  // the comma locale is in force
};
