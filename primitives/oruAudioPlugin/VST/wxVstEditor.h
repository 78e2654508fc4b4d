#pragma once
// The plug-in's editor adapter as the host sees it. It answers every effEditOpen with 0 for now:
// the embedded editor comes with its own unit. The log says why the editor stayed closed: no
// display (or wx refused to start), or no embedded editor in this build.
// GUI thread.
#include "oruVst2Effect.h"

class II_miscNativeAccess;

class wxVstEditor : public oruVst2Editor {
public:
    wxVstEditor(oruVst2Effect* effect, II_miscNativeAccess* engine) : oruVst2Editor(effect), m_engine(engine) {}

    bool open(void* parent) override;
    void close() override;

private:
    II_miscNativeAccess* m_engine;  // the engine whose editor this will show; not owned
};
