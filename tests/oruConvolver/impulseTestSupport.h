#pragma once
// Shared kit of the impulse-loading tests: WAV files written into a private folder, the
// trace rows and the boxes a load leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "oruLogCapture.h"
#include "oruMessageScript.h"
#include "oruRowParser.h"
#include "oruTempDir.h"
#include "wavTestSupport.h"

// A 32-bit float WAV of interleaved samples.
inline Bytes floatWav(const std::vector<float>& interleaved, int channels, int rateHz)
{
    Bytes data(interleaved.size() * 4, '\0');
    if (!interleaved.empty()) std::memcpy(data.data(), interleaved.data(), data.size());
    return riff(chunk("fmt ", fmtPayload(3, channels, rateHz, 32)) + chunk("data", data));
}

// What one load leaves behind: the rows logged and the boxes posted, with a folder for
// its files. Boxes are only ever posted, so none shows while the loader runs.
class LoadWitness {
public:
    LoadWitness() : m_dir("oruImpulse") { script.guiThread = true; }

    std::string write(const std::string& name, const Bytes& bytes) const
    {
        const std::string path = m_dir.path() + "/" + name;
        writeBytes(path, bytes);
        return path;
    }
    const std::string& folder() const { return m_dir.path(); }

    // True when a row at `level` holds `text`.
    bool logged(oruLogLevel level, const std::string& text)
    {
        for (const auto& row : capture.rows()) {
            if (row.level != level) continue;
            const auto parsed = oruParseRow(row.text);
            if ((parsed ? parsed->message : row.text).find(text) != std::string::npos) return true;
        }
        return false;
    }
    // Texts of the boxes posted so far (runs the posted jobs).
    std::vector<std::string> boxes()
    {
        script.runPosted();
        std::vector<std::string> texts;
        for (const auto& shown : script.shown) texts.push_back(std::string(shown.text.utf8_str()));
        return texts;
    }

    oruMessageScript script;
    oruLogCapture capture;

private:
    oruTempDir m_dir;
};
