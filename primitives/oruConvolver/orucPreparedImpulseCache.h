#pragma once
// Impulses prepared from files, kept process-wide so that the next convolver of the same sample
// type and size loading the same samples for the same rate reads the partition spectra (and the
// tail's) of the entry instead of converting the rate, measuring the level and transforming
// again: an amplifier's built-in reverb is loaded by every amplifier a program makes, in every
// engine, at every program load.
//
// Key: the file's samples as read (frames, channels, rate and every value) and the rate the
// convolver runs at; one cache per convolver instantiation (sample type and transform size), so
// an entry equals, bit for bit, what a fresh preparation of that convolver builds. Entries are
// immutable once inserted and shared; a convolver that plays one holds it. Past kCapacityBytes
// the least recently used entries leave the cache (an impulse larger than that is not kept);
// the convolvers that play them keep them until they load another impulse or go.
//
// Threads: find and insert run on the loading side of any thread (never the audio thread),
// under the cache's own mutex; the entries are read without it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "oruImpulseFile.h"
#include "orucPartitionedFir.h"

template <typename T>
struct orucPreparedImpulse {
    std::unique_ptr<float[]> source;  // the file's samples, frames × channels, interleaved
    int32_t frames = 0;
    int32_t channels = 0;
    float fileRate = 0.0f;
    float targetRate = 0.0f;          // the convolver's rate the partitions were built for
    int trimmedFrames = -1;           // length the preparation trimmed the impulse to; -1: untrimmed
    int length = 0;                   // samples of the installed impulse
    int parts = 0;                    // partitions per channel
    std::vector<T> spectra[2];        // parts × N values per channel, as the convolver stores them
    // The tail's transformed partitions when the impulse is long enough for one, else null.
    std::shared_ptr<const orucPartitionedFirKernel<T>> tail;

    std::size_t bytes() const
    {
        return sizeof(float) * std::size_t(frames) * std::size_t(channels) +
               sizeof(T) * (spectra[0].size() + spectra[1].size()) + (tail ? tail->bytes() : 0);
    }

    bool madeFrom(const oruImpulseFile& file, float rate) const
    {
        return targetRate == rate && frames == file.frames && channels == file.channels &&
               fileRate == file.sampleRateHz && file.samples &&
               std::memcmp(source.get(), file.samples.get(),
                           sizeof(float) * std::size_t(file.frames) * std::size_t(file.channels)) == 0;
    }
};

template <typename T, int N>
class orucPreparedImpulseCache {
public:
    using Entry = orucPreparedImpulse<T>;
    static constexpr std::size_t kCapacityBytes = std::size_t(48) << 20;

    static orucPreparedImpulseCache& instance()
    {
        static orucPreparedImpulseCache* cache = new orucPreparedImpulseCache;  // never destroyed: loads may run late
        return *cache;
    }

    std::shared_ptr<const Entry> find(const oruImpulseFile& file, float targetRate)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Slot& slot : m_slots) {
            if (slot.entry->madeFrom(file, targetRate)) {
                slot.lastUse = ++m_clock;
                return slot.entry;
            }
        }
        return nullptr;
    }

    // Keeps `entry` (an equal one already kept is refreshed instead), then drops the least
    // recently used entries until the cache fits its capacity again.
    void insert(std::shared_ptr<const Entry> entry)
    {
        if (entry->bytes() > kCapacityBytes)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Slot& slot : m_slots) {
            if (sameSource(*slot.entry, *entry)) {
                slot.lastUse = ++m_clock;
                return;
            }
        }
        m_bytes += entry->bytes();
        m_slots.push_back({std::move(entry), ++m_clock});
        while (m_bytes > kCapacityBytes) {
            auto oldest = m_slots.begin();
            for (auto it = m_slots.begin(); it != m_slots.end(); ++it)
                if (it->lastUse < oldest->lastUse) oldest = it;
            m_bytes -= oldest->entry->bytes();
            m_slots.erase(oldest);
        }
    }

    std::size_t size()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_slots.size();
    }

    std::size_t bytes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes;
    }

private:
    struct Slot {
        std::shared_ptr<const Entry> entry;
        uint64_t lastUse;
    };

    static bool sameSource(const Entry& a, const Entry& b)
    {
        return a.targetRate == b.targetRate && a.frames == b.frames && a.channels == b.channels &&
               a.fileRate == b.fileRate &&
               std::memcmp(a.source.get(), b.source.get(), sizeof(float) * std::size_t(a.frames) * std::size_t(a.channels)) == 0;
    }

    std::mutex m_mutex;
    std::vector<Slot> m_slots;
    std::size_t m_bytes = 0;
    uint64_t m_clock = 0;
};
