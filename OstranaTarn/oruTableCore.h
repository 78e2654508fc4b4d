#pragma once
// The parameter-table hooks of a module that keeps its own stored block on the bare module core
// (ped_screamer, power_01, convolver), where the effect frame (oruEffectModule.h) would own the
// block and its copy rules. The module keeps its block as `m_preset` (of type Block), states its
// parameters in `kParameters` (orucParameterTable.h) and lets this class reach both (a friend).
//
// - The block's size and bytes, and the table over them, are answered from those two.
// - OnSetParameter stores a value through its row and hands the row to the module's
//   applyParameter(row, value) (`value` the field read cleaned); ids outside the table go to the
//   module's setOtherParameter(id, f, i, b), false where it has none. OnGetParameter reads a row's
//   field; other ids go to getOtherParameter(id, f, i, b). The module's hooks are found by name,
//   not through the virtual table.
//
// Threads: as orucModuleCore::OnSetParameter (the audio thread too): the road walks a constexpr
// table and copies four bytes; it allocates, locks and logs nothing.
#include <cstddef>
#include <span>

#include "orucModuleCore.h"
#include "orucParameterTable.h"

template <typename Module, typename T, int n, typename Block>
class oruTableCore : public orucModuleCore<T, n>, public orucParameterTableAccess {
public:
    using orucModuleCore<T, n>::orucModuleCore;

    int getPresetDataSize() override { return int(sizeof(Block)); }
    const void* storedPresetData() const override { return &block(); }

    std::span<const orucParameterRow> parameterTable() const override { return Module::kParameters; }
    const void* parameterBlock() const override { return &block(); }
    size_t parameterBlockSize() const override { return sizeof(Block); }

    // The table's road: the row stores the value, then the module recomputes from it.
    bool OnSetParameter(int id, float f, int i, bool b) final
    {
        Module& module = static_cast<Module&>(*this);
        return setThrough(orucSetTableParameter(parameterTable(), m_rowIndex, module.m_preset, id, f, i, b), id, f, i, b);
    }
    // A knob's row found once by the engine (orucModuleCore::parameterSlot), then used directly.
    const void* parameterSlot(int id) final { return m_rowIndex.find(parameterTable(), id); }
    bool OnSetParameterThrough(const void* slot, int id, float f) final
    {
        Module& module = static_cast<Module&>(*this);
        return setThrough(orucSetTableRow(static_cast<const orucParameterRow*>(slot), module.m_preset, f, 0, false), id,
                          f, 0, false);
    }
    bool OnGetParameter(int id, float* f, int* i, bool* b) override
    {
        if (orucGetTableParameter(parameterTable(), m_rowIndex, block(), id, f, i, b)) return true;
        return static_cast<Module&>(*this).getOtherParameter(id, f, i, b);
    }

protected:
    // Ids the table does not hold; a module with such ids states its own.
    bool setOtherParameter(int /*id*/, float /*f*/, int /*i*/, bool /*b*/) { return false; }
    bool getOtherParameter(int /*id*/, float* /*f*/, int* /*i*/, bool* /*b*/) { return false; }

private:
    const Block& block() const { return static_cast<const Module&>(*this).m_preset; }
    // What a set did next: an id outside the table goes to the module's setOtherParameter, a
    // written row to its applyParameter.
    bool setThrough(const orucTableSet& set, int id, float f, int i, bool b)
    {
        Module& module = static_cast<Module&>(*this);
        if (!set.row) return module.setOtherParameter(id, f, i, b);
        if (set.written) module.applyParameter(*set.row, set.value);
        return true;
    }

    orucParameterRowIndex m_rowIndex;  // the table's rows by id
};
