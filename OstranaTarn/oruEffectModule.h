#pragma once
// The frame every effect and tool module shares (equaliser, reverb, pedals, compressor,
// chorus, wah, phaser, delay, tuner, level meter): the module's stored block of fixed size
// and the one rule for setting, resetting and copying it.
//
// - The block is a plain record of 32-bit fields (a file format: it is copied byte for byte
//   into program chunks and module parameter files). Construction zeroes it, then the module
//   constructor writes its defaults with setPresetData(nullptr, 0).
// - setPresetData with data copies min(size, block size) bytes to the block's start (nothing
//   for size <= 0) and leaves the rest as it was; a caller may hand a longer or shorter block
//   directly, so the copy never trusts the given size alone. Then the module's cleanBlock
//   holds every field to its valid set or range: no stored value reaches processing unchecked.
// - setPresetData without data writes the module's named defaults (writeDefaults) and
//   nothing else: reserved words and fields without a default keep what they hold.
// - Neither case touches processing: the processing members follow the block at the next
//   OnPrepare (or at a parameter set).
//
// - Parameters: a module that states its parameters in a table (orucParameterTable.h) answers
//   parameterTable(); the frame's hooks then store a set value in the row's field (by the row's
//   kind: float, scaled, whole number, switch, per mode) and hand the row to applyParameter,
//   and read a get from the field. Ids outside the table go to
//   OnSetOtherParameter / OnGetOtherParameter. Nothing on that road allocates, locks or logs.
//
// Threads: the block operations run on the control side under the engine's chain lock, or
// before the module is shared; copyPresetData allocates.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "oruFieldRules.h"
#include "oruLog.h"
#include "orucModuleCore.h"
#include "orucParameterTable.h"

template <typename T, int n, typename Block>
class oruEffectModule : public orucModuleCore<T, n>, public orucParameterTableAccess {
    static_assert(std::is_trivially_copyable_v<Block> && std::is_standard_layout_v<Block>,
                  "a preset block is plain bytes");

public:
    explicit oruEffectModule(II_miscNativeAccess* host) : orucModuleCore<T, n>(host)
    {
        std::memset(static_cast<void*>(&m_block), 0, sizeof m_block);
    }

    // With data: copies min(size, block size) bytes; without: the named defaults. Answers 1.
    int setPresetData(const void* data, int size) override
    {
        if (!data) {
            writeDefaults(m_block);
            return 1;
        }
        const int bytes = std::clamp(size, 0, int(sizeof(Block)));
        std::memcpy(static_cast<void*>(&m_block), data, size_t(bytes));
        if (const int changed = cleanBlock(m_block); changed > 0)
            ORU_LOG(ORU_LOG_WARNING, "%s: %d stored values outside their range were replaced", this->getTypeName(),
                    changed);
        return 1;
    }
    int getPresetDataSize() final { return int(sizeof(Block)); }
    const void* storedPresetData() const final { return &m_block; }

    Block& block() { return m_block; }
    const Block& block() const { return m_block; }

    // The module's parameter table; none in the frame (a module without one overrides the hooks).
    std::span<const orucParameterRow> parameterTable() const override { return {}; }
    const void* parameterBlock() const final { return &m_block; }
    size_t parameterBlockSize() const final { return sizeof(Block); }

    // The table's road: the row stores the value, then the module recomputes from it.
    bool OnSetParameter(int id, float f, int i, bool b) final
    {
        return setThrough(orucSetTableParameter(parameterTable(), m_rowIndex, m_block, id, f, i, b), id, f, i, b);
    }
    // A knob's row found once by the engine (orucModuleCore::parameterSlot), then used directly.
    const void* parameterSlot(int id) final { return m_rowIndex.find(parameterTable(), id); }
    bool OnSetParameterThrough(const void* slot, int id, float f) final
    {
        return setThrough(orucSetTableRow(static_cast<const orucParameterRow*>(slot), m_block, f, 0, false), id, f, 0,
                          false);
    }
    bool OnGetParameter(int id, float* f, int* i, bool* b) override
    {
        if (orucGetTableParameter(parameterTable(), m_rowIndex, m_block, id, f, i, b)) return true;
        return OnGetOtherParameter(id, f, i, b);
    }

protected:
    // A row's field was just set; `value` is the field as now stored, read cleaned (see
    // orucTableSet). The frame does nothing.
    virtual void applyParameter(const orucParameterRow& /*row*/, float /*value*/) {}
    // Ids the table does not hold (readouts, commands); the frame knows none.
    virtual bool OnSetOtherParameter(int /*id*/, float /*f*/, int /*i*/, bool /*b*/) { return false; }
    virtual bool OnGetOtherParameter(int /*id*/, float* /*f*/, int* /*i*/, bool* /*b*/) { return false; }

    // Writes the module's defaults into their named fields only.
    virtual void writeDefaults(Block& block) = 0;
    // Holds every field of a block just read to its valid set or range (the module's table of
    // rules); answers the number of fields it changed.
    virtual int cleanBlock(Block& block) = 0;

    Block m_block;  // the stored block; floats are read cleaned (oruParamFloat)

private:
    // What a set did next: an id outside the table goes to OnSetOtherParameter, a written row to
    // applyParameter.
    bool setThrough(const orucTableSet& set, int id, float f, int i, bool b)
    {
        if (!set.row) return OnSetOtherParameter(id, f, i, b);
        if (set.written) applyParameter(*set.row, set.value);
        return true;
    }

    orucParameterRowIndex m_rowIndex;  // the table's rows by id
};

// Inside a module's OnPrepare (a member of a template over <T, n>): traces the call under
// the per-precision scope name "<type><float, 0>::OnPrepare" or "<type><double, 1>::OnPrepare".
#define ORU_PREPARE_SCOPE(typeName) ORU_SCOPE(ORU_TEMPLATE_SCOPE_NAME(typeName, "OnPrepare"))
