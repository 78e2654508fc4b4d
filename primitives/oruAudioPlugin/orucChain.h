#pragma once
// The module chain: the modules in processing order and the lock under which they are read and
// changed. The engine owns one; each collaborator gets the view of it that it needs:
//   orucChainReading  the lock (either kind of hold), the modules in order, a module by its
//                     place, by its address and serial, or by its type; what the audio road and
//                     the parameter map use;
//   orucChainEditing  that and the changes: a module put in, taken out or moved, and a chain
//                     built aside exchanged for the one in place; what the chain editor and the
//                     program store use.
// A view is a small value that refers to the chain; the chain outlives every view of it.
//
// The chain owns its modules only as a list: who takes a module out deletes it (after the lock
// is let go), and the engine deletes what is left when it goes. Nothing here allocates but
// insert (the vector's room), and nothing here logs or takes the lock itself: every read and
// change below is made under the caller's hold (or while no other thread knows the chain).
// exchange and the reads are allocation-free and safe on the audio thread.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "II_miscCoreAccess.h"
#include "oruChainLock.h"
#include "orucModuleCore.h"

template <typename T, int n>
class orucChainReading;
template <typename T, int n>
class orucChainEditing;

template <typename T, int n>
class orucChain {
public:
    typedef orucModuleCore<T, n> Module;
    typedef std::vector<Module*> Modules;

    orucChain() = default;
    orucChain(const orucChain&) = delete;
    orucChain& operator=(const orucChain&) = delete;

    // The chain's lock: holds to read and holds to change (oruChainLock.h).
    oruChainLock& lock() { return m_lock; }

    // --- Reads (chain lock held, either kind) ---
    const Modules& modules() const { return m_modules; }
    size_t size() const { return m_modules.size(); }
    bool empty() const { return m_modules.empty(); }
    // The module at `index`, which the caller has checked against size().
    Module* at(size_t index) const { return m_modules[index]; }
    typename Modules::const_iterator begin() const { return m_modules.begin(); }
    typename Modules::const_iterator end() const { return m_modules.end(); }
    // The place of `module` in the chain, -1 when it is not in it (or null).
    int indexOf(const II_miscCoreAccess* module) const;
    // The module in the chain at address `module` with serial `serial`, null when none is: a
    // module built since at the address of one that left has a serial of its own.
    Module* findLive(const II_miscCoreAccess* module, uint64_t serial) const
    {
        for (Module* candidate : m_modules)
            if (static_cast<const II_miscCoreAccess*>(candidate) == module && candidate->getSerial() == serial)
                return candidate;
        return nullptr;
    }
    // The first module of type `typeName`, null when none is (or for null).
    Module* findType(const char* typeName) const;
    // Whether the chain is `other`, module for module.
    bool is(const Modules& other) const { return m_modules == other; }

    // --- Changes (chain lock held to change) ---
    // Puts `module` in at `position` (clamped to the chain).
    void insert(size_t position, Module* module);
    // Takes the module at `index` (checked by the caller) out and returns it; the caller lets
    // it go once the lock is free.
    Module* removeAt(size_t index);
    // Moves the module at `from` to `to` (both checked by the caller).
    void move(size_t from, size_t to);
    // The chain and `built` (a chain made aside) change places: the old chain is in `built`
    // afterwards. Allocation-free.
    void exchange(Modules& built) { m_modules.swap(built); }
    // The owner's own hand on the list, for tools and tests that lay a chain out directly
    // (under a hold to change, or while no other thread knows the chain). No view gives it.
    Modules& modulesToChange() { return m_modules; }

    orucChainReading<T, n> reading();
    orucChainEditing<T, n> editing();

private:
    Modules m_modules;  // in processing order (under m_lock)
    oruChainLock m_lock;
};

// The chain as a collaborator that reads it sees it.
template <typename T, int n>
class orucChainReading {
public:
    typedef orucModuleCore<T, n> Module;
    typedef std::vector<Module*> Modules;

    explicit orucChainReading(orucChain<T, n>& chain) : m_chain(&chain) {}

    oruChainLock& lock() const { return m_chain->lock(); }
    const Modules& modules() const { return m_chain->modules(); }
    size_t size() const { return m_chain->size(); }
    bool empty() const { return m_chain->empty(); }
    Module* at(size_t index) const { return m_chain->at(index); }
    typename Modules::const_iterator begin() const { return m_chain->begin(); }
    typename Modules::const_iterator end() const { return m_chain->end(); }
    int indexOf(const II_miscCoreAccess* module) const { return m_chain->indexOf(module); }
    Module* findLive(const II_miscCoreAccess* module, uint64_t serial) const { return m_chain->findLive(module, serial); }
    Module* findType(const char* typeName) const { return m_chain->findType(typeName); }
    bool is(const Modules& other) const { return m_chain->is(other); }

protected:
    orucChain<T, n>* m_chain;  // not owned
};

// The chain as a collaborator that changes it sees it.
template <typename T, int n>
class orucChainEditing : public orucChainReading<T, n> {
public:
    typedef orucModuleCore<T, n> Module;
    typedef std::vector<Module*> Modules;

    explicit orucChainEditing(orucChain<T, n>& chain) : orucChainReading<T, n>(chain) {}

    void insert(size_t position, Module* module) const { this->m_chain->insert(position, module); }
    Module* removeAt(size_t index) const { return this->m_chain->removeAt(index); }
    void move(size_t from, size_t to) const { this->m_chain->move(from, to); }
    void exchange(Modules& built) const { this->m_chain->exchange(built); }
};

template <typename T, int n>
orucChainReading<T, n> orucChain<T, n>::reading()
{
    return orucChainReading<T, n>(*this);
}

template <typename T, int n>
orucChainEditing<T, n> orucChain<T, n>::editing()
{
    return orucChainEditing<T, n>(*this);
}

extern template class orucChain<float, 0>;
extern template class orucChain<double, 1>;
