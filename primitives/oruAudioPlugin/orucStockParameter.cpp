/*
 * Range-checked lookup in a fixed array of catalogue records, beside one atomic flag shared by the
 * whole process.
 */
#include "orucStockParameter.h"

#include <atomic>

namespace {
std::atomic<bool> g_automationEnabled{true};
}  // namespace

orucStockParameter orucEmptyStockParameter()
{
    // Both range ends are equal, so dividing by fMax - fMin would divide by zero.
    return orucStockParameter{nullptr, nullptr, -1.0f, -1.0f, oruCode(oruParamType::Float), -1, -2000000.0f};
}

orucStockParameterTable::orucStockParameterTable()
{
    resetAll();
}

void orucStockParameterTable::resetAll()
{
    for (orucStockParameter& record : m_records) record = orucEmptyStockParameter();
}

const orucStockParameter& orucStockParameterTable::at(int id) const
{
    static const orucStockParameter empty = orucEmptyStockParameter();
    // The last valid id is 511; 512 already gets the fallback.
    if (id < 0 || id >= ORUC_STOCK_PARAMETER_COUNT) return empty;
    return m_records[id];
}

orucStockParameter* orucStockParameterTable::find(int id)
{
    if (id < 0 || id >= ORUC_STOCK_PARAMETER_COUNT) return nullptr;
    // Points into the table itself: resetAll overwrites the record in place.
    return &m_records[id];
}

bool oruIsAutomationEnabled()
{
    return g_automationEnabled.load();
}

void oruSetAutomationEnabled(bool enabled)
{
    g_automationEnabled.store(enabled);
}

