#pragma once
// oruBoundPanel: what every module panel of the product shares. A panel names its skin (its
// XRC panel resource and its background picture) and gives one binding table: for each skin
// control its XRC id, the module parameter (stock id) it drives, its kind and whether a write
// is reported to the host's automation. From the table the base finds the controls after the
// skin is loaded, binds their events, turns knob turns and button clicks into parameter writes
// on the module (through the panel's accessors: knobs, switches and whole numbers alike travel to
// the audio thread's next block while blocks run, without the chain lock on the GUI thread; on
// which thread the module's setter then runs: orucModuleCore::OnSetParameter) and copies the module's values back into the controls on
// every refresh, in table order. The panel keeps no parameter
// values of its own: the module is the only store.
//
// The patterns (the kinds):
//   Knob        a value control; each of its nine scroll events sends its value, in whole
//               numbers when the knob is INTEGER_LOCKED or Ctrl is held (oruKnobValue);
//   WholeKnob   the same, always in whole numbers;
//   OnOff       a push button: bool = its pressed state as the click left it;
//   OnOffInverted  bool = not pressed;
//   Reset       float 0 (no host report), then a refresh;
//   Tweak       opens the filter band editor on band `arg` of the module, modally;
//   Select      bool true (reported), then a refresh;
//   IntChoice   one button of a set: int = arg, the set's buttons show the choice;
//   BoolChoice  one button of a set: bool = (arg != 0);
//   Action      a button the panel handles itself (OnButton);
//   Display     no event: meters, pictures, lists the panel drives itself.
// A refresh writes controls only (setValue, setState without a click), so refreshing a panel
// never changes the module. A control missing from the skin leaves its entry unbound and is
// skipped everywhere.
//
// Threads: GUI thread.
#include <span>
#include <vector>

#include "oruModulePanel.h"
#include "oruStockIds.h"

class oruControl;
class wxScrollEvent;

enum class oruBindingKind {
    Knob,
    WholeKnob,
    OnOff,
    OnOffInverted,
    Reset,
    Tweak,
    Select,
    IntChoice,
    BoolChoice,
    Action,
    Display,
};

struct oruPanelBinding {
    const char* xrcId;               // the skin control's XRC name
    int parameter;                   // stock parameter id; -1 for none
    oruBindingKind kind;
    bool notifyHost;                 // the write is reported to the host's automation
    int arg = 0;                     // Tweak: the editor's band index; choices: the value
    bool refreshAfter = false;       // OnOff kinds and Tweak: refresh the panel afterwards
    const char* caption = nullptr;   // Tweak: the editor's caption
};

class oruBoundPanel : public oruModulePanel {
public:
    oruBoundPanel(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine, const int position[2],
                  const char* resource, const char* background, std::span<const oruPanelBinding> table);

    wxString getBackgroundFileName() override;
    // Loads the XRC panel, finds every control of the table and binds its events.
    bool OnCreatePanelAndControls() override;
    // The same in steps: the resource loaded (its controls made by the set-up), then the
    // table's controls found and bound.
    bool createsControlsInSteps() const override { return true; }
    bool OnBeginPanelAndControls() override;
    bool OnFinishPanelAndControls() override;
    // Every table entry's parameter into its control (table order), then afterRefresh.
    void OnRefreshFromCore() override;

    std::span<const oruPanelBinding> bindings() const { return m_table; }
    // The control of an XRC id found by the last creation; null when the skin lacks it.
    wxWindow* control(const char* xrcId) const;
    template <class W>
    W* controlAs(const char* xrcId) const
    {
        return dynamic_cast<W*>(control(xrcId));
    }
    const oruPanelBinding* bindingOfWindowId(int windowId) const;
    const char* resourceName() const { return m_resource; }

    // The handlers of every table control (also called by tests).
    void OnKnobEvent(wxScrollEvent& event);
    void OnButtonEvent(wxCommandEvent& event);

protected:
    // --- Hooks of the panel classes ---
    // After the controls were found (before Layout).
    virtual void afterCreate() {}
    // After the table's refresh: the panel's own enable, label, tip and visibility rules.
    virtual void afterRefresh() {}
    // A knob of the table was turned. The default sends oruKnobValue through
    // setParameterFromKnob with the entry's host flag (knobValue, sendKnob).
    virtual void OnKnob(const oruPanelBinding& binding, oruControl& knob);
    // A button of the table was clicked. The default runs the entry's pattern.
    virtual void OnButton(const oruPanelBinding& binding, wxWindow& button);
    // Reads one entry's parameter into its control (the default per kind).
    virtual void refreshBinding(const oruPanelBinding& binding, wxWindow& control);

    // --- The patterns, for the hooks ---
    // The value a knob of this entry sends (its whole-number rule).
    static float knobValue(const oruPanelBinding& binding, const oruControl& knob);
    // Sends the knob's value as the entry's float parameter; answers it.
    float sendKnob(const oruPanelBinding& binding, oruControl& knob);
    // The filter band editor on `band` with `caption`, modally; refreshes after it when asked.
    void runTweak(int band, const wxString& caption, bool refreshAfter);
    // The buttons of a choice set (the entries of `parameter` of a choice kind) show `value`.
    void showChoice(int parameter, int value);
    // A finished tip text for a control; the tip window shows it at once when `now` is set or
    // when it is showing this control's tip already.
    static void setTip(oruControl& control, const wxString& text, bool now);
    // The enabled state of a control of the table (nothing when the skin lacks it).
    void enableControl(const char* xrcId, bool enable);
    // The module is prepared and enabled.
    bool moduleActive();
    // Destroys a control of the table (a panel variant without it); its entry is unbound.
    void removeControl(const char* xrcId);

private:
    void bindEvents(const oruPanelBinding& binding, wxWindow* control);
    size_t indexOf(const oruPanelBinding& binding) const { return size_t(&binding - m_table.data()); }

    const char* m_resource;                  // the XRC panel, "IDS_<TYPE>_GUI"
    const char* m_background;                // the background picture in the skin folder
    std::span<const oruPanelBinding> m_table;  // the panel class's table (static storage)
    std::vector<wxWindow*> m_controls;       // per table entry, the control found; children
    bool m_bLoaded = false;                  // the resource was found and loaded
};

// The amplifier family (the two amplifiers, the preamplifier and the Corvane power amplifier):
// their enable rules follow the channel, so every blanket enable or disable of the base is
// followed by a refresh; the button group sits lower, at (674, 58).
class oruAmpFamilyPanel : public oruBoundPanel {
public:
    using oruBoundPanel::oruBoundPanel;
    void enableDisableAllControls() override;
    void OnDebugToggle() override;
    wxPoint getButtonGroupPosition() override { return wxPoint(674, 58); }

protected:
    // The two-channel Corvane rules (amplifier and preamplifier), from the module's "Clean"
    // (4): the bright switch only on the clean channel, the second gain and both boosts only on
    // the lead channel, tone and output while the module is active; the other controls keep
    // what the base's blanket enable gave them.
    void applyCorvaneChannelRules();
};

// A stock id as the accessors take it.
constexpr int oruId(oruStockId id) { return static_cast<int>(id); }

// A panel class's factory for the panel list: (parent, module, engine, position).
template <class Panel>
oruModulePanel* oruMakePanel(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine,
                             const int position[2])
{
    return new Panel(parent, core, engine, position);
}
