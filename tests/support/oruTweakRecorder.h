/*
 * Implements the two editor interfaces without any window: calls append plain records to vectors
 * that a test then reads or compares. In oruTweakRecorder the add functions go through top() or
 * staged() into add(), which pushes the item and returns a reference for the caller to complete;
 * staged() also stamps the current stage. The module under test moves that stage through stage(),
 * so its value at the moment of the call decides where an item lands. Settings, components and
 * gains are kept as addresses only and are not read through.
 */
#pragma once
// Stand-ins for the tweak dialog and the generic filter editor: they record what a module's
// describeComponents and setupFilterEditor hand them, item by item in call order, with the
// fields the dialog stores for each kind (the others stay at their neutral values).
#include <string>
#include <tuple>
#include <vector>

#include "II_tweakModuleDialog.h"

// One recorded call. Two items are equal when they refer to the same objects at the same place, so
// settings are compared by address and a change of their contents does not show.
struct oruTweakItem {
    // Has no default, unlike the other fields; add() sets it right after creating the item.
    oruTweakKind kind;
    const void* settings = nullptr;   // the record or value edited in place
    const void* extra = nullptr;      // speaker type, inverse-gain targets
    std::string caption;              // empty when none
    bool hasCaption = false;
    int x = -1, y = -1;               // -1: placed automatically
    int stage = -1;                   // -1: top row
    int options = 0;
    const void* component = nullptr;  // the live component an editor drives
    // How many filters or gains start at component: 1 for a single live component, 0 for items
    // that have none.
    int count = 0;

    // Ties references to the item's own fields, so the result must not outlive the item. It stands
    // before operator== because its deduced return type has to be known there. A new field takes
    // part in comparisons only once it is listed here.
    auto key() const
    {
        return std::tie(kind, settings, extra, caption, hasCaption, x, y, stage, options, component, count);
    }
    bool operator==(const oruTweakItem& other) const { return key() == other.key(); }
};

class oruTweakRecorder : public II_tweakModuleDialog {
public:
    std::vector<oruTweakItem> items;
    // Written by the module through stage() and copied into items as they are added. With stage()
    // = 2, addTube, stage() = 3, the tube's item keeps stage 2.
    int m_stage = 0;

    // Hands out a reference, so an assignment by the caller changes m_stage itself.
    int& stage() override { return m_stage; }
    void addFrequencyResponse() override { top(oruTweakKind::FrequencyResponse); }
    void addThdAnalysis() override { top(oruTweakKind::ThdAnalysis); }
    void addOscilloscope() override { top(oruTweakKind::Oscilloscope); }
    void addTransient() override { top(oruTweakKind::Transient); }
    void addImpulseResponse() override { top(oruTweakKind::ImpulseResponse); }
    // A top row item, so its stage stays -1 although it drives a live component.
    void addPowerSupply(orucPowerSupplySettings* settings, II_orucPowerSupply* supply) override
    {
        oruTweakItem& item = top(oruTweakKind::PowerSupply, settings, "Power supply");
        item.component = supply;
        item.count = 1;
    }
    void addTransformer(orucTransformerSettings* settings) override
    {
        top(oruTweakKind::Transformer, settings, "Output transformer");
    }
    void addNFB(float* feedback) override { top(oruTweakKind::NFB, feedback, "Feedback loop (NFB)"); }
    // Built through top() for its caption, but then given the current stage, unlike the other
    // items made that way.
    void addSignalIO(orucSignalIOSettings* settings, II_orucSignalIO* signalIO) override
    {
        oruTweakItem& item = top(oruTweakKind::SignalIO, settings, "Signal input / output");
        item.component = signalIO;
        item.count = 1;
        item.stage = m_stage;
    }
    void addImage(const char* fileName, const char* caption, int x, int y) override
    {
        staged(oruTweakKind::Image, nullptr, caption, x, y);
        // The file name is not a field of the item, so operator== does not see it. One name is
        // pushed for each image, which keeps the n-th name with the n-th image item; a null name
        // becomes an empty string.
        m_imageNames.push_back(fileName ? fileName : "");
    }
    // The unnamed int is not recorded: two calls that differ only in it give equal items.
    void addTube(orucTubeSettings* settings, const char* caption, II_orucTube* tube, int, int options) override
    {
        oruTweakItem& item = staged(oruTweakKind::Tube, settings, caption, -1, -1);
        item.component = tube;
        item.options = options;
        item.count = 1;
    }
    void addGenfilter(orucFilterSettings* settings, orucGenfilter<float, 0>* filter, int count, const char* caption,
                      int options) override
    {
        filterItem(oruTweakKind::GenfilterFloat, settings, filter, count, caption, options);
    }
    void addGenfilter(orucFilterSettings* settings, orucGenfilter<double, 1>* filter, int count, const char* caption,
                      int options) override
    {
        filterItem(oruTweakKind::GenfilterDouble, settings, filter, count, caption, options);
    }
    void addTonestack(orucTonestackSettings* settings, const char* caption, int options, int x, int y) override
    {
        staged(oruTweakKind::Tonestack, settings, caption, x, y).options = options;
    }
    void addCabinetBox(orucCabinetBoxSettings* settings, const char* caption, int options, int x, int y) override
    {
        staged(oruTweakKind::CabinetBox, settings, caption, x, y).options = options;
    }
    void addSpeakers(orucSpeakerSettings* settings, int32_t* speakerType, const char* caption, int options, int x,
                     int y) override
    {
        oruTweakItem& item = staged(oruTweakKind::Speakers, settings, caption, x, y);
        item.extra = speakerType;
        item.options = options;
    }
    // The interface passes no caption here, so a fixed one is recorded and hasCaption is true.
    void addMicrophone(orucMikeSettings* settings, int options, int x, int y) override
    {
        staged(oruTweakKind::Microphone, settings, "Microphone", x, y).options = options;
    }
    void addDB(float* levelDb, float* gains, float* inverseGains, int count, const char* caption) override
    {
        dbItem(oruTweakKind::DBFloat, levelDb, gains, inverseGains, count, caption);
    }
    void addDB(float* levelDb, double* gains, double* inverseGains, int count, const char* caption) override
    {
        dbItem(oruTweakKind::DBDouble, levelDb, gains, inverseGains, count, caption);
    }

    // The picture file names of the image items, in order.
    const std::vector<std::string>& imageNames() const { return m_imageNames; }

private:
    // Every item enters the list here. The returned reference is good only until the next item is
    // added, since the vector may then move its storage; callers fill in the remaining fields at
    // once.
    oruTweakItem& add(oruTweakKind kind, const void* settings, const char* caption)
    {
        oruTweakItem item;
        item.kind = kind;
        item.settings = settings;
        // Keeps a null caption apart from an empty one, as both are stored as empty text.
        item.hasCaption = caption != nullptr;
        item.caption = caption ? caption : "";
        items.push_back(item);
        return items.back();
    }
    oruTweakItem& top(oruTweakKind kind, const void* settings = nullptr, const char* caption = nullptr)
    {
        return add(kind, settings, caption);
    }
    // For items that belong to a stage. An x or y of -1 stays as the mark for automatic placement.
    oruTweakItem& staged(oruTweakKind kind, const void* settings, const char* caption, int x, int y)
    {
        oruTweakItem& item = add(kind, settings, caption);
        item.x = x;
        item.y = y;
        item.stage = m_stage;
        return item;
    }
    // Both filter overloads meet here. The pointer loses its type, so only kind still tells float
    // from double.
    void filterItem(oruTweakKind kind, orucFilterSettings* settings, const void* filter, int count,
                    const char* caption, int options)
    {
        oruTweakItem& item = staged(kind, settings, caption, -1, -1);
        item.component = filter;
        item.count = count;
        item.options = options;
    }
    // The level takes the settings field, the gains take component and the inverse gains take
    // extra; kind keeps the precision.
    void dbItem(oruTweakKind kind, float* levelDb, const void* gains, const void* inverseGains, int count,
                const char* caption)
    {
        oruTweakItem& item = staged(kind, levelDb, caption, -1, -1);
        item.component = gains;
        item.extra = inverseGains;
        item.count = count;
    }

    std::vector<std::string> m_imageNames;
};

// Records the bindings of the generic filter editor.
class oruFilterEditorRecorder : public II_tweakModuleGenfilter {
public:
    // Filled by brace lists in the order of declaration, so a new or moved field must be matched
    // in both set() overloads. It has no equality operator, so bindings are compared field by
    // field.
    struct Binding {
        const void* settings;
        const void* filter;
        // Tells which set() overload was called, which the untyped filter pointer no longer shows.
        bool doublePrecision;
        int count;
        int options;
    };
    std::vector<Binding> bindings;

    void set(orucFilterSettings* settings, orucGenfilter<float, 0>* filter, int count, int options) override
    {
        bindings.push_back({settings, filter, false, count, options});
    }
    void set(orucFilterSettings* settings, orucGenfilter<double, 1>* filter, int count, int options) override
    {
        bindings.push_back({settings, filter, true, count, options});
    }
};
