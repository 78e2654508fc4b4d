#pragma once
// The parameter map looked up by MIDI message: for a status type and a first data byte, the
// (module, parameter) pairs the map ties to them, in the map's own order, without a walk of
// the whole map (which holds every mappable pair of the chain, most of them tied to nothing).
//
// The index keeps copies of the mapped entries in room made once, when it is built: a rebuild
// allocates nothing, so it may run wherever the map changes, under the same guard as the map
// (the chain lock), the audio thread's exchange of a whole map included. It answers only for
// the map it was built from: `answersFor` compares the map's size and the change count the
// map's owner gives; whoever changes the map otherwise rebuilds it, or the owner walks the map.
// A map with more mapped entries than the room leaves the index unusable (the walk answers).
//
// Each entry also carries what its owner resolved of the parameter when the index was built
// (its type code and range, from the owner's catalogue): a message then costs one look-up per
// tied entry and no search of its own, on whatever thread dispatches it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "oruEngineTypes.h"

class orucMidiMapIndex {
public:
    // What the owner resolved of an entry's parameter as the index was built.
    struct Resolved {
        int32_t type = 0;    // the catalogue's type code (0: none, nothing to set)
        float min = 0.0f;    // the range a data byte of 0..127 is spread over
        float max = 0.0f;
        // A knob's road in its module, found as the index was built: the module then in the
        // entry's place (`owner`, with its serial), and what it stores the value through there
        // (its parameterSlot; null: none). Only a dispatch that finds that same module (pointer
        // and serial) in the entry's place uses it; any other goes by id.
        const void* owner = nullptr;
        uint64_t serial = 0;
        const void* slot = nullptr;
    };
    // One tied entry as forEach hands it.
    struct Target {
        int module;          // the entry's module index (negative: the chain header)
        int parameter;       // the stock id
        Resolved resolved;
    };

    // Room for `capacity` mapped entries.
    explicit orucMidiMapIndex(size_t capacity) : m_items(capacity), m_starts(kKeys + 1, 0) {}

    // Allocation-free: the index of `map`, known from now on by `changes`. False when the map
    // ties more entries than the room (the index then answers for no map).
    bool rebuild(const orucParamMap& map, uint64_t changes)
    {
        return rebuild(map, changes, [](int) { return Resolved{}; });
    }
    // The same, each entry's parameter resolved by `resolve(parameter)` or `resolve(module,
    // parameter)` (a Resolved), called once per tied entry here and never while messages are
    // looked up.
    template <typename Resolve>
    bool rebuild(const orucParamMap& map, uint64_t changes, Resolve&& resolve)
    {
        m_bUsable = false;
        std::fill(m_starts.begin(), m_starts.end(), 0u);
        size_t mapped = 0;
        for (const orucParamMapEntry& entry : map)
            if (const int key = keyOf(entry); key >= 0) {
                ++m_starts[size_t(key)];
                ++mapped;
            }
        if (mapped > m_items.size()) {
            std::fill(m_starts.begin(), m_starts.end(), 0u);  // answers nothing, even if asked
            return false;
        }
        // Each key's end, then filled from the back: each key's entries keep the map's order.
        uint32_t sum = 0;
        for (uint32_t& start : m_starts) start = (sum += start);
        uint32_t position = static_cast<uint32_t>(map.size());
        for (auto it = map.rbegin(); it != map.rend(); ++it) {
            --position;
            if (const int key = keyOf(*it); key >= 0)
                m_items[--m_starts[size_t(key)]] = Item{position, Target{it->iModuleIndex, it->iParameterId,
                                                                         resolveEntry(resolve, *it)}};
        }
        m_mapSize = map.size();
        m_changes = changes;
        m_bUsable = true;
        return true;
    }

    // Whether the index was built from `map` as it stands after `changes` changes.
    bool answersFor(const orucParamMap& map, uint64_t changes) const
    {
        return m_bUsable && m_changes == changes && m_mapSize == map.size();
    }

    // Allocation-free: calls `visit(module, parameter)` (or `visit(target)`, a Target) for
    // every entry tied to status type `type` (a status byte's upper four bits) and data byte
    // `a`, exactly or with any byte, in the map's order.
    template <typename Visit>
    __attribute__((always_inline)) void forEach(int type, int a, Visit&& visit) const
    {
        if (type < 0 || type > 0xF0 || (type & 0x0F) != 0) return;
        const size_t anyKey = size_t(type >> 4) * kKeysPerType + kAnyByte;
        const Item* any = m_items.data() + m_starts[anyKey];
        const Item* anyEnd = m_items.data() + m_starts[anyKey + 1];
        const Item* exact = any;
        const Item* exactEnd = any;
        if (a >= 0 && a < kAnyByte) {
            const size_t exactKey = size_t(type >> 4) * kKeysPerType + size_t(a);
            exact = m_items.data() + m_starts[exactKey];
            exactEnd = m_items.data() + m_starts[exactKey + 1];
        }
        if (any == anyEnd || exact == exactEnd) {
            // One list (the usual case: entries of a type tie one data byte each): no merge.
            const Item* item = any == anyEnd ? exact : any;
            const Item* end = any == anyEnd ? exactEnd : anyEnd;
            for (; item != end; ++item) visitOne(visit, *item);
            return;
        }
        while (exact != exactEnd || any != anyEnd) {
            const bool takeExact = any == anyEnd || (exact != exactEnd && exact->position < any->position);
            visitOne(visit, takeExact ? *exact++ : *any++);
        }
    }

private:
    static constexpr int kAnyByte = 256;                        // the key of "any data byte"
    static constexpr size_t kKeysPerType = kAnyByte + 1;         // every byte, then any
    static constexpr size_t kKeys = 16 * kKeysPerType;           // every status type

    struct Item {
        uint32_t position;  // in the map
        Target target;
    };

    template <typename Visit>
    __attribute__((always_inline)) static void visitOne(Visit& visit, const Item& item)
    {
        if constexpr (std::is_invocable_v<Visit&, int, int>) visit(item.target.module, item.target.parameter);
        else visit(item.target);
    }

    template <typename Resolve>
    static Resolved resolveEntry(Resolve& resolve, const orucParamMapEntry& entry)
    {
        if constexpr (std::is_invocable_v<Resolve&, int, int>) return resolve(entry.iModuleIndex, entry.iParameterId);
        else return resolve(entry.iParameterId);
    }

    // The key an entry is found by, -1 for one no message reaches.
    static int keyOf(const orucParamMapEntry& entry)
    {
        const int status = entry.iMidiStatus, data = entry.iMidiData;
        if (status < 0 || status > 0xF0 || (status & 0x0F) != 0) return -1;
        if (data != -1 && (data < 0 || data >= kAnyByte)) return -1;
        return (status >> 4) * int(kKeysPerType) + (data == -1 ? kAnyByte : data);
    }

    std::vector<Item> m_items;      // every key's entries, key after key
    std::vector<uint32_t> m_starts; // where each key's entries begin; the last, where all end
    size_t m_mapSize = 0;           // the map's size when built
    uint64_t m_changes = 0;         // the owner's change count when built
    bool m_bUsable = false;
};
