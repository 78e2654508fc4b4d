#pragma once
// Waits that count work, not time. A test that must see some number of blocks, idles or events
// runs until it has them: a busy machine only makes that take longer. The one clock left is a
// deadline for a fault (the work never comes), generous enough for a machine many times
// oversubscribed, and its failure says what was waited for.
//
//   oruWorkDeadline work;
//   while (work.wants(blocks < 512 || turns.load() < 20)) { ...one block... }
//   ASSERT_TRUE(work.met()) << work.late("512 blocks and 20 knob turns") << ": " << blocks << ", " << turns;
#include <chrono>
#include <string>

class oruWorkDeadline {
public:
    static constexpr std::chrono::seconds kGenerous{120};

    explicit oruWorkDeadline(std::chrono::steady_clock::duration limit = kGenerous)
        : m_limit(limit), m_end(std::chrono::steady_clock::now() + limit)
    {
    }

    // Whether to go on: `missing` (some of the work has not been seen yet) and the deadline is
    // still ahead. Remembers `missing` for met().
    bool wants(bool missing)
    {
        m_missing = missing;
        return missing && !passed();
    }
    // Whether the last wants() found all the work done.
    bool met() const { return !m_missing; }
    bool passed() const { return std::chrono::steady_clock::now() >= m_end; }
    // The failure's text: "still waiting for <what> after <n> s".
    std::string late(const std::string& what) const
    {
        return "still waiting for " + what + " after " +
               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(m_limit).count()) + " s";
    }

private:
    std::chrono::steady_clock::duration m_limit;
    std::chrono::steady_clock::time_point m_end;
    bool m_missing = true;
};
