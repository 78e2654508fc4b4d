#pragma once
// oruPushButton: the skinned two-state button. Faces "pushbutton_on_<Type>.png" and
// "pushbutton_off_<Type>.png" in the skin folder (BITMAP_PATH "@": the data root itself),
// shown at their size. With the off face alone both faces are made from it
// (oruDeriveFacesFromOff); without it the button is 1 × 1 and shows only its background.
//
// Sticky (each press toggles) or momentary (on while held, at most m_releaseDelay = 500 ms).
// A positive Group makes a radio group among the parent's push buttons (derived classes
// included): one switched on switches the others off, silently. A press posts a
// wxEVT_BUTTON command event with the button's id to the parent; setState and
// setValuePointer drive the button from the program's side. With HOVERING_SQUARE a dotted
// frame, drawn by inverting the composed pixels under it, shows while the pointer is over it.
//
// The decoded face files are kept (with their modification times) and reused at each
// composition while the files don't change: a group change recomposes every sibling. The faces
// a composition made from them (with the HSL modifiers) stand for the next compositions while
// the files and the modifiers stay as they were.
// GUI thread only.
#include <memory>
#include <string>

#include <filesystem>
#include <wx/xrc/xmlres.h>

#include "oruControl.h"
#include "oruControlXmlHandler.h"

class oruPushButton : public oruControl {
public:
    oruPushButton();
    oruPushButton(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize, long style = 0, const wxValidator& validator = wxDefaultValidator,
                  const wxString& name = wxControlNameStr);
    ~oruPushButton() override;

    // Sets the state from the program. A momentary button only goes off, silently. With
    // notify the change travels a click's road (focus, edit gesture, event, group rule).
    void setState(bool on, bool notify);
    bool getState() const { return m_state; }
    // Binds the owner's switch: a sticky button takes its state, a momentary one forces it off.
    void setValuePointer(bool* p);
    // Switches the other buttons of the group off (nothing when Group ≤ 0 or the button is off).
    void updateGroup();

    void OnPaintControl(wxDC& dc) override;
    bool paintsOverImage() const override { return HOVERING_SQUARE; }  // the frame, while hovered
    void OnLostFocusControl(wxFocusEvent& event) override;
    void OnLDownControl(wxMouseEvent& event) override;
    void OnLUpControl(wxMouseEvent& event) override;
    void OnMotionControl(wxMouseEvent& event) override;
    void OnDoubleClickControl(wxMouseEvent& event) override;
    void OnLeaveControl(wxMouseEvent& event) override;
    void OnApplyHSL() override;
    bool OnLoadBitmaps() override;
    bool OnTypeChanged(int32_t type) override;
    bool OnDoComposeBitmap() override;
    void OnNotifyParent() override;

    std::unique_ptr<oruBitmap> m_onImage;   // face while on
    std::unique_ptr<oruBitmap> m_offImage;  // face while off
    int32_t Group = 0;                      // radio group among siblings; ≤ 0: none
    bool m_state = false;                   // on
    bool STICKY = true;                     // false: momentary
    bool HOVERING_SQUARE = false;           // dotted frame while hovered
    bool m_suppressSquare = false;          // the next paint draws no frame
    bool* m_boundState = nullptr;           // owner's switch; not owned

    // Face decodings kept between compositions; for tests and the benchmark.
    int faceDecodes() const { return m_faceDecodes; }
    // Faces made from the decodings (copies with the HSL modifiers applied); for tests.
    int faceMakings() const { return m_faceMakings; }
    bool m_keepFaces = true;  // false: decode the files at every composition (the benchmark's reference)
    // The HSL passes over a pair of faces in the process so far: buttons of the same files and
    // modifiers share the faces one of them made (for tests).
    static long long faceHslPasses();

protected:
    // Writes the state through, marks the image dirty and repaints at once.
    void showState(bool on);

private:
    // The decoded faces as their files gave them (before HSL), with the files' identity.
    struct Decoded {
        std::string onPath, offPath;
        std::filesystem::file_time_type onTime{}, offTime{};  // minimum: the file was missing
        std::shared_ptr<const oruBitmap> on, off;  // shared by every button of the same files
    };
    bool decodedStillValid(const std::string& onPath, const std::string& offPath) const;
    // The faces the last composition made still stand: kept decodings of the files as they are
    // now, for the modifiers as they are now, untouched since.
    bool facesStillStand() const;
    // The decoding of the files, shared with the buttons that decoded them already.
    void decodeFaces(const std::string& onPath, const std::string& offPath);
    void decodeFacesFromFiles();  // into m_decoded, whose paths are set
    // m_onImage and m_offImage (copies of the decoding) with the modifiers applied, or the
    // faces another button made of the same decoding with the same modifiers.
    void makeFaces();

    Decoded m_decoded;
    int m_faceDecodes = 0;
    int m_faceMakings = 0;
    bool m_facesMade = false;     // m_onImage and m_offImage are what a composition made
    bool m_makingFaces = false;   // a composition is applying the modifiers to its faces
    float m_facesHsl[3] = {};     // the modifiers they were made with

    wxDECLARE_DYNAMIC_CLASS(oruPushButton);
};

// The hovering frame of a paint (push button, caption): when `enabled`, not suppressed, the
// control enabled and the pointer inside it, the composed image is shown again with a dotted
// frame `frameWidth` wide inverted into it. Clears `suppress` (a one-shot).
void oruPaintHoveringFrame(oruControl& control, wxDC& dc, bool enabled, bool& suppress, int frameWidth);

class oruPushButtonXmlHandler : public oruControlXmlHandler {
public:
    wxObject* DoCreateResource() override;
    bool CanHandle(wxXmlNode* node) override;

protected:
    // The push button's properties in their order (the perspective button's handler too).
    void readPushButtonProperties(oruPushButton* button);

private:
    wxDECLARE_DYNAMIC_CLASS(oruPushButtonXmlHandler);
};
