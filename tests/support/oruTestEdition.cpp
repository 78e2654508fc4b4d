// Linked as an object into every test program that builds engines: installs the product's
// edition before any test runs, as the plug-in's and the standalone's entry code do, so each
// engine has the product's stock parameter catalogue and a wrapper can create its engine.
#include "TarnixNative_lumr.h"

namespace {
const bool g_editionInstalled = (oruInstallEdition(&oruTarnixEdition()), true);
}
