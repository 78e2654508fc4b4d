#pragma once
// The product's panel list: every registered module type's panel class, by type name, in the
// order of the module registry (TarnixNative_lumr::registerStockModules). GUI thread.

// Puts every panel class into the editor's panel list (again: replaces the entries).
void oruRegisterStockPanels();
