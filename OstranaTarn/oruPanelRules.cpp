/*
 * Turns control values into whole numbers, channels and meter levels, formats the tip texts and
 * lists impulse files from disk. Knobs and the channel selector share oruWholeNumber for rounding.
 * The listing walks the folder tree once per file kind, with kindOf choosing the files and
 * oruImpulseLabel naming them. The only state kept between calls is the learn's countdown, which
 * start sets and tick runs down.
 */
#include "oruPanelRules.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <utility>

#include "oruControlValue.h"

// ---- Knobs

float oruWholeNumber(float v, float lo, float hi)
{
    float whole = std::floor(v);
    whole = std::min(whole, std::floor(hi));
    // With v 0.5, lo 0.2 and hi 0.8, the floor and the cap both give 0, then ceil(0.2) raises it
    // to 1, which lies above hi.
    whole = std::max(whole, std::ceil(lo));
    return float(int(whole));
}

float oruKnobValue(const oruControlValue& knob, bool alwaysWhole)
{
    const float v = knob.externalValue();
    if (alwaysWhole || knob.isIntegerMode()) return oruWholeNumber(v, knob.fMin, knob.fMax);
    return v;
}

// ---- Tip texts

std::string oruEqBandTip(float gainDb, float frequencyHz)
{
    char text[96];
    std::snprintf(text, sizeof text, "%.1f dB (%.0f Hz)", double(gainDb), double(frequencyHz));
    return text;
}

std::string oruDelayTip(float delayMs)
{
    char text[160];
    // Also keeps the division away from zero; a NaN delay fails the test and takes the "-" text.
    if (delayMs > 0.0f) {
        const float bpm = 60000.0f / delayMs;
        std::snprintf(text, sizeof text, "Delay: %.0f ms (%.0f BPM)\n(Press and hold SHIFT for greater precision.)",
                      double(delayMs), double(bpm));
    } else {
        std::snprintf(text, sizeof text, "Delay: %.0f ms (- BPM)\n(Press and hold SHIFT for greater precision.)",
                      double(delayMs));
    }
    return text;
}

// ---- Meters

float oruCompressorBarValue(float reductionDb, bool active)
{
    // Minus infinity fills the bar while active; NaN fails the comparison and gives 0. Finite
    // values are not clamped: -12 dB gives 0.5, -48 dB gives 2.
    if (!active || !std::isfinite(reductionDb)) return active && reductionDb < 0.0f ? 1.0f : 0.0f;
    return -reductionDb / 24.0f;
}

oruLevelLearn::Step oruLevelLearn::tick()
{
    Step step;
    // The tick after the release only moves 0 to -1, so release is reported once per learn. From
    // 50, ticks 1 to 49 set the level and tick 50 releases.
    if (m_countdown == 0) {
        m_countdown = -1;
        return step;
    }
    if (m_countdown < 0) return step;
    --m_countdown;
    step.release = m_countdown == 0;
    step.setLevel = m_countdown > 0;
    return step;
}

float oruLevelLearn::levelFor(float peakHoldDb)
{
    const float level = -peakHoldDb;
    // Tested before the clamp, which would pass NaN through. A peak of minus infinity becomes +32
    // dB.
    if (std::isnan(level)) return 0.0f;
    return std::clamp(level, -kLimitDb, kLimitDb);
}

// ---- The three-channel amplifier's selector

int oruSelectorChannel(float value, float lo, float hi)
{
    const int n = int(oruWholeNumber(value, lo, hi));
    return n >= 0 && n <= 2 ? n : -1;
}

float oruSelectorPosition(int channel, bool integerLocked)
{
    // Both offsets survive the floor in oruSelectorChannel, so channel 2 at 2.5 or 2.00001 reads
    // back as 2.
    return float(channel) + (integerLocked ? 0.5f : 0.00001f);
}

// ---- The cabinet's impulse list

namespace {

namespace fs = std::filesystem;

enum class ImpulseKind { None, Encoded, Plain };

ImpulseKind kindOf(const std::string& name)
{
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const auto endsWith = [&lower](const char* tail) {
        const size_t n = std::char_traits<char>::length(tail);
        // The strict size test rejects a file named just ".wav". The dot in the tail keeps
        // "a.ewav" from matching ".wav", so the kinds never overlap.
        return lower.size() > n && lower.compare(lower.size() - n, n, tail) == 0;
    };
    if (endsWith(".ewav")) return ImpulseKind::Encoded;
    if (endsWith(".wav")) return ImpulseKind::Plain;
    return ImpulseKind::None;
}

using FolderId = std::pair<unsigned long long, unsigned long long>;  // device, inode

bool folderId(const fs::path& folder, FolderId& id)
{
    struct stat st {};
    // stat follows links, so a link and its target folder share one id.
    if (::stat(folder.c_str(), &st) != 0) return false;
    id = {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
    return true;
}

// Appends the files of `kind` below `folder` (relative names start with `prefix`). A folder
// already seen (through a link) is skipped, so a link cycle ends at once.
void collect(const fs::path& folder, const std::string& prefix, ImpulseKind kind, std::set<FolderId>& seen,
             std::vector<oruImpulseEntry>& out)
{
    FolderId id;
    // The id is recorded before descending, so a link back to a parent folder is refused.
    if (!folderId(folder, id) || !seen.insert(id).second) return;
    std::vector<std::string> files, folders;
    std::error_code ec;
    // An error ends this folder's walk without throwing; names gathered so far are still listed.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        const std::string name = it->path().filename().string();
        if (it->is_directory(typeError)) folders.push_back(name);
        else if (it->is_regular_file(typeError) && kindOf(name) == kind) files.push_back(name);
    }
    // Directory order is unspecified, so sorting makes the list repeatable; the comparison is
    // case-sensitive.
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const std::string& name : files) {
        const std::string relative = prefix + name;
        out.push_back({oruImpulseLabel(relative), relative});
    }
    for (const std::string& name : folders) collect(folder / name, prefix + name + "/", kind, seen, out);
}

}  // namespace

std::string oruImpulseLabel(const std::string& relative)
{
    std::string name = relative;
    // kindOf guarantees more than five characters here. Plain files keep ".wav" in their label.
    if (kindOf(name) == ImpulseKind::Encoded) name.resize(name.size() - 5);
    std::string label;
    for (char c : name) {
        if (c == '/' || c == '\\') label += " | ";
        else label += c;
    }
    return label;
}

std::vector<oruImpulseEntry> oruListImpulses(const std::string& folder)
{
    std::vector<oruImpulseEntry> entries;
    if (folder.empty()) return entries;
    for (ImpulseKind kind : {ImpulseKind::Encoded, ImpulseKind::Plain}) {
        // Fresh for each kind: a shared set would refuse the root on the second pass and list no
        // plain files.
        std::set<FolderId> seen;
        collect(fs::path(folder), std::string(), kind, seen, entries);
    }
    return entries;
}
