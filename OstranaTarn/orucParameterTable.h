#pragma once
// A module type's parameters, stated once: one row per stock id the module stores in its preset
// block, naming the block field it writes, the catalogue's range, what a change makes the module
// recompute and whether the module glides to a new value. The effect frame's parameter hooks walk
// the table (oruEffectModule); a module answers only what its table cannot say (readouts,
// commands) by hand.
//
// Any thread the hooks run on: the road looks a row up by a linear walk over a constexpr array,
// writes four bytes and calls the module's recompute; it allocates, locks and logs nothing.
#include <cstddef>
#include <cstdint>
#include <span>

#include "oruParam.h"
#include "oruStockIds.h"

struct orucParameterRow {
    oruStockId id;      // the stock id (and so the catalogue's name)
    uint32_t offset;    // byte offset of the oruParamFloat field in the module's preset block
    float min;          // the catalogue's range
    float max;
    int recompute;      // the module's own code for what a change recomputes
    bool smoothed;      // the module glides to a new value instead of stepping
};

// Reaches a module's table from the core's interface (dynamic_cast), for the engine and tests.
class orucParameterTableAccess {
public:
    virtual std::span<const orucParameterRow> parameterTable() const = 0;
    // The module's preset block, the bytes the rows' offsets point into.
    virtual const void* parameterBlock() const = 0;
    virtual size_t parameterBlockSize() const = 0;

protected:
    ~orucParameterTableAccess() = default;
};

// The row of `id` in `table`, or null.
constexpr const orucParameterRow* orucFindParameterRow(std::span<const orucParameterRow> table, int id)
{
    for (const orucParameterRow& row : table)
        if (oruCode(row.id) == id) return &row;
    return nullptr;
}

// A row for the float field `member` of the preset block `Block`.
#define ORUC_PARAMETER_ROW(Block, member, stockId, lo, hi, recomputeCode, isSmoothed)                      \
    orucParameterRow{oruStockId::stockId, uint32_t(offsetof(Block, member)), lo, hi, int(recomputeCode), \
                     isSmoothed}

// The float field a row names in `block`.
template <typename Block>
oruParamFloat& orucParameterField(Block& block, const orucParameterRow& row)
{
    return *reinterpret_cast<oruParamFloat*>(reinterpret_cast<unsigned char*>(&block) + row.offset);
}
template <typename Block>
const oruParamFloat& orucParameterField(const Block& block, const orucParameterRow& row)
{
    return *reinterpret_cast<const oruParamFloat*>(reinterpret_cast<const unsigned char*>(&block) + row.offset);
}
