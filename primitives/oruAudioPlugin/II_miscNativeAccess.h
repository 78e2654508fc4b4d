#pragma once
// The engine interface: the one road by which a host (the standalone program, the
// plug-in), the editor and the dialogs reach an engine, and by which an engine's block
// processing is driven. Every engine class implements it, and so does the host-side
// holder of the engines, oruFormatWrapper, which forwards, broadcasts or answers on its
// own. Its operations are listed once, in II_miscNativeAccess.def, with what the wrapper
// does with each.
//
// Threads: processInterleaved and processPlanar run on the audio thread; every other
// operation on the GUI thread (standalone) or the host's threads (plug-in). Engines
// guard their state with the chain lock (getChainLock). Strings are wxString; a module
// is passed as its interface II_miscCoreAccess*.
#include <functional>

#include <wx/gdicmn.h>
#include <wx/string.h>

#include "oruChainLock.h"
#include "oruEngineTypes.h"
#include "oruModuleRegistry.h"

class II_miscNativeAccess {
public:
    // The operations, in order, with their comments: II_miscNativeAccess.def.
#define ORU_ENGINE_DECLARE(ret, name, params, args) virtual ret name params = 0;
#define ORU_ENGINE_FORWARD ORU_ENGINE_DECLARE
#define ORU_ENGINE_BROADCAST ORU_ENGINE_DECLARE
#define ORU_ENGINE_ANSWER(ret, name, params, args, answer) ORU_ENGINE_DECLARE(ret, name, params, args)
#define ORU_ENGINE_OWN ORU_ENGINE_DECLARE
#include "II_miscNativeAccess.def"
#undef ORU_ENGINE_FORWARD
#undef ORU_ENGINE_BROADCAST
#undef ORU_ENGINE_ANSWER
#undef ORU_ENGINE_OWN
#undef ORU_ENGINE_DECLARE

    // Engines are destroyed through this destructor (the engine class's own follows the
    // operations above).
    virtual ~II_miscNativeAccess() = default;
};
