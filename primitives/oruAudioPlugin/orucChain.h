#pragma once
// The module chain: the modules in processing order and the lock under which they are read and
// changed. The engine owns one; each collaborator gets the view of it that it needs:
//   orucChainReading  the lock (either kind of hold), the modules in order, a module by its
//                     place, by its address and serial, or by its type; what the audio road and
//                     the parameter map use;
//   orucChainEditing  that and the changes: a module put in, taken out or moved, and a chain
//                     built aside exchanged for the one in place; what the chain editor and the
//                     program store use.
// A view is a small value that refers to the chain; the chain outlives every view of it. The
// reads and the changes are written once (orucChainReads, orucChainChanges) and offered alike
// by the chain and by the views that include them.
//
// The chain owns its modules only as a list: who takes a module out deletes it (after the lock
// is let go), and the engine deletes what is left when it goes. Nothing here takes the lock,
// logs or allocates but insert (the list's room): every read and change is made under the
// caller's hold (or while no other thread knows the chain). exchange and the reads are
// allocation-free and safe on the audio thread.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "II_miscCoreAccess.h"
#include "oruChainLock.h"
#include "orucModuleCore.h"

// The reads, on the list and lock that `Owner` (the chain or a view of it) reaches.
template <typename Owner, typename T, int n>
class orucChainReads {
public:
    typedef orucModuleCore<T, n> Module;
    typedef std::vector<Module*> Modules;

    // The chain's lock: holds to read and holds to change (oruChainLock.h).
    oruChainLock& lock() const { return self().chainLock(); }

    // --- Chain lock held, either kind ---
    const Modules& modules() const { return self().chainList(); }
    size_t size() const { return modules().size(); }
    bool empty() const { return modules().empty(); }
    // The module at `index`, which the caller has checked against size().
    Module* at(size_t index) const { return modules()[index]; }
    typename Modules::const_iterator begin() const { return modules().begin(); }
    typename Modules::const_iterator end() const { return modules().end(); }
    // The place of `module` in the chain, -1 when it is not in it (or null).
    int indexOf(const II_miscCoreAccess* module) const
    {
        if (!module) return -1;
        const Modules& list = modules();
        for (size_t i = 0; i < list.size(); ++i)
            if (static_cast<const II_miscCoreAccess*>(list[i]) == module) return static_cast<int>(i);
        return -1;
    }
    // The module in the chain at address `module` with serial `serial`, null when none is: a
    // module built since at the address of one that left has a serial of its own.
    Module* findLive(const II_miscCoreAccess* module, uint64_t serial) const
    {
        for (Module* candidate : modules())
            if (static_cast<const II_miscCoreAccess*>(candidate) == module && candidate->getSerial() == serial)
                return candidate;
        return nullptr;
    }
    // The first module of type `typeName`, null when none is (or for null).
    Module* findType(const char* typeName) const
    {
        if (!typeName) return nullptr;
        for (Module* module : modules())
            if (std::strcmp(module->getTypeName(), typeName) == 0) return module;
        return nullptr;
    }
    // Whether the chain is `other`, module for module.
    bool is(const Modules& other) const { return modules() == other; }

protected:
    ~orucChainReads() = default;

private:
    const Owner& self() const { return static_cast<const Owner&>(*this); }
};

// The changes, on the list that `Owner` reaches. Chain lock held to change.
template <typename Owner, typename T, int n>
class orucChainChanges {
public:
    // Puts `module` in at `position` (clamped to the chain).
    void insert(size_t position, orucModuleCore<T, n>* module)
    {
        auto& list = self().chainListToChange();
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(position, list.size())), module);
    }
    // Takes the module at `index` (checked by the caller) out and returns it; the caller lets it
    // go once the lock is free.
    orucModuleCore<T, n>* removeAt(size_t index)
    {
        auto& list = self().chainListToChange();
        orucModuleCore<T, n>* module = list[index];
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
        return module;
    }
    // Moves the module at `from` to `to` (both checked by the caller).
    void move(size_t from, size_t to) { insert(to, removeAt(from)); }
    // The chain and `built` (a chain made aside) change places: the old chain is in `built`
    // afterwards. Allocation-free.
    void exchange(std::vector<orucModuleCore<T, n>*>& built) { self().chainListToChange().swap(built); }

protected:
    ~orucChainChanges() = default;

private:
    Owner& self() { return static_cast<Owner&>(*this); }
};

template <typename T, int n>
class orucChainReading;
template <typename T, int n>
class orucChainEditing;

template <typename T, int n>
class orucChain : public orucChainReads<orucChain<T, n>, T, n>, public orucChainChanges<orucChain<T, n>, T, n> {
public:
    typedef orucModuleCore<T, n> Module;
    typedef std::vector<Module*> Modules;

    orucChain() = default;
    orucChain(const orucChain&) = delete;
    orucChain& operator=(const orucChain&) = delete;

    orucChainReading<T, n> reading() { return orucChainReading<T, n>(*this); }
    orucChainEditing<T, n> editing() { return orucChainEditing<T, n>(*this); }

    // The owner's own hand on the list, for tools and tests that lay a chain out directly
    // (under a hold to change, or while no other thread knows the chain). No view gives it.
    Modules& modulesToChange() { return m_modules; }

private:
    friend class orucChainReads<orucChain, T, n>;
    friend class orucChainChanges<orucChain, T, n>;
    friend class orucChainReading<T, n>;
    friend class orucChainEditing<T, n>;
    const Modules& chainList() const { return m_modules; }
    Modules& chainListToChange() { return m_modules; }
    oruChainLock& chainLock() const { return m_lock; }

    Modules m_modules;            // in processing order (under m_lock)
    mutable oruChainLock m_lock;  // taken by reads as well
};

// The chain as a collaborator that reads it sees it.
template <typename T, int n>
class orucChainReading : public orucChainReads<orucChainReading<T, n>, T, n> {
public:
    typedef orucModuleCore<T, n> Module;
    typedef std::vector<Module*> Modules;

    explicit orucChainReading(orucChain<T, n>& chain) : m_chain(&chain) {}

protected:
    friend class orucChainReads<orucChainReading, T, n>;
    const Modules& chainList() const { return m_chain->chainList(); }
    oruChainLock& chainLock() const { return m_chain->chainLock(); }

    orucChain<T, n>* m_chain;  // not owned
};

// The chain as a collaborator that changes it sees it.
template <typename T, int n>
class orucChainEditing : public orucChainReading<T, n>, public orucChainChanges<orucChainEditing<T, n>, T, n> {
public:
    typedef orucModuleCore<T, n> Module;
    typedef std::vector<Module*> Modules;

    explicit orucChainEditing(orucChain<T, n>& chain) : orucChainReading<T, n>(chain) {}

private:
    friend class orucChainChanges<orucChainEditing, T, n>;
    Modules& chainListToChange() { return this->m_chain->chainListToChange(); }
};
