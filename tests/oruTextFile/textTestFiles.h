/*
 * Ties a scratch folder under /tmp to the life of an object and moves whole files as uninterpreted
 * bytes.
 */
#pragma once
// Small helpers shared by the text-file tests: a private temporary folder and raw file IO.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <stdlib.h>

class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp overwrites the X characters in place, so this must be a writable array.
        char templ[] = "/tmp/oruTextFileTest.XXXXXX";
        m_path = mkdtemp(templ);
    }
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    ~TempFolder() { std::error_code ec; std::filesystem::remove_all(m_path, ec); }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

inline std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}
