#pragma once
// The stock parameter catalogue: every parameter that modules, panels, the chain header,
// host automation and the MIDI map exchange is addressed by a stock id whose meaning is
// the same in every module type. Each engine holds 512 records (ids 0..511) and the list
// of the ids a host may automate; the edition supplies their contents.
//
// Besides the record this unit holds the process-wide host-automation switch; the seam
// through which the engine shows the MIDI map dialog is II_oruMidiMapDialog.h (the dialog
// lives in the GUI library; the engine never includes a GUI header).
#include <cstdint>

#include "II_oruMidiMapDialog.h"
#include "oruStockIds.h"

class wxWindow;
class II_miscNativeAccess;

inline constexpr int32_t ORUC_STOCK_PARAMETER_COUNT = 512;
// The passes that look for mappable parameters test ids 0 .. this - 1.
inline constexpr int32_t ORUC_MAPPABLE_PARAMETER_LIMIT = 300;
// Record types.
// Stock ids of the chain header's own levels (dB).

// One catalogue record. Texts are program constants; a record neither owns nor frees them.
struct orucStockParameter {
    const char* pLongName;     // long display name; null marks an empty record
    const char* pShortName;    // at most 8 characters, or null
    float fMin;                // lower end of the range, in the parameter's unit
    float fMax;                // upper end
    int32_t iType;             // oruCode(oruParamType::Integer) / _FLOAT / _BOOL
    int32_t iAutomationIndex;  // host index, -1 = not automatable
    float fCachedValue;        // last value the host delivered (written under the chain lock)
};

// The empty record: no names, range -1..-1, type float, not automatable, cache -2000000.
orucStockParameter orucEmptyStockParameter();

// The 512 records of one engine, indexed by stock id; every record starts empty. An id
// outside 0..511 reads as the empty record and cannot be written.
class orucStockParameterTable {
public:
    orucStockParameterTable();
    // The record of `id`, or a shared empty record (never written) for an id outside the table.
    const orucStockParameter& at(int id) const;
    // The record of `id`, or null outside the table.
    orucStockParameter* find(int id);
    void resetAll();

private:
    orucStockParameter m_records[ORUC_STOCK_PARAMETER_COUNT];
};

// One row of an edition's catalogue.
struct orucStockParameterDefinition {
    int32_t iId;
    const char* pLongName;
    const char* pShortName;  // null: none
    float fMin;
    float fMax;
    int32_t iType;
};

// The process-wide host-automation permission: true at start; the plug-in shell clears it
// for good when it learns that it runs wrapped in a host of another plug-in format.
// Any thread.
bool oruIsAutomationEnabled();
void oruSetAutomationEnabled(bool enabled);
