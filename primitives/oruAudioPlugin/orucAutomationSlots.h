#pragma once
// Host automation on its way to the modules: one slot per automatable parameter holding the
// newest value not yet handed to a module, packed with its scale and a waiting mark into one
// word so that a reader never sees half of a write, and beside it the newest value known on
// the host's 0..1 scale (what a read answers while the chain lock is held elsewhere). A newer
// value replaces an older one still waiting; nothing ever blocks or allocates after
// construction.
//
// Threads: leave, waiting and lastUnit from any thread (the host's audio thread included);
// take and takeAnyWaiting by the chain lock's holder.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

class orucAutomationSlots {
public:
    // Slots for `count` automatable parameters (host indices 0 .. count - 1).
    explicit orucAutomationSlots(size_t count) : m_slots(new Slot[count + 1]), m_count(count) {}
    orucAutomationSlots(const orucAutomationSlots&) = delete;
    orucAutomationSlots& operator=(const orucAutomationSlots&) = delete;

    size_t size() const { return m_count; }

    // Leaves `value` for parameter `index` (on the host's 0..1 scale when `unitScale`, else
    // in the parameter's unit), replacing one still waiting; `unit` is the same value on the
    // 0..1 scale.
    void leave(size_t index, float value, bool unitScale, float unit)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        Slot& slot = m_slots[index];
        slot.pending.store(uint64_t(bits) | (unitScale ? kUnitScale : 0) | kWaiting, std::memory_order_release);
        slot.lastUnit.store(unit, std::memory_order_relaxed);
        m_bAnyWaiting.store(true, std::memory_order_release);
    }
    // Takes parameter `index`'s waiting value: true, with the value and its scale, when one
    // waited (the newest, should another come in meanwhile); the slot waits no longer.
    bool take(size_t index, float* value, bool* unitScale)
    {
        std::atomic<uint64_t>& pending = m_slots[index].pending;
        uint64_t word = pending.load(std::memory_order_acquire);
        while ((word & kWaiting) && !pending.compare_exchange_weak(word, word & ~kWaiting)) {
        }
        if (!(word & kWaiting)) return false;
        const uint32_t bits = uint32_t(word & 0xffffffffu);
        std::memcpy(value, &bits, sizeof *value);
        *unitScale = (word & kUnitScale) != 0;
        return true;
    }
    // Whether parameter `index` has a value waiting.
    bool waiting(size_t index) const { return (m_slots[index].pending.load(std::memory_order_acquire) & kWaiting) != 0; }
    // The newest value of parameter `index` known on the host's 0..1 scale; a read of the
    // module sets it as well.
    float lastUnit(size_t index) const { return m_slots[index].lastUnit.load(std::memory_order_relaxed); }
    void setLastUnit(size_t index, float unit) { m_slots[index].lastUnit.store(unit, std::memory_order_relaxed); }
    // Whether a slot may hold a value (a cheap test before walking them), and taking that mark.
    bool mayHoldValues() const { return m_bAnyWaiting.load(std::memory_order_acquire); }
    bool takeAnyWaiting() { return m_bAnyWaiting.exchange(false, std::memory_order_acq_rel); }

private:
    static constexpr uint64_t kWaiting = uint64_t(1) << 33;
    static constexpr uint64_t kUnitScale = uint64_t(1) << 32;
    struct Slot {
        std::atomic<uint64_t> pending{0};   // float bits | kUnitScale | kWaiting
        std::atomic<float> lastUnit{0.0f};  // newest value known on the host's 0..1 scale
    };
    std::unique_ptr<Slot[]> m_slots;
    size_t m_count;
    std::atomic<bool> m_bAnyWaiting{false};  // a slot holds a value not yet delivered
};
