#pragma once
// The values on their way to the audio thread while blocks run: MIDI messages that set
// parameters and the values of the editor's controls (knobs, switches, whole-number choices). A bounded ring of short plain entries that any thread
// fills without a lock or an allocation (several writers: each claims a slot by its position,
// a sequence word per slot says whose turn it is) and one reader empties in arrival order:
// the chain lock's holder, the audio thread at the start of a block.
//
// A MIDI message that finds the ring full on a thread that may not wait (the audio thread) is
// kept beside it instead, the newest per controller (keepMidi), and handed over after the
// ring's entries.
//
// Threads: post and keep from any thread; drain under the chain lock only (one reader at a
// time). None allocates, locks or waits.
#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <iterator>

class II_miscCoreAccess;

class orucValueRing {
public:
    // What an editor control's value is: the catalogue's type codes.
    static constexpr int kFloatValue = 2;     // `value` (a knob)
    static constexpr int kIntegerValue = 1;   // `whole` (a whole-number knob or choice)
    static constexpr int kSwitchValue = 4;    // `whole` != 0 (a switch)
    // One waiting value: a MIDI message (module null) or an editor control's value of a module.
    struct Entry {
        unsigned char bytes[3] = {0, 0, 0};   // the MIDI message: status and two data bytes
        II_miscCoreAccess* module = nullptr;  // the control's module; null for a MIDI message
        uint64_t serial = 0;                  // the module's serial: its address alone may be a newer module's
        int id = 0;                           // the control's stock id
        int type = kFloatValue;               // which of `value` and `whole` holds the value
        float value = 0.0f;                   // a knob's value
        int whole = 0;                        // a whole number's value, or a switch's (0 off)
    };
    static constexpr uint32_t kSize = 1024;  // entries waiting at most; a power of two

    orucValueRing()
    {
        // Slot k is free for the writer at position k.
        for (uint32_t k = 0; k < kSize; ++k) m_slots[k].sequence.store(k, std::memory_order_relaxed);
    }
    orucValueRing(const orucValueRing&) = delete;
    orucValueRing& operator=(const orucValueRing&) = delete;

    // Any thread: records one entry; false when the ring is full.
    bool post(const Entry& entry)
    {
        uint32_t position = m_iTail.load(std::memory_order_relaxed);
        for (;;) {
            Slot& slot = m_slots[position & (kSize - 1)];
            const uint32_t sequence = slot.sequence.load(std::memory_order_acquire);
            const int32_t lead = static_cast<int32_t>(sequence - position);
            if (lead == 0) {
                if (m_iTail.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                    slot.entry = entry;
                    slot.sequence.store(position + 1, std::memory_order_release);
                    m_bWaiting.store(true, std::memory_order_release);
                    return true;
                }
            } else if (lead < 0) {
                return false;  // full
            } else {
                position = m_iTail.load(std::memory_order_relaxed);
            }
        }
    }
    // Any thread: records one MIDI message; false when the ring is full, or while messages kept
    // beside it (keepMidi) wait: a newer message must not reach its parameter before them.
    bool postMidi(unsigned char status, unsigned char a, unsigned char b)
    {
        if (m_bKept.load(std::memory_order_acquire)) return false;
        Entry entry;
        entry.bytes[0] = status;
        entry.bytes[1] = a;
        entry.bytes[2] = b;
        return post(entry);
    }
    // Any thread, wait-free: keeps a MIDI message that postMidi refused, for the thread that may
    // neither wait for the chain lock nor drop it (the audio thread). Per status type and first
    // data byte the store holds the newest message, the parity of the messages that set (all but
    // a note-on of velocity 0) and their order: the drain after the ring's entries hands each
    // kept message over in the order of its newest arrival, once when an odd number came and
    // twice when an even number did, so that a value ends as the newest and a switch toggled by
    // each message ends as it would have after all of them.
    void keepMidi(unsigned char status, unsigned char a, unsigned char b)
    {
        if (status < 0x80) return;  // no status: no message
        std::atomic<uint64_t>& slot = m_kept[keptIndex(status, a)];
        const bool sets = !((status & 0xF0) == 0x90 && b == 0);
        uint64_t word = slot.load(std::memory_order_relaxed);
        for (;;) {
            uint64_t next = word;
            if (!(word & kKeptWaiting)) {
                next = kKeptWaiting | (sets ? kKeptSets | kKeptOdd : 0);
            } else if (sets) {
                next = (word & ~(kKeptOdd | kKeptOrderMask)) | kKeptSets | ((word & kKeptOdd) ^ kKeptOdd);
            } else {
                break;  // a note-on of velocity 0 after a message kept: it changes nothing
            }
            next = (next & ~uint64_t(0xFFFF)) | status | (uint64_t(b) << 8);
            if (sets || !(word & kKeptWaiting)) next |= m_iKeptOrder.fetch_add(1, std::memory_order_relaxed) << kKeptOrderShift;
            else next |= word & kKeptOrderMask;
            if (slot.compare_exchange_weak(word, next, std::memory_order_release, std::memory_order_relaxed)) break;
        }
        m_bKept.store(true, std::memory_order_release);
        m_bWaiting.store(true, std::memory_order_release);
    }
    // Any thread: whether the ring may hold an entry (a cheap test before taking the lock).
    bool mayHoldEntries() const { return m_bWaiting.load(std::memory_order_acquire); }

    // Reader (chain lock held): hands every entry that waited when the call began to
    // `apply(entry, overtaken)` in arrival order, freeing its slot first (so `apply` may post
    // again). `overtaken` is true for a control's value that a newer one of the same module,
    // serial and id follows: the caller passes it over, so each setter runs once per drain
    // at most for a control, however fast it was turned or clicked. Entries that keep coming meanwhile
    // wait for the next drain; so does one claimed but not yet written (its writer flags
    // the ring again once it is). The drain's work grows with its entries alone: which
    // control values are overtaken is found in one pass (markOvertaken), not per entry.
    template <typename Apply>
    void drain(Apply&& apply)
    {
        if (!m_bWaiting.exchange(false, std::memory_order_acq_rel)) return;
        const uint32_t end = m_iTail.load(std::memory_order_acquire);
        bool marked = false;  // a drain of MIDI messages alone never marks
        for (; m_iHead != end; ++m_iHead) {
            const Slot* slot = published(m_iHead);
            if (!slot) return;
            const Entry entry = slot->entry;
            if (entry.module && !marked) {
                markOvertaken(m_iHead, end);
                marked = true;
            }
            const bool skip = entry.module && m_overtaken[m_iHead & (kSize - 1)];
            m_slots[m_iHead & (kSize - 1)].sequence.store(m_iHead + kSize, std::memory_order_release);
            apply(entry, skip);
        }
        // Every entry the ring held is handed over: the messages kept beside it are newer.
        if (m_bKept.exchange(false, std::memory_order_acq_rel)) drainKept(apply);
    }

private:
    // The kept messages: one word per status type (0x80 .. 0xF0) and first data byte: the
    // status byte, the newest data byte b, whether a message that sets came and the parity of
    // those, a waiting mark and the order of the newest arrival (a count that never wraps in
    // practice: 45 bits).
    static constexpr size_t kKeptSlots = 8 * 256;
    static constexpr uint64_t kKeptSets = uint64_t(1) << 16;
    static constexpr uint64_t kKeptOdd = uint64_t(1) << 17;
    static constexpr uint64_t kKeptWaiting = uint64_t(1) << 18;
    static constexpr int kKeptOrderShift = 19;
    static constexpr uint64_t kKeptOrderMask = ~uint64_t(0) << kKeptOrderShift;
    static size_t keptIndex(unsigned char status, unsigned char a) { return size_t((status >> 4) - 8) * 256 + a; }
    // Reader: hands the kept messages over in their order and empties their slots; a message
    // kept meanwhile waits for the next drain (its writer flags the ring again).
    template <typename Apply>
    void drainKept(Apply& apply)
    {
        size_t count = 0;
        for (size_t k = 0; k < kKeptSlots; ++k) {
            if (!(m_kept[k].load(std::memory_order_relaxed) & kKeptWaiting)) continue;
            const uint64_t word = m_kept[k].exchange(0, std::memory_order_acquire);
            if (!(word & kKeptWaiting)) continue;
            m_keptTaken[count++] = KeptTaken{word >> kKeptOrderShift, word, uint32_t(k)};
        }
        std::sort(m_keptTaken.begin(), m_keptTaken.begin() + std::ptrdiff_t(count),
                  [](const KeptTaken& x, const KeptTaken& y) { return x.order < y.order; });
        for (size_t i = 0; i < count; ++i) {
            const KeptTaken& kept = m_keptTaken[i];
            Entry entry;
            entry.bytes[0] = static_cast<unsigned char>(kept.word & 0xFF);
            entry.bytes[1] = static_cast<unsigned char>(kept.slot & 0xFF);
            entry.bytes[2] = static_cast<unsigned char>((kept.word >> 8) & 0xFF);
            const bool twice = (kept.word & kKeptSets) && !(kept.word & kKeptOdd);
            apply(entry, false);
            if (twice) apply(entry, false);
        }
    }
    struct KeptTaken {
        uint64_t order;
        uint64_t word;
        uint32_t slot;
    };

    struct Slot {
        std::atomic<uint32_t> sequence{0};  // whose turn the slot is: writer at position, reader at position + 1
        Entry entry;
    };
    const Slot* published(uint32_t position) const
    {
        const Slot& slot = m_slots[position & (kSize - 1)];
        return slot.sequence.load(std::memory_order_acquire) == position + 1 ? &slot : nullptr;
    }
    // Reader: marks each control value in [from, end) that a newer published value of the same
    // control (module, serial, id) follows, walking from the newest back with a set of the
    // controls met (each held as the slot of its newest value); the set is kept for the reader
    // and emptied by a new stamp, so a drain costs its entries and no more.
    void markOvertaken(uint32_t from, uint32_t end)
    {
        if (++m_stamp == 0) {
            for (Seen& seen : m_seen) seen.stamp = 0;
            m_stamp = 1;
        }
        for (uint32_t position = end; position-- != from;) {
            const uint32_t index = position & (kSize - 1);
            m_overtaken[index] = false;
            const Slot* slot = published(position);
            if (!slot || !slot->entry.module) continue;
            const Entry& knob = slot->entry;
            uint64_t hash = (uint64_t(reinterpret_cast<uintptr_t>(knob.module)) >> 4) * 0x9E3779B97F4A7C15ull;
            hash ^= (knob.serial + uint64_t(uint32_t(knob.id)) * 0xC2B2AE3D27D4EB4Full) * 0x165667B19E3779F9ull;
            for (uint32_t k = uint32_t(hash >> 40) & (kSeenSize - 1);; k = (k + 1) & (kSeenSize - 1)) {
                Seen& seen = m_seen[k];
                if (seen.stamp != m_stamp) {
                    seen = Seen{m_stamp, uint16_t(index)};
                    break;
                }
                const Entry& newer = m_slots[seen.slot].entry;
                if (newer.module == knob.module && newer.serial == knob.serial && newer.id == knob.id) {
                    m_overtaken[index] = true;
                    break;
                }
            }
        }
    }

    // A control met by markOvertaken: the slot of its newest value, while `stamp` is the drain's.
    struct Seen {
        uint16_t stamp = 0;  // another than the drain's: the place is free
        uint16_t slot = 0;
    };
    static_assert(kSize <= 65536, "a slot's index fits a Seen");
    static constexpr uint32_t kSeenSize = 2 * kSize;  // at most half full: a short probe

    std::array<Slot, kSize> m_slots;
    std::atomic<uint32_t> m_iTail{0};      // next position to write (any thread)
    uint32_t m_iHead = 0;                  // next position to read (the reader)
    std::atomic<bool> m_bWaiting{false};   // the ring may hold an entry
    // The reader's own (markOvertaken): the controls met, and per slot whether its value is overtaken.
    std::array<Seen, kSeenSize> m_seen{};
    std::bitset<kSize> m_overtaken;
    uint16_t m_stamp = 0;
    // The messages kept beside the ring (keepMidi; any thread) and the reader's room to order them.
    std::array<std::atomic<uint64_t>, kKeptSlots> m_kept{};
    std::atomic<uint64_t> m_iKeptOrder{0};
    std::atomic<bool> m_bKept{false};  // a kept message may wait
    std::array<KeptTaken, kKeptSlots> m_keptTaken{};
};
