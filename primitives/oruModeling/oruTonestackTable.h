#pragma once
// The tone stack types a user can pick: 22 rows of a topology id (the value a tone stack
// record stores) and the name shown for it, in the order the tone stack editor lists them.
// Id 21 has no row and no id occurs twice. The names are shown as they stand (no translation).
//
// Built during static initialisation and only read afterwards: any thread, no lock.
#include <cstdint>

#include <wx/string.h>

struct oruTonestackRow {
    int32_t id;     // topology id of the tone stack circuit
    wxString name;  // display name
};

// The table, by position 0 .. oruGetTonestackCount() - 1.
extern const oruTonestackRow oruTonestackTable[];

// The number of rows: 22.
int oruGetTonestackCount();

// The position of the row carrying `id`, found by walking the rows in order; -1 for an id no
// row carries.
int oruTonestackPositionOfId(int32_t id);
