// The module chain's lookups and changes (orucChain.h).
#include "orucChain.h"

#include <algorithm>
#include <cstring>

template <typename T, int n>
int orucChain<T, n>::indexOf(const II_miscCoreAccess* module) const
{
    if (!module) return -1;
    // Both sides are compared as base-class addresses, so nothing is read through the given
    // pointer.
    for (size_t i = 0; i < m_modules.size(); ++i)
        if (static_cast<const II_miscCoreAccess*>(m_modules[i]) == module) return static_cast<int>(i);
    return -1;
}

template <typename T, int n>
typename orucChain<T, n>::Module* orucChain<T, n>::findType(const char* typeName) const
{
    if (!typeName) return nullptr;
    // With several modules of one type, the first in processing order wins.
    for (Module* module : m_modules)
        if (std::strcmp(module->getTypeName(), typeName) == 0) return module;
    return nullptr;
}

template <typename T, int n>
void orucChain<T, n>::insert(size_t position, Module* module)
{
    // A position past the end appends: 9 in a chain of 3 becomes 3.
    m_modules.insert(m_modules.begin() + static_cast<std::ptrdiff_t>(std::min(position, m_modules.size())), module);
}

template <typename T, int n>
typename orucChain<T, n>::Module* orucChain<T, n>::removeAt(size_t index)
{
    // Read before the erase, which drops only the pointer and shifts later modules down one.
    Module* module = m_modules[index];
    m_modules.erase(m_modules.begin() + static_cast<std::ptrdiff_t>(index));
    return module;
}

template <typename T, int n>
void orucChain<T, n>::move(size_t from, size_t to)
{
    Module* module = removeAt(from);
    // The module ends at index `to` of the full chain: moving 0 to 2 in A B C D leaves B C D, then
    // gives B C A D.
    insert(to, module);
}

template class orucChain<float, 0>;
template class orucChain<double, 1>;
