#pragma once
// Cleaning of stored settings on their way in. A module's stored block is a file format: a
// program, bank, chunk or module parameter file may hold any bits in any word. Each block
// (and each settings record a block embeds) states its fields once, in a table of rules, and
// the block's reader applies the table right after it copies the bytes in, so that nothing
// downstream (recomputes, tables, per-sample code) ever sees a value outside its range.
//
// - Float: a non-finite value, or a finite one outside [low, high], becomes the fallback. A
//   value outside the range is no setting the editor makes (its controls stay inside), so
//   it is taken as damaged rather than moved to the nearer end: a level of 1e30 dB plays at
//   the field's fallback, not at the loudest setting.
// - Int: a value outside [low, high] becomes the fallback.
// - OneOf: a value not among the listed ones becomes the fallback.
// - Switch: anything but 2006 (on) or 0 (off) becomes the fallback (an oruParamBool reads any
//   other value as off already; the rule keeps the stored word itself plain).
//
// Header only, no allocation, any thread (the caller holds whatever guards the block).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "oruParam.h"

enum class oruFieldKind : uint8_t { Float, Int, OneOf, Switch };

struct oruFieldRule {
    uint32_t offset;          // byte offset of the 32-bit field in its record
    oruFieldKind kind;
    float low;                // Float and Int: the range, both ends included
    float high;
    float fallback;           // what an unusable value becomes (an Int's as a whole number)
    int32_t choices[6];       // OneOf: the valid values; the list ends at the first repeat
                              // of choices[0] after index 0 (unused entries hold choices[0])
};

// Rule builders: the table of a record reads as a list of its fields.
constexpr oruFieldRule oruFloatRule(size_t offset, float low, float high, float fallback)
{
    return {uint32_t(offset), oruFieldKind::Float, low, high, fallback, {0, 0, 0, 0, 0, 0}};
}
constexpr oruFieldRule oruIntRule(size_t offset, int32_t low, int32_t high, int32_t fallback)
{
    return {uint32_t(offset), oruFieldKind::Int, float(low), float(high), float(fallback), {0, 0, 0, 0, 0, 0}};
}
constexpr oruFieldRule oruSwitchRule(size_t offset, bool fallbackOn = false)
{
    return {uint32_t(offset), oruFieldKind::Switch, 0.0f, 0.0f, fallbackOn ? 1.0f : 0.0f, {0, 0, 0, 0, 0, 0}};
}
constexpr oruFieldRule oruOneOfRule(size_t offset, std::initializer_list<int32_t> valid, int32_t fallback)
{
    oruFieldRule rule{uint32_t(offset), oruFieldKind::OneOf, 0.0f, 0.0f, float(fallback), {0, 0, 0, 0, 0, 0}};
    int k = 0;
    for (int32_t v : valid)
        if (k < 6) rule.choices[k++] = v;
    for (; k < 6; ++k) rule.choices[k] = rule.choices[0];
    return rule;
}

// Applies `rules` to the record at `record`; answers how many fields it changed.
inline int oruCleanFields(void* record, const oruFieldRule* rules, size_t count)
{
    int changed = 0;
    unsigned char* base = static_cast<unsigned char*>(record);
    for (size_t r = 0; r < count; ++r) {
        const oruFieldRule& rule = rules[r];
        unsigned char* field = base + rule.offset;
        if (rule.kind == oruFieldKind::Float) {
            float v;
            std::memcpy(&v, field, 4);
            const float cleaned = std::isfinite(v) && v >= rule.low && v <= rule.high ? v : rule.fallback;
            if (std::memcmp(&cleaned, &v, 4) != 0) {
                std::memcpy(field, &cleaned, 4);
                ++changed;
            }
            continue;
        }
        int32_t v;
        std::memcpy(&v, field, 4);
        bool valid = false;
        switch (rule.kind) {
            case oruFieldKind::Int: valid = float(v) >= rule.low && float(v) <= rule.high; break;
            case oruFieldKind::Switch: valid = v == kOruSwitchOn || v == 0; break;
            case oruFieldKind::OneOf:
                for (int32_t c : rule.choices) valid = valid || v == c;
                break;
            case oruFieldKind::Float: break;
        }
        if (valid) continue;
        const int32_t fallback = rule.kind == oruFieldKind::Switch ? (rule.fallback != 0.0f ? kOruSwitchOn : 0)
                                                                   : int32_t(rule.fallback);
        std::memcpy(field, &fallback, 4);
        ++changed;
    }
    return changed;
}

template <size_t N>
int oruCleanFields(void* record, const oruFieldRule (&rules)[N])
{
    return oruCleanFields(record, rules, N);
}

// The same with each unusable field's fallback taken from `defaults`, a record of the same
// type holding the owner's defaults (for records whose defaults differ from owner to owner).
// The rules' own fallbacks are not used.
inline int oruCleanFieldsToDefaults(void* record, const void* defaults, const oruFieldRule* rules, size_t count)
{
    int changed = 0;
    const unsigned char* base = static_cast<const unsigned char*>(defaults);
    for (size_t r = 0; r < count; ++r) {
        oruFieldRule rule = rules[r];
        if (rule.kind == oruFieldKind::Float) {
            std::memcpy(&rule.fallback, base + rule.offset, 4);
        } else {
            int32_t word;
            std::memcpy(&word, base + rule.offset, 4);
            rule.fallback = rule.kind == oruFieldKind::Switch ? (word == kOruSwitchOn ? 1.0f : 0.0f) : float(word);
        }
        changed += oruCleanFields(record, &rule, 1);
    }
    return changed;
}

template <size_t N>
int oruCleanFieldsToDefaults(void* record, const void* defaults, const oruFieldRule (&rules)[N])
{
    return oruCleanFieldsToDefaults(record, defaults, rules, N);
}
