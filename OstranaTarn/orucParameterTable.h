#pragma once
// A module type's parameters, stated once: one row per id the module stores in its preset
// block, naming the block field it writes, the range, what a change makes the module
// recompute and whether the module glides to a new value. The effect frame's parameter hooks
// walk the table (oruEffectModule); a module on another base calls orucSetTableParameter /
// orucGetTableParameter from its own hooks. A module answers only what its table cannot say
// (readouts, commands, values it converts by a curve) by hand.
//
// Row kinds, each a four-byte field:
// - float (ORUC_PARAMETER_ROW, ORUC_FLOAT_ROW): a set stores the value as given (bits
//   unaltered); a read gives the field cleaned (oruParamFloat). A scaled float
//   (ORUC_SCALED_ROW) stores value x scale and reads back stored / scale.
// - whole number (ORUC_INT_ROW): the int argument, or the float one when the int argument is
//   0, held to [min, max]; read as the int and as the same number in the float.
// - switch (ORUC_SWITCH_ROW): the bool argument alone; stores onWord or offWord (2006 / 0 for
//   an oruParamBool); reads on exactly when the field holds onWord, as the bool and as 1 / 0
//   in the float.
// - per mode (ORUC_PER_MODE_ROW): a float array with one entry per mode; the block's mode
//   field picks the entry. A mode outside the array picks none: a set stores nothing (and
//   recomputes nothing), a read gives 0.
// - alias: a second row naming the same field (and kind) under another id.
// Ids outside the product's catalogue (a module's own aliases and switches) are written
// oruStockId{code}.
//
// Any thread the hooks run on (the audio thread too: orucModuleCore::OnSetParameter): the road
// finds a row through the module's index of its table (orucParameterRowIndex; a linear walk over
// the constexpr array without one), copies four bytes; it allocates, locks and logs nothing.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "oruParam.h"
#include "oruStockIds.h"

enum class orucRowKind : uint8_t { Float, Int, Switch };

struct orucParameterRow {
    oruStockId id;      // the stock id (and so the catalogue's name)
    uint32_t offset;    // byte offset of the field in the module's preset block (entry 0 per mode)
    float min;          // the range (the catalogue's, for a catalogue id)
    float max;
    int recompute;      // the module's own code for what a change recomputes
    bool smoothed;      // the module glides to a new value instead of stepping
    orucRowKind kind = orucRowKind::Float;
    float scale = 1.0f;              // float: stored = value x scale
    int32_t onWord = kOruSwitchOn;   // switch: the stored words for on and off
    int32_t offWord = 0;
    uint32_t modeOffset = 0;         // per mode: byte offset of the int mode field
    int32_t modes = 0;               // per mode: entries of the array; 0 for a single field
};

// What a set through a table did.
struct orucTableSet {
    const orucParameterRow* row = nullptr;  // null: the id is not in the table
    bool written = false;                   // a field took the value (per mode: the mode names an entry)
    float value = 0.0f;                     // the field as now stored, read cleaned (a scaled row's
                                            // stored units; a whole number; a switch 1 or 0)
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

// A module's table found by id in one look-up instead of a walk over its rows: the first row of
// each id below kIds, as the walk finds it. A module keeps one beside its table and builds it
// from the first table it is asked with, once, before it answers from it (the first set or get,
// normally the engine learning the ids the module holds, long before a block applies a value).
// Until then, for another table or an id outside the range, it walks the table.
// Any thread under the chain lock, readers beside one another included: one thread builds, the
// rest walk meanwhile; the entries are read and written as relaxed atomics and become visible
// with the index's state. Allocation-free.
class orucParameterRowIndex {
public:
    static constexpr int kIds = 512;  // every stock id

    orucParameterRowIndex()
    {
        for (std::atomic<uint8_t>& row : m_rowOf) row.store(kNone, std::memory_order_relaxed);
    }
    orucParameterRowIndex(const orucParameterRowIndex&) = delete;
    orucParameterRowIndex& operator=(const orucParameterRowIndex&) = delete;

    const orucParameterRow* find(std::span<const orucParameterRow> table, int id) const
    {
        const int state = m_state.load(std::memory_order_acquire);
        if (state == kReady && table.data() == m_table && table.size() == m_size && id >= 0 && id < kIds) {
            const uint8_t row = m_rowOf[size_t(id)].load(std::memory_order_relaxed);
            return row == kNone ? nullptr : &table[row];
        }
        if (state == kEmpty) build(table);
        return orucFindParameterRow(table, id);
    }
    // Whether the index answers for `table` (tests).
    bool answersFor(std::span<const orucParameterRow> table) const
    {
        return m_state.load(std::memory_order_acquire) == kReady && table.data() == m_table && table.size() == m_size;
    }

private:
    static constexpr uint8_t kNone = 0xFF;  // no row; a table of kNone rows or more is walked
    enum : int { kEmpty, kBuilding, kReady, kWalked };

    void build(std::span<const orucParameterRow> table) const
    {
        int empty = kEmpty;
        if (!m_state.compare_exchange_strong(empty, kBuilding, std::memory_order_acquire)) return;
        if (table.size() >= kNone) {
            m_state.store(kWalked, std::memory_order_release);
            return;
        }
        for (size_t r = table.size(); r-- > 0;) {  // from the back: the first row of an id stays
            const int id = oruCode(table[r].id);
            if (id >= 0 && id < kIds) m_rowOf[size_t(id)].store(uint8_t(r), std::memory_order_relaxed);
        }
        m_table = table.data();
        m_size = table.size();
        m_state.store(kReady, std::memory_order_release);
    }

    mutable std::atomic<int> m_state{kEmpty};
    mutable const orucParameterRow* m_table = nullptr;  // written before kReady, read after it
    mutable size_t m_size = 0;
    mutable std::atomic<uint8_t> m_rowOf[kIds];
};

// A float row for the field `member` of the preset block `Block` (stockId a name of oruStockId).
#define ORUC_PARAMETER_ROW(Block, member, stockId, lo, hi, recomputeCode, isSmoothed)                      \
    orucParameterRow{oruStockId::stockId, uint32_t(offsetof(Block, member)), lo, hi, int(recomputeCode), \
                     isSmoothed}

// The same with the id as a value (oruStockId::Name, or oruStockId{code} for a module's own id).
#define ORUC_FLOAT_ROW(Block, member, id, lo, hi, recomputeCode, isSmoothed) \
    orucParameterRow{id, uint32_t(offsetof(Block, member)), lo, hi, int(recomputeCode), isSmoothed}

// A float row that stores value x scale (and reads stored / scale).
#define ORUC_SCALED_ROW(Block, member, id, lo, hi, scaleBy, recomputeCode, isSmoothed)                     \
    orucParameterRow{id, uint32_t(offsetof(Block, member)), lo, hi, int(recomputeCode), isSmoothed, \
                     orucRowKind::Float, scaleBy}

// A whole-number row held to [lo, hi].
#define ORUC_INT_ROW(Block, member, id, lo, hi, recomputeCode)                                   \
    orucParameterRow{id, uint32_t(offsetof(Block, member)), lo, hi, int(recomputeCode), false, \
                     orucRowKind::Int}

// A switch row storing `on` or `off` (kOruSwitchOn and 0 for an oruParamBool).
#define ORUC_SWITCH_ROW(Block, member, id, on, off, recomputeCode)                                  \
    orucParameterRow{id, uint32_t(offsetof(Block, member)), 0.0f, 1.0f, int(recomputeCode), false, \
                     orucRowKind::Switch, 1.0f, on, off}

// A float row over the array `member` (modeCount entries) indexed by the int field `modeMember`.
#define ORUC_PER_MODE_ROW(Block, member, modeMember, modeCount, id, lo, hi, recomputeCode, isSmoothed)      \
    orucParameterRow{id, uint32_t(offsetof(Block, member)), lo, hi, int(recomputeCode), isSmoothed,     \
                     orucRowKind::Float, 1.0f, kOruSwitchOn, 0, uint32_t(offsetof(Block, modeMember)), \
                     modeCount}

// The float field a row names in `block` (a single float field).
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

// An int parameter arrives in the int argument; a float setter's value (held to the int range in
// floating point first, so no conversion is undefined) stands in when the int argument is 0.
inline int orucIntArgument(float f, int i)
{
    if (i != 0 || !(f == f)) return i;
    return int(std::clamp(f, -1.0e9f, 1.0e9f));
}

namespace orucTableDetail {

inline int32_t readWord(const unsigned char* at)
{
    int32_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Byte offset of the row's field, or -1 for a per-mode row whose mode names no entry.
inline long fieldOffset(const unsigned char* block, const orucParameterRow& row)
{
    if (row.modes <= 0) return long(row.offset);
    const int32_t mode = readWord(block + row.modeOffset);
    if (mode < 0 || mode >= row.modes) return -1;
    return long(row.offset) + 4L * mode;
}

// The field's value as a read gives it (float: cleaned, unscaled).
inline float readValue(const unsigned char* field, const orucParameterRow& row)
{
    const int32_t word = readWord(field);
    switch (row.kind) {
    case orucRowKind::Int: return float(word);
    case orucRowKind::Switch: return word == row.onWord ? 1.0f : 0.0f;
    case orucRowKind::Float: break;
    }
    float stored;
    std::memcpy(&stored, field, sizeof stored);
    return oruCleanParamFloat(stored);
}

inline orucTableSet set(const orucParameterRow* found, unsigned char* block, float f, int i, bool b)
{
    orucTableSet result;
    result.row = found;
    if (!result.row) return result;
    const orucParameterRow& row = *result.row;
    const long offset = fieldOffset(block, row);
    if (offset < 0) return result;
    unsigned char* field = block + offset;
    switch (row.kind) {
    case orucRowKind::Float: {
        const float stored = row.scale == 1.0f ? f : f * row.scale;
        std::memcpy(field, &stored, sizeof stored);
        break;
    }
    case orucRowKind::Int: {
        const int32_t word = std::clamp(orucIntArgument(f, i), int(row.min), int(row.max));
        std::memcpy(field, &word, sizeof word);
        break;
    }
    case orucRowKind::Switch: {
        const int32_t word = b ? row.onWord : row.offWord;
        std::memcpy(field, &word, sizeof word);
        break;
    }
    }
    result.written = true;
    result.value = readValue(field, row);
    return result;
}

inline const orucParameterRow* get(const orucParameterRow* row, const unsigned char* block, float* f, int* i, bool* b)
{
    if (!row) return nullptr;
    const long offset = fieldOffset(block, *row);
    const float value = offset < 0 ? 0.0f : readValue(block + offset, *row);
    switch (row->kind) {
    case orucRowKind::Float:
        if (f) *f = row->scale == 1.0f ? value : value / row->scale;
        break;
    case orucRowKind::Int:
        if (i) *i = int(value);
        if (f) *f = value;
        break;
    case orucRowKind::Switch:
        if (b) *b = value != 0.0f;
        if (f) *f = value;
        break;
    }
    return row;
}

}  // namespace orucTableDetail

// Sets `id` through `table` into `block` (f, i, b as the module core's setters hand them). The
// caller recomputes from the answer when `written`.
template <typename Block>
orucTableSet orucSetTableParameter(std::span<const orucParameterRow> table, Block& block, int id, float f, int i,
                                   bool b)
{
    static_assert(std::is_trivially_copyable_v<Block> && std::is_standard_layout_v<Block>, "a preset block is plain bytes");
    return orucTableDetail::set(orucFindParameterRow(table, id), reinterpret_cast<unsigned char*>(&block), f, i, b);
}
// The same with the rows found through the module's index of `table`.
template <typename Block>
orucTableSet orucSetTableParameter(std::span<const orucParameterRow> table, const orucParameterRowIndex& index,
                                   Block& block, int id, float f, int i, bool b)
{
    static_assert(std::is_trivially_copyable_v<Block> && std::is_standard_layout_v<Block>, "a preset block is plain bytes");
    return orucTableDetail::set(index.find(table, id), reinterpret_cast<unsigned char*>(&block), f, i, b);
}

// The same through a row found before (of the module's own table; null: none, nothing set).
template <typename Block>
orucTableSet orucSetTableRow(const orucParameterRow* row, Block& block, float f, int i, bool b)
{
    static_assert(std::is_trivially_copyable_v<Block> && std::is_standard_layout_v<Block>, "a preset block is plain bytes");
    return orucTableDetail::set(row, reinterpret_cast<unsigned char*>(&block), f, i, b);
}

// Reads `id` through `table` from `block` into whichever of f, i, b are given; answers the row
// (null: the id is not in the table, nothing written).
template <typename Block>
const orucParameterRow* orucGetTableParameter(std::span<const orucParameterRow> table, const Block& block, int id,
                                              float* f, int* i, bool* b)
{
    static_assert(std::is_trivially_copyable_v<Block> && std::is_standard_layout_v<Block>, "a preset block is plain bytes");
    return orucTableDetail::get(orucFindParameterRow(table, id), reinterpret_cast<const unsigned char*>(&block), f, i, b);
}
template <typename Block>
const orucParameterRow* orucGetTableParameter(std::span<const orucParameterRow> table, const orucParameterRowIndex& index,
                                              const Block& block, int id, float* f, int* i, bool* b)
{
    static_assert(std::is_trivially_copyable_v<Block> && std::is_standard_layout_v<Block>, "a preset block is plain bytes");
    return orucTableDetail::get(index.find(table, id), reinterpret_cast<const unsigned char*>(&block), f, i, b);
}
