/*
 * Turns a tube record into a stage that can process audio: two tabulated transfer curves, row 0 at
 * full supply and row 1 at the sagged supply, with the filters, gains and bias points that belong
 * to them. acceptSettings cleans or replaces a record; recompute then copies it, derives the stage
 * kind and gains, obtains the rows and sets up the filters. Rows are kept if the record is byte
 * for byte the same, else copied from a process-wide cache, else built. The rows must come before
 * the filters, because several filter levels use the reference gain read off row 0.
 */
#include "orucTube3.h"

#include "oruLog.h"
#include "oruNonFinite.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <typeinfo>
#include <vector>

// Capacitances in farads as single-precision values.
const orucTubeType g_orucTubeTypes[kOrucTubeTypeCount] = {
    {"6DJ8 Triode", 28.0f, 1.3f, 330.0f, 320.0f, 300.0f, 5.0f, 2.3e-12f, 2.4e-12f},
    {"12AX7 / ECC83 Triode (Syl)", 100.0f, 1.325f, 1613.1f, 774.41f, 322.5f, 62.5f, 2.3e-12f, 2.4e-12f},
    {"12AU7 Triode", 19.82f, 1.191f, 1044.6f, 89.34f, 514.8f, 7.0f, 2.1e-12f, 2.1e-12f},
    {"6550 Pentode", 7.9f, 1.35f, 890.0f, 60.0f, 24.0f, 1.5f, 15e-12f, 1.5e-12f},
    {"7025 Triode", 103.44f, 1.1245f, 1515.0f, 903.0f, 99.2f, 62.5f, 2.3e-12f, 2.4e-12f},
    {"12AT7 Triode", 67.49f, 1.234f, 419.1f, 213.96f, 300.0f, 12.0f, 2.3e-12f, 2.9e-12f},
    {"12AU7A Triode", 19.3f, 1.247f, 1263.8f, 112.98f, 300.0f, 7.0f, 2.3e-12f, 2.3e-12f},
    {"KT88 Pentode", 9.11f, 1.067f, 290.9f, 41.51f, 33.5f, 1.2f, 16.5e-12f, 1.9e-12f},
    {"EL84 Pentode", 19.21f, 1.35f, 570.0f, 50.17f, 46.6f, 3.0f, 6.5e-12f, 1.4e-12f},
    {"6L6GB Pentode", 8.77f, 1.265f, 1210.3f, 47.5f, 11.6f, 2.0f, 12.5e-12f, 1.6e-12f},
    {"6L6GC / 5881 Pentode", 9.32f, 1.019f, 518.0f, 48.57f, 24.2f, 2.0f, 11.5e-12f, 1.6e-12f},
    {"6J5 / 6C5 Triode", 20.9f, 1.108f, 1044.6f, 192.86f, 300.0f, 7.0f, 4.1e-12f, 4.1e-12f},
    {"KT66 Triode mode", 8.49f, 1.463f, 1585.3f, 69.37f, 540.4f, 2.0f, 8e-12f, 9e-12f},
    {"KT66 Pentode mode", 14.9f, 1.35f, 754.4f, 27.32f, 33.5f, 2.2f, 16e-12f, 2e-12f},
    {"6V6GT Pentode", 19.53f, 1.336f, 773.6f, 97.11f, 15.4f, 3.0f, 11.5e-12f, 1.6e-12f},
    {"EL34 Pentode", 11.0f, 1.336f, 773.6f, 97.11f, 15.4f, 1.7f, 11.5e-12f, 1.6e-12f},
    {"12AX7 / ECC83 Triode (Sov)", 100.0f, 1.4f, 1060.0f, 600.0f, 300.0f, 62.5f, 2.3e-12f, 2.4e-12f},
    {"12AX7 / ECC83 Triode (Custom)", 90.0f, 1.325f, 1613.1f, 774.41f, 322.5f, 62.5f, 2.3e-12f, 2.4e-12f},
};

// Indexed by the record's character value, in the same order as kCharacters: entry 5, the default,
// is "No character" here and has 0 dB in both bands there.
const char* const g_orucTubeCharacterNames[16] = {
    "Neutral", "Mellow", "Bright", "Round", "Clean", "No character", "Lively", "Emphasize Bass 1",
    "Emphasize Bass 2", "Emphasize Bass 3", "Emphasize Mid 1", "Emphasize Mid 2", "Emphasize Mid 3",
    "Emphasize Treble 1", "Emphasize Treble 2", "Emphasize Treble 3",
};

namespace {

// Pre and post filter of one tonal character: type, Hz, dB, Q.
struct CharacterBand {
    int32_t type;
    float hz, db, q;
};
struct Character {
    CharacterBand pre, post;
};
// setupCharacterFilters indexes this table directly with the stored character, so moving an entry
// changes how existing records sound. Entry 0 cuts 4 dB at 2300 Hz in the pre band and gives the
// same 4 dB back, with the same Q, in the post band.
const Character kCharacters[16] = {
    {{1, 2300, -4, 0.3f}, {1, 2300, 4, 0.3f}},    {{3, 2500, 3, 0.2f}, {3, 2500, -8, 0.2f}},
    {{1, 4400, -8, 0.35f}, {1, 4400, 12, 0.35f}}, {{1, 620, -6, 0.3f}, {1, 620, 6, 0.3f}},
    {{1, 1430, 0, 0.3f}, {1, 1430, -3, 0.5f}},    {{1, 100, 0, 0.7f}, {1, 1000, 0, 0.7f}},
    {{1, 3400, -8, 0.35f}, {1, 3400, 8, 0.35f}},  {{1, 200, 8, 0.5f}, {1, 200, -8, 0.5f}},
    {{1, 300, 8, 0.5f}, {1, 300, -4, 0.25f}},     {{1, 400, 8, 0.5f}, {1, 600, -4, 0.35f}},
    {{1, 500, 8, 0.5f}, {1, 500, -8, 0.5f}},      {{1, 600, 8, 0.5f}, {1, 600, -4, 0.25f}},
    {{1, 700, 8, 0.5f}, {1, 1400, -8, 0.75f}},    {{3, 4000, 18, 0.5f}, {4, 4000, 0, 0.7f}},
    {{3, 2000, 18, 0.5f}, {4, 2000, 0, 0.7f}},    {{3, 1400, 12, 0.5f}, {4, 2900, 0, 1.0f}},
};

// Ends with an overall gain of 0 dB. recompute writes the headroom into that same gain afterwards,
// so a band applied later than that would wipe the headroom out.
template <typename T, int n>
void applyCharacterBand(orucGenfilter<T, n>& f, const CharacterBand& band)
{
    f.setType(band.type);
    f.setFrequency(T(band.hz));
    f.setBandGainDb(T(band.db));
    f.setQ(T(band.q));
    f.setGainDB(T(0));
}

// An exponent field of all ones marks an infinity or a NaN in IEEE single precision; 1.0f, stored
// as 0x3F800000, passes. Looking at the bits gives the right answer even where the compiler is
// told to assume finite arithmetic.
bool isFiniteFloat(float v)
{
    return (std::bit_cast<uint32_t>(v) & 0x7F800000u) != 0x7F800000u;
}

}  // namespace

// Everything buildRows leaves behind, for one record. Immutable once in the cache.
template <typename T, int n>
struct orucTube3<T, n>::RowsEntry {
    orucTubeSettings record;  // the key: the record's bytes
    // Compared first to skip most entries cheaply; the byte comparison of the record decides.
    uint64_t hash = 0;
    std::vector<T> rows[2];
    T upperSlope, lowerSlope, step, invStep, xmin, xmax;
    T gridMin;
    T operatingGrid[2][2];
    T operatingCurrent0, operatingBias0;
    T tangentSlope[2], tangentOffset[2];
    T referenceGain, invReferenceGain, maxSlope0, invMaxSlope0;
    T clipGrid[2];
    T attenuationGain, pentodeGain;
    T plateVolt, loadCurrent, rowSupplyVolt, rowLimit;
    bool rowsAlike;
};

namespace {

// Hashes the stored bytes, not the values, to agree with the memcmp that settles equality: two
// records that differ only in 0.0 against -0.0 are two different keys. A hash collision costs one
// extra comparison and cannot return the wrong rows.
uint64_t hashRecord(const orucTubeSettings& record)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
    for (size_t i = 0; i < sizeof record; ++i)
        h = (h ^ bytes[i]) * 0x100000001b3ull;
    return h;
}

// The process-wide store of one precision. Looked up and filled on the control side of any
// thread under its own mutex; the audio thread never reaches it.
template <typename Entry, size_t Capacity>
class RowsCache {
public:
    // Each combination of entry type and capacity gets its own store, so float and double stages
    // do not share one. The language makes the first call's initialisation thread-safe.
    static RowsCache& instance()
    {
        static RowsCache* cache = new RowsCache;  // never destroyed: stages may outlive statics
        return *cache;
    }

    // A linear search that returns null on a miss. A hit becomes the most recently used entry, and
    // the returned pointer keeps it from being evicted for as long as the caller holds it.
    std::shared_ptr<const Entry> find(const orucTubeSettings& record, uint64_t hash)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Slot& slot : m_slots) {
            if (slot.entry->hash == hash && std::memcmp(&slot.entry->record, &record, sizeof record) == 0) {
                slot.lastUse = ++m_clock;
                return slot.entry;
            }
        }
        return nullptr;
    }

    // Keeps `entry` unless an equal one arrived first (a build on another thread); returns
    // the one kept. Over capacity, the least recently used entries no stage holds go.
    std::shared_ptr<const Entry> insert(std::shared_ptr<const Entry> entry)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The search is repeated here because the rows were built without the lock, after find had
        // already missed: another thread may have stored the same record in between.
        for (Slot& slot : m_slots) {
            if (slot.entry->hash == entry->hash &&
                std::memcmp(&slot.entry->record, &entry->record, sizeof entry->record) == 0) {
                slot.lastUse = ++m_clock;
                return slot.entry;
            }
        }
        // The slot takes a copy of the pointer while the parameter still holds its own, so the new
        // entry counts at least two owners and the eviction loop below cannot pick it.
        m_slots.push_back({entry, ++m_clock});
        // Eviction happens only here. A store that is over capacity because stages hold its
        // entries therefore shrinks at a later insert, not at the moment a stage lets go.
        while (m_slots.size() > Capacity) {
            auto oldest = m_slots.end();
            for (auto it = m_slots.begin(); it != m_slots.end(); ++it) {
                // A count of 1 means that only the slot owns the entry. New owners of such an
                // entry can only come from find or insert, which need this mutex, so the count
                // cannot rise before the erase.
                if (it->entry.use_count() == 1 && (oldest == m_slots.end() || it->lastUse < oldest->lastUse))
                    oldest = it;
            }
            if (oldest == m_slots.end())
                break;  // every entry is held by a stage: they go when those stages let go
            m_slots.erase(oldest);
        }
        return entry;
    }

    size_t size()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_slots.size();
    }

private:
    struct Slot {
        std::shared_ptr<const Entry> entry;
        uint64_t lastUse;
    };
    std::mutex m_mutex;
    std::vector<Slot> m_slots;
    // A use counter, not a time: a larger value means a more recent use. Guarded by m_mutex.
    uint64_t m_clock = 0;
};

}  // namespace

template <typename T, int n>
size_t orucTube3<T, n>::rowsCacheSize()
{
    return RowsCache<RowsEntry, kRowsCacheCapacity>::instance().size();
}

namespace {

// Hands every value of a row build besides the rows and the record to `f(entryValue,
// stageValue)`, for saving and restoring alike (Stage and Entry const or not).
template <typename Stage, typename Entry, typename F>
void forEachRowsValue(Stage& stage, Entry& e, F f)
{
    // A value that buildRows leaves in the stage needs a member in RowsEntry and a line here;
    // without them a stage restored from the cache would keep the value of its previous record.
    // gridMax is absent because recompute derives it before the rows are fetched or built.
    f(e.upperSlope, stage.table.m_upperSlope);
    f(e.lowerSlope, stage.table.m_lowerSlope);
    f(e.step, stage.table.m_step);
    f(e.invStep, stage.table.m_invStep);
    f(e.xmin, stage.table.m_xmin);
    f(e.xmax, stage.table.m_xmax);
    f(e.gridMin, stage.gridMin);
    f(e.operatingGrid, stage.operatingGrid);
    f(e.operatingCurrent0, stage.operatingCurrent0);
    f(e.operatingBias0, stage.operatingBias0);
    f(e.tangentSlope, stage.tangentSlope);
    f(e.tangentOffset, stage.tangentOffset);
    f(e.referenceGain, stage.referenceGain);
    f(e.invReferenceGain, stage.invReferenceGain);
    f(e.maxSlope0, stage.maxSlope0);
    f(e.invMaxSlope0, stage.invMaxSlope0);
    f(e.clipGrid, stage.clipGrid);
    f(e.attenuationGain, stage.attenuationGain);
    f(e.pentodeGain, stage.pentodeGain);
    f(e.plateVolt, stage.plateVolt);
    f(e.loadCurrent, stage.loadCurrent);
    f(e.rowSupplyVolt, stage.rowSupplyVolt);
    f(e.rowLimit, stage.rowLimit);
    f(e.rowsAlike, stage.rowsAlike);
}

}  // namespace

// Must follow buildRows, which leaves the record it used in rowsRecord; that copy becomes the key.
// The entry is still private to the building thread here and becomes read-only once it is
// inserted.
template <typename T, int n>
void orucTube3<T, n>::saveRows(RowsEntry& e) const
{
    std::memcpy(static_cast<void*>(&e.record), &rowsRecord, sizeof e.record);
    e.hash = hashRecord(e.record);
    for (int row = 0; row < 2; ++row) {
        const T* t = table.rowData(row);
        e.rows[row].assign(t, t + kRowPoints);
    }
    // memcpy serves scalars and arrays alike, since the two-element arrays cannot be assigned with
    // an equals sign.
    forEachRowsValue(*this, e, [](auto& to, const auto& from) { std::memcpy(&to, &from, sizeof to); });
}

// Leaves the stage in the state buildRows would: rows and derived values filled in, no bias
// offset, currentRow at 2, and rowsRecord and rowsBuilt set so that the next recompute can keep
// the rows. It allocates, so it belongs on the control side.
template <typename T, int n>
void orucTube3<T, n>::restoreRows(const RowsEntry& e)
{
    for (int row = 0; row < 2; ++row) {
        table.m_rows[row].allocate(kRowPoints);
        T* t = table.ownRow(row);
        std::memcpy(t, e.rows[row].data(), sizeof(T) * kRowPoints);
        // The row pointer is aimed at the stage's own copy, not at the shared entry, so a later
        // in-place change to a row stays within this stage.
        table.m_rowData[row] = t;
    }
    forEachRowsValue(*this, e, [](const auto& from, auto& to) { std::memcpy(&to, &from, sizeof to); });
    biasOffset[0] = biasOffset[1] = T(0);
    currentRow = 2;
    std::memcpy(static_cast<void*>(&rowsRecord), &e.record, sizeof rowsRecord);
    rowsBuilt = true;
}

// The numbers are indices into g_orucTubeTypes, so reordering that table means changing this list.
// One tube can appear under both kinds: 12 is the KT66 in triode mode, 13 the same tube in pentode
// mode. An unknown index counts as not a triode.
template <typename T, int n>
bool orucTube3<T, n>::isTriodeType(int32_t tubeType)
{
    switch (tubeType) {
    case 0: case 1: case 2: case 4: case 5: case 6: case 11: case 12: case 16: case 17:
        return true;
    default:
        return false;
    }
}

// Fills a complete record for one tube type. Triodes get schematic 0, the others schematic 2, the
// push-pull one. For a type outside the table the tube constants stay zero, and findSettingsFault
// would turn the record down because of its type.
template <typename T, int n>
void orucTube3<T, n>::loadTubeDefaults(int32_t tubeType, orucTubeSettings& s)
{
    // Clearing the whole record first also fixes the bytes that no line below writes. Records are
    // compared and hashed byte by byte, so stray bytes would make equal settings look different.
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    s.character = 5;
    s.sagSupplyRatio = 0.85f;
    s.supplyVolt = 250.0f;
    s.tubeType = tubeType;
    s.biasAdjust = 0.0f;
    s.couplingHz = 10.0f;
    const bool triode = isTriodeType(tubeType);
    s.schematic = triode ? 0 : 2;
    const bool pushPull = s.schematic == 2;
    s.clipLimit = 1.0f;
    s.classAB = 0.5f;
    s.clipSoftness = pushPull ? 1.0f : 0.0f;
    s.decayRate = 0.99f;
    s.decayAmount = 0.02f;
    s.normalizeGain = false;
    s.feedbackDb = -6.0f;
    s.headroomDb = 0.0f;
    s.dynamicBiasAmount = 1.0f;
    s.trebleBoost = 1.0f;
    s.cathodeKOhm = pushPull ? 0.0f : 1.0f;
    s.cathodeCapUF = 1.0f;
    s.noCathodeCap = false;
    s.gridKOhm = triode ? 68.0f : 2.0f;
    s.attenuationDb = 0.0f;
    s.reserved136 = 22.0f;
    s.biasShiftHz = 25.0f;
    s.plateLoadKOhm = triode ? 100.0f : 4.0f;
    // Push-pull keeps a quarter of the 4 kOhm set above, which is 1 kOhm.
    if (pushPull)
        s.plateLoadKOhm = s.plateLoadKOhm.get() * 0.25f;
    if (tubeType >= 0 && tubeType < kOrucTubeTypeCount) {
        const orucTubeType& t = g_orucTubeTypes[tubeType];
        s.mu = t.mu;
        s.ex = t.ex;
        s.kg1 = t.kg1;
        s.kp = t.kp;
        s.kvb = t.kvb;
        s.plateResistanceKOhm = t.plateResistanceKOhm;
        s.gridCathodeF = t.gridCathodeF;
        s.gridPlateF = t.gridPlateF;
    }
}

// Returns the text of the first fault found, or null for a usable record. The finite and magnitude
// checks come first, so the later range checks compare ordinary numbers.
template <typename T, int n>
const char* orucTube3<T, n>::findSettingsFault(const orucTubeSettings& s)
{
    const int32_t type = s.tubeType.get();
    if (type < 0 || type >= kOrucTubeTypeCount)
        return "tube type out of range";
    const oruParamFloat* floats[] = {
        &s.mu, &s.ex, &s.kg1, &s.kp, &s.kvb, &s.couplingHz, &s.biasVolt, &s.sagSupplyRatio,
        &s.supplyVolt, &s.biasAdjust, &s.classAB, &s.decayRate, &s.decayAmount,
        &s.dynamicBiasAmount, &s.trebleBoost, &s.clipLimit, &s.clipSoftness, &s.cathodeKOhm,
        &s.cathodeCapUF, &s.plateLoadKOhm, &s.plateResistanceKOhm, &s.gridCathodeF, &s.gridPlateF,
        &s.gridKOhm, &s.attenuationDb, &s.headroomDb, &s.feedbackDb, &s.auxHighPassHz,
    };
    for (const oruParamFloat* f : floats) {
        if (!isFiniteFloat(f->raw()))
            return "non-finite value";
        // No stage value is anywhere near this; a damaged record's straddled bytes are, and the
        // stage's products would overflow into infinities for every module after it.
        if (std::fabs(f->get()) > kMaxSettingMagnitude)
            return "value out of range";
    }
    // mu is a divisor both in the tube curve and in the width of the grid range.
    if (!(s.mu.get() > 0.0f))
        return "mu is not positive";
    // kp and kg1 are divisors in the curve, hence strictly positive. kvb may be zero: the pentode
    // curve then takes the arctangent of infinity, which is pi / 2.
    if (!(s.kp.get() > 0.0f) || !(s.kg1.get() > 0.0f) || s.kvb.get() < 0.0f)
        return "tube constants out of range";
    // This sum is the denominator of the stage gain. The cathode term added to it cannot be
    // negative once mu is positive and the cathode resistance is at least zero, so the sum alone
    // decides.
    if (!(s.plateLoadKOhm.get() + s.plateResistanceKOhm.get() > 0.0f))
        return "plate load plus plate resistance is not positive";
    if (!(s.supplyVolt.get() > 0.0f))
        return "supply voltage is not positive";
    // The sagged row runs at supplyVolt * sagSupplyRatio: no positive plate voltage, no curve.
    if (!(s.sagSupplyRatio.get() > 0.0f))
        return "sag supply ratio is not positive";
    if (!(s.plateLoadKOhm.get() > 0.0f) || s.cathodeKOhm.get() < 0.0f)
        return "resistor out of range";
    if (!(s.clipLimit.get() > 0.0f))
        return "clip limit is not positive";
    // Levels whose gain overflows single precision turn every filter after them non-finite.
    if (!std::isfinite(dbToLinear(s.attenuationDb.get())) || !std::isfinite(dbToLinear(s.feedbackDb.get())) ||
        !std::isfinite(dbToLinear(std::fabs(s.headroomDb.get()))))
        return "level out of range";
    return nullptr;
}

// Returns true if the caller's record is usable, possibly after single fields were replaced, and
// false if it was overwritten with the defaults of fallbackType. Only a record without a fault is
// cleaned field by field; one with a fault is replaced whole.
template <typename T, int n>
bool orucTube3<T, n>::acceptSettings(orucTubeSettings& s, int32_t fallbackType)
{
    const char* fault = findSettingsFault(s);
    // A record the stage can be built from still has each field held to its range, so that
    // none drives the stage where no tube goes (and it is judged again as cleaned).
    if (!fault) {
        if (const int changed = orucCleanTubeSettings(s); changed > 0) {
            ORU_LOG(ORU_LOG_WARNING, "Tube settings: %d stored values outside their range were replaced", changed);
            fault = findSettingsFault(s);
        }
    }
    if (!fault)
        return true;
    // Logged before the defaults are loaded, because loading them overwrites the tube type
    // reported here.
    ORU_LOG(ORU_LOG_ERROR, "Tube settings rejected (%s, tube type %d). Loading the defaults of tube type %d",
            fault, int(s.tubeType.get()), int(fallbackType));
    loadTubeDefaults(fallbackType, s);
    return false;
}

template <typename T, int n>
orucTube3<T, n>::orucTube3()
{
    std::memset(static_cast<void*>(&settings), 0, sizeof settings);
    gridMax = T(0);
    gridMin = T(1);
    // Filled in by hand because recompute never sets this filter up: it stays at 44100 Hz and 0 dB
    // whatever rate the stage runs at.
    spareShelf.m_ready = false;
    spareShelf.m_sampleRateHz = T(44100);
    spareShelf.m_frequencyHz = T(1000);
    spareShelf.m_bandGainDb = T(0);
    spareShelf.m_q = T(0.5);
    spareShelf.m_slope = T(0.5);
    spareShelf.m_level = T(1);
    spareShelf.m_type = 2;
    spareShelf.recompute();
}

// Plate current at grid voltage x for the plate voltage in plateVolt, which must therefore be set
// first. ln(1 + exp(z)) acts as a soft threshold, nearly linear above cut-off and fading towards
// zero below it. With mu 100, ex 1.4, kg1 1060, kp 600, kvb 300 and 250 V on the plate, x = 0
// gives z = 6, e1 = 2.50 and about 3.4 mA, while x = -1 gives about 1.7 mA.
template <typename T, int n>
T orucTube3<T, n>::transferFunction(T x)
{
    const float mu = settings.mu.get();
    const T kp = T(settings.kp.get());
    const T kvb = T(settings.kvb.get());
    const float ex = settings.ex.get();
    const T invMu = T(1.0f / mu);
    const T invKg1 = T(1.0f / settings.kg1.get());
    const T ep = plateVolt;
    if (isTriodeStage) {
        // ln(1 + exp(z)) written out: its rounding is part of each precision's curve.
        const T e1 = (ep / kp) * std::log(T(1) + std::exp(kp * (invMu + x / std::sqrt(kvb + ep * ep))));
        const T current = T(std::pow(float(e1), ex)) * invKg1;
        return current <= T(-10) ? T(-10) : current;
    }
    // The screen follows the plate at 95 percent and takes its place in the threshold; the plate
    // itself acts only through the arctangent, which flattens out once ep is well above kvb.
    const T screen = T(0.95f) * ep;
    const T e1 = (screen / kp) * std::log(T(1) + std::exp(kp * (invMu + x / screen)));
    const T current = T(std::pow(float(e1), ex)) * invKg1 * std::atan(ep / kvb);
    return current <= T(0) ? T(0) : current;
}

// Sets supply, limit and load current for the row in currentRow; only row 1 gets the sagged
// supply, so 250 V at a ratio of 0.85 becomes 212.5 V.
template <typename T, int n>
void orucTube3<T, n>::computeRowLimits()
{
    const float mu = settings.mu.get();
    const float rk = settings.cathodeKOhm.get();
    const float ra = settings.plateLoadKOhm.get();
    const float rp = settings.plateResistanceKOhm.get();
    const T clip = T(settings.clipLimit.get());

    rowSupplyVolt = T(settings.supplyVolt.get());
    if (currentRow == 1)
        rowSupplyVolt *= T(settings.sagSupplyRatio.get());

    // The limit has the unit of the finished row: volts for a triode, whose row is turned into
    // plate-load voltage, and amperes otherwise. Push-pull with 250 V, no cathode resistor, a 1
    // kOhm load and a clip limit of 1 gives 500 / 1100, or 0.45 A. The constant 100 keeps the
    // divisor above zero when the resistors do not.
    if (isTriodeStage)
        rowLimit = rowSupplyVolt * clip;
    else if (isSingleEnded)
        rowLimit = T(2) * rowSupplyVolt * clip / T((mu + 1.0f) * rk * 1000.0f + 100.0f);
    else
        rowLimit = T(2) * rowSupplyVolt * clip / T((mu + 1.0f) * rk * 1000.0f + 100.0f + ra * 1000.0f);

    // Schematic 0 takes the current the supply drives through tube, load and cathode: 250 V over
    // (62.5 + 100 + 101) kOhm is 0.95 mA. The 1001 is no operating current: on a non-triode stage
    // buildRows replaces it with one found from the forced bias or the class AB setting.
    loadCurrent = T(1000);
    switch (settings.schematic.get()) {
    case 0:
        loadCurrent = rowSupplyVolt / T((rp + ra + (mu + 1.0f) * rk) * 1000.0f);
        break;
    case 3:
        loadCurrent = settings.forceBias.isOn() ? T(1001) : rowSupplyVolt / T((rp + (mu + 1.0f) * rk) * 1000.0f);
        break;
    case 2:
        loadCurrent = T(1001);
        break;
    default:
        break;
    }
}

// Needs rowSupplyVolt and loadCurrent from computeRowLimits for the same row. In schematic 0 the
// load takes its drop: 0.95 mA through 100 kOhm leaves about 155 V of 250 V.
template <typename T, int n>
void orucTube3<T, n>::computeRowPlateVoltage()
{
    switch (settings.schematic.get()) {
    case 0:
        plateVolt = rowSupplyVolt - T(settings.plateLoadKOhm.get()) * loadCurrent * T(1000);
        break;
    case 2:
    case 3:
        plateVolt = T(0.98f) * rowSupplyVolt;
        break;
    default:
        plateVolt = T(1000);
        break;
    }
}

// Steepest rise per grid volt of the row in currentRow: the largest step between neighbouring
// points times the inverse grid step. Without a row it returns 0, so currentRow must name a built
// row when this is called.
template <typename T, int n>
T orucTube3<T, n>::maxSlope() const
{
    const T* t = table.ownRow(currentRow);
    if (!t)
        return T(0);
    T steepest = T(-1);
    for (int i = 0; i < kRowPoints - 1; ++i)
        steepest = std::max(steepest, t[i + 1] - t[i]);
    return steepest * table.m_invStep;
}

// The grid-to-plate capacitance counts gain + 1 times, because the plate swings against the grid.
// With 2.3 pF, 2.4 pF, a gain of 61.5 and 68 kOhm, the capacitance is about 152 pF and the corner
// about 15.4 kHz. The lower bounds avoid a division by zero; they yield a very high corner, which
// recompute caps.
template <typename T, int n>
T orucTube3<T, n>::millerFrequency(T stageGain) const
{
    const float c = float(T(settings.gridCathodeF.get()) + T(settings.gridPlateF.get()) * (stageGain + T(1)));
    const float r = settings.gridKOhm.get() * 1000.0f;
    return T(1.0f / (std::max(r, 1e-12f) * 6.283185f * std::max(c, 1e-12f)));
}

// A character outside 0 to 15 changes only the sample rate and leaves the bands as they were. The
// B filters are copied last, so they share the bands and start with cleared histories too.
template <typename T, int n>
void orucTube3<T, n>::setupCharacterFilters(T sampleRateHz, int32_t character)
{
    characterPre.clearHistory();
    characterPost.clearHistory();
    characterPre.setSampleRate(sampleRateHz);
    characterPost.setSampleRate(sampleRateHz);
    if (character >= 0 && character < 16) {
        applyCharacterBand(characterPre, kCharacters[character].pre);
        applyCharacterBand(characterPost, kCharacters[character].post);
    }
    characterPreB = characterPre;
    characterPostB = characterPost;
}

// Builds both rows and what is read off them. Expects settings, the stage kind, gridMax,
// pentodeGain and currentRow = 0 from recompute. Within a row the order matters: curve, operating
// point, scale, soft limit, centring, and only then the tangent, slopes and clip grid, which must
// describe the finished curve.
template <typename T, int n>
void orucTube3<T, n>::buildRows(T stageGain)
{
    constexpr int N = kRowPoints;
    const float ra = settings.plateLoadKOhm.get();
    const float rk = settings.cathodeKOhm.get();

    // Load line of row 0, then the cut-off: the first whole volt where no current flows.
    computeRowLimits();
    computeRowPlateVoltage();
    // The curve never quite reaches zero on paper; the current vanishes once 1 + exp(z) rounds to
    // 1, near z = -17 in float and -37 in double. With the constants worked through at
    // transferFunction and 250 V, that puts the cut-off at -10 V in float and -18 V in double, so
    // the two precisions use different grids.
    int cutoff = 0;
    for (;;) {
        const T current = transferFunction(T(cutoff));
        if (!(current > T(0)))
            break;
        // Bounds the search to 200 evaluations and the cut-off to -200 V.
        if (cutoff == -199) {
            cutoff = -200;
            break;
        }
        --cutoff;
    }
    // One volt past the cut-off, so the row starts in the region without current. Both rows use
    // this grid, although it is found from row 0 alone.
    gridMin = T(cutoff - 1);

    // Soft-limit ratio.
    const float softness4 = std::sqrt(std::sqrt(settings.clipSoftness.get()));
    // Maps softness 0 to k = 0 and softness 1 to 0.99, rising steeply at first: 0.5 already gives
    // about 0.958 and a ratio of 0.979.
    float k = 0.99f * std::log(1.0f + 199.0f * softness4) / std::log(200.0f);
    // Written so that a NaN, the result of a negative softness under the square root, also ends up
    // as 0.
    if (!(k >= 0.0f))
        k = 0.0f;
    if (k > 0.99f)
        k = 0.99f;
    const T ratio = std::sqrt(T(k));

    for (int row = 0; row < 2; ++row) {
        // The row's limits, plate voltage and table.
        currentRow = row;
        computeRowLimits();
        computeRowPlateVoltage();
        table.build(gridMin, gridMax, *this, false, row);
        T* t = table.ownRow(row);

        // Operating point and scale.
        T p;
        T factor = T(1);
        // The operating point depends on the stage kind. A forced bias fixes the grid voltage and
        // reads the current off the row; push-pull fixes the current, 0.65 of the limit at classAB
        // 0.5, and looks up the grid voltage; a cathode-biased stage takes the voltage across its
        // cathode resistor and scales the row to carry exactly loadCurrent there.
        if (isTriodeStage) {
            p = T(rk) * loadCurrent * T(1000);
        } else if (settings.forceBias.isOn()) {
            p = T(settings.biasVolt.get());
            loadCurrent = table.lookup(p, row);
        } else if (stageSchematic == 2) {
            loadCurrent = T(0.5f * settings.classAB.get() + 0.4f) * rowLimit;
            p = table.inverse(loadCurrent, row, nullptr);
        } else {
            p = -loadCurrent * T(rk) * T(1000);
            factor = loadCurrent / table.lookup(p, row);
        }
        const T biasAdjust = T(settings.biasAdjust.get());
        operatingGrid[row][0] = operatingGrid[row][1] = biasAdjust + p;
        if (row == 0) {
            operatingCurrent0 = loadCurrent;
            operatingBias0 = p;
        }

        // A triode row becomes the plate-load voltage with the stage gain at the
        // operating point.
        if (isTriodeStage) {
            // Current times load resistance gives volts. The factor then compares the wanted gain
            // with the row's own slope, a difference over 0.02 V times 50: a difference of 1.2 V
            // means a slope of 60, so a wanted gain of 61.5 gives a factor of 1.025.
            const T plateOhm = T(ra * 1000.0f);
            for (int i = 0; i < N; ++i)
                t[i] *= plateOhm;
            const T q = operatingGrid[row][0];
            factor = stageGain / ((table.lookup(q + T(0.01), row) - table.lookup(q - T(0.01f), row)) * T(50));
        }
        // A zero current or slope at the operating point cannot be scaled to: keep the row.
        if (!std::isfinite(factor))
            factor = T(1);
        table.scale(row, factor);

        // Soft limit: above the limit the row rises by geometrically shrinking steps.
        {
            // The comparison sees each point's old value, while t[i - 1] has already been
            // rewritten. The first point over the limit keeps its value, and the steps shrink from
            // there: with limit 10, ratio 0.5 and points 8, 11, 14, 17, the row becomes 8, 11,
            // 12.5, 13.25. A ratio of 0 makes it flat after that first point.
            const T limit = rowLimit;
            T first = T(-1);
            T step = T(0);
            for (int i = 0; i < N; ++i) {
                if (!(t[i] > limit))
                    continue;
                if (first < T(0)) {
                    first = t[i];
                    step = i > 0 ? t[i] - t[i - 1] : T(0);
                }
                if (i >= 1)
                    t[i] = t[i - 1] + step;
                step *= ratio;
            }
        }

        // Push-pull rows are centred on their operating point.
        if (stageSchematic == 2) {
            // Makes the output zero at the operating point. The limit was applied before this
            // shift, to the current itself.
            const T centre = table.lookup(operatingGrid[row][0], row);
            for (int i = 0; i < N; ++i)
                t[i] -= centre;
        }
        table.scale(row, T(1));

        // Tangent: the line through the steepest step.
        {
            // The line is in units of the point index, not of grid volts: value = offset + slope *
            // index. A steepest step of 0.5 that ends at point 7 with value 5 gives offset 1.5 and
            // slope 0.5.
            T steepest = T(-1);
            int at = 0;
            for (int i = 0; i < N - 1; ++i) {
                const T d = t[i + 1] - t[i];
                if (d > steepest) {
                    steepest = d;
                    at = i + 1;
                }
            }
            tangentOffset[row] = t[at] - steepest * T(at);
            tangentSlope[row] = at > 0 ? (t[at] - tangentOffset[row]) / T(at) : T(0);
        }

        // Reference gain and steepest slope (row 0), clip grid.
        if (row == 0) {
            // maxSlope reads currentRow, which is 0 here. A triode row was already scaled to
            // stageGain, so that value is taken directly.
            referenceGain = isTriodeStage ? stageGain : maxSlope() * pentodeGain;
            invReferenceGain = T(1) / referenceGain;
            maxSlope0 = maxSlope();
            invMaxSlope0 = T(1) / maxSlope0;
        }
        clipGrid[row] = table.inverse(rowLimit, row, nullptr);
        biasOffset[0] = biasOffset[1] = T(0);

        // A disabled stage passes its grid voltage unchanged.
        if (isDisabled) {
            // Replaces the row with a ramp whose value is its own grid voltage and sets the gains
            // to 1. The tangents, clip grid and maxSlope0 keep what the tube curve gave.
            operatingGrid[row][0] = operatingGrid[row][1] = T(0);
            referenceGain = invReferenceGain = attenuationGain = pentodeGain = T(1);
            const T unit = (gridMax - gridMin) / T(N);
            for (int i = 0; i < N; ++i)
                t[i] = gridMin + T(i) * unit;
            table.scale(row, T(1));
        }
    }
    currentRow = 2;
    noteAlikeRows();
    // The record and the flag are written last: if an allocation throws on the way, rowsBuilt is
    // still false and the next recompute starts again.
    std::memcpy(static_cast<void*>(&rowsRecord), &settings, sizeof rowsRecord);
    rowsBuilt = true;
}

// Rebuilds the stage for a rate and a record. The caller's record changes only if its bias-shift
// speed needs repair. Filters whose level depends on the reference gain are set after the rows,
// the disabled case overrides the finished filters, and notePassingFilters runs last because it
// reads the final coefficients.
template <typename T, int n>
void orucTube3<T, n>::recompute(float sampleRateHz, orucTubeSettings& record)
{
    const T rate = T(sampleRateHz);

    clearNonFiniteState();

    // Own copy. The rows and every value derived from them (buildRows) depend on
    // the record alone, not on the rate: a record equal byte for byte to the one they were built
    // from keeps them, so a preparation that changed no value of this stage builds no table.
    std::memcpy(static_cast<void*>(&settings), &record, sizeof settings);
    const bool keepRows = rowsBuilt && std::memcmp(&rowsRecord, &settings, sizeof settings) == 0;
    if (!keepRows) {
        rowsBuilt = false;
        table.clear();
        currentRow = 0;
    }
    millerHz = T(-1);

    // Bias-shift repair: a bias-shift speed that is zero, tiny, negative or NaN is repaired in the caller's record.
    {
        // Only the caller's record and the local biasShiftHz get the repaired 25 Hz; settings,
        // copied above, keeps the stored value. The repaired record therefore differs from
        // rowsRecord, and the next recompute fetches or builds rows once more.
        const float stored = record.biasShiftHz.raw();
        const bool zeroExponent = (std::bit_cast<uint32_t>(stored) & 0x7F800000u) == 0;
        if (std::isnan(stored) || zeroExponent || (std::isfinite(stored) && stored <= 0.02f))
            record.biasShiftHz = 25.0f;
    }
    const float biasShiftHz = record.biasShiftHz.get();

    // Stage kind.
    const oruParamInt schematicField = settings.schematic;
    isTriodeStage = isTriode() ? 1 : 0;
    isPentodeStage = isTriodeStage ? 0 : 1;
    stageSchematic = schematicField.get();
    isSingleEnded = stageSchematic == 3;
    isPushPull = stageSchematic == 2;
    stageSampleRate = rate;
    isDisabled = settings.disabled.isOn();

    const float mu = settings.mu.get();
    const float ra = settings.plateLoadKOhm.get();
    const float rp = settings.plateResistanceKOhm.get();
    const float rk = settings.cathodeKOhm.get();
    const float rg = settings.gridKOhm.get();
    const float ck = settings.cathodeCapUF.get();
    const bool noCap = settings.noCathodeCap.isOn();

    // Gains.
    const float cathodeTerm = noCap ? rk * (mu + 1.0f) : 0.0f;
    const T stageGain = T(mu * ra) / T((ra + rp) + cathodeTerm);
    const float gainBypassed = (mu * ra) / (ra + rp);
    const float gainUnbypassed = (mu * ra) / (ra + rp + rk * (mu + 1.0f));

    // Feedback gain, pentode gain, grid range and attenuation.
    feedbackGain = T(dbToLinear(settings.feedbackDb.get())) / stageGain;
    pentodeGain = isTriodeStage ? T(1) : T(mu * 0.005f * ra * 1000.0f);
    const float supply = settings.supplyVolt.get();
    // Upper end of the row grid. A triode with mu 100, 250 V, clip limit 1 and a cathode capacitor
    // gets 10 V; a pentode with mu 11 at 250 V gets about 207 V. It depends on the record alone,
    // so kept rows still match it.
    if (isTriodeStage)
        gridMax = T(10.0f * (1.0f + cathodeTerm / 300.0f) * (0.5f * settings.clipLimit.get() + 0.5f) *
                    (100.0f / mu) * (supply / 250.0f));
    else
        gridMax = T(supply * 2.5f / mu + 150.0f);
    attenuationGain = T(dbToLinear(settings.attenuationDb.get()));

    // The rows and what is read off them, unless kept.
    if (!keepRows) {
        // Letting go of the old entry first allows the insert below to evict it.
        rowsEntry.reset();
        // The record determines the rows only with this class's own curve: a stage type with
        // a curve of its own builds its rows itself.
        const bool shared = useRowsCache && typeid(*this) == typeid(orucTube3);
        auto& cache = RowsCache<RowsEntry, kRowsCacheCapacity>::instance();
        std::shared_ptr<const RowsEntry> found;
        if (shared)
            found = cache.find(settings, hashRecord(settings));
        if (found) {
            restoreRows(*found);
            rowsEntry = std::move(found);
        } else {
            // stageGain, gridMax and pentodeGain come from the record alone, so the record is a
            // sufficient key for what this call produces.
            buildRows(stageGain);
            if (shared) {
                auto entry = std::make_shared<RowsEntry>();
                saveRows(*entry);
                // Holding the entry keeps it in the store while this stage uses those settings.
                // The stage goes on using its own rows even if another thread's equal entry was
                // kept.
                rowsEntry = cache.insert(std::move(entry));
            }
        }
    }
    else if (isDisabled)
        attenuationGain = pentodeGain = T(1);  // as buildRows leaves them for a disabled stage
    biasOffset[0] = biasOffset[1] = T(0);

    // Mu and the decay rate and amount.
    stageMu = T(mu);
    invStageMu = T(1) / stageMu;
    // Scales the loss per sample to the rate, so the decay takes about the same time everywhere:
    // 0.99 stays 0.99 at 44100 Hz and becomes 0.995 at 88200 Hz.
    decayCoefficient = T(1) - (T(1) - T(settings.decayRate.get())) * T(44100.0f / sampleRateHz);
    decayPerMu = T(settings.decayAmount.get()) / stageMu;

    // Output coupling.
    couplingFilter.setSampleRate(rate);
    // Normalising divides by the reference gain, which is why the rows must exist by now.
    couplingFilter.setLevel(settings.normalizeGain.isOn() ? invReferenceGain : attenuationGain * pentodeGain);
    if (stageSchematic == 3) {
        couplingFilter.setFrequency(T(15000));
        couplingFilter.setType(oruCode(oruFilterType::LowPass));
    } else {
        couplingFilter.setFrequency(T(settings.couplingHz.get()));
        couplingFilter.setType(oruCode(oruFilterType::HighPass));
    }
    lowPass1k.setupLP(rate, T(1000), T(0.5));
    // The row of this schematic is not centred, so the idle output is a steady level. Seeding the
    // high-pass as if it had seen that level for long avoids a thump at the start.
    if (schematicField == 0) {
        // The quiescent level passes as silence from the first sample.
        const T quiescent = table.lookup(operatingGrid[0][0], 0);
        for (orucFilterHistory<T>& h : couplingFilter.m_history) {
            h.x2 = h.x1 = quiescent;
            h.y2 = h.y1 = T(0);
        }
    }

    // Dynamic bias.
    dynamicBiasLevel = T(settings.dynamicBiasAmount.get());
    biasShiftLowPass.setupLP(rate, T(biasShiftHz), T(0.5));
    // The 2x filters are designed for twice the rate, so their corners stay at the same frequency
    // in Hz.
    biasShiftLowPass2x.setupLP(T(2) * rate, T(biasShiftHz), T(0.5));
    biasShiftLowPass.setLevel(dynamicBiasLevel * T(0.75f) * T(0.3f));
    biasShiftLowPass2x.setLevel(dynamicBiasLevel * T(0.75f) * T(0.3f));
    const float auxHz = settings.auxHighPassHz.get();
    auxHighPass.setupHP(rate, T(auxHz > 0.0f ? auxHz : 125.0f), T(0.5));
    auxLowPass.setupLP(rate, T(biasShiftHz > 0.0f ? biasShiftHz : 25.0f), T(0.5));
    auxLowPass.setLevel(dynamicBiasLevel * T(0.75f));
    auxHighPassB.setupHP(rate, T(biasShiftHz), T(0.5));

    // Miller capacitance.
    millerHz = millerFrequency(stageGain);
    const T millerCorner = millerHz < T(35000) ? millerHz : T(35000);
    millerLowPassB.setupLP(rate, millerCorner, T(0.5));
    millerLowPass.setupLP(rate, millerCorner, T(0.5));
    millerLowPass2x.setupLP(T(2) * rate, millerCorner, T(0.5));
    // A corner above half the rate cannot be realised. With the cap at 35 kHz this happens only at
    // rates below 70 kHz.
    if (millerCorner > T(0.5) * rate) {
        millerLowPassB.reset(false);
        millerLowPass2x.reset(false);
    }

    // Grid conduction divider, cathode corner and treble boost.
    {
        // Resistances in ohms. With 100 kOhm load, 62.5 kOhm tube, 1 kOhm cathode, mu 100 and 68
        // kOhm grid, the load in parallel with the reflected cathode is 50.2 kOhm and the ratio
        // about 0.278. The cathode corner below, with 1 uF, comes to about 258 Hz.
        const float p = parallelResistance(ra * 1000.0f, rk * 1000.0f * (mu + 1.0f));
        gridConductionRatio = T(p / (rp * 1000.0f + p + rg * 1000.0f));
        const float rc = parallelResistance(rk * 1000.0f, (ra + rp) * 1000.0f / (mu + 1.0f));
        cathodeCornerHz = T(1.0f / (std::max(rc, 1e-12f) * 6.283185f * std::max(ck * 1e-6f, 1e-12f)));
    }
    float trebleLevel = 0.0f;
    if (noCap) {
        trebleBoostDb = T(0);
    } else {
        // The boost is the gain lost when the capacitor does not bypass the cathode, as a negative
        // figure: 61.5 against 38 is -4.2 dB, and a treble boost of 1 gives a level of about 0.36.
        // With no cathode resistor both gains are equal and the level is 0.
        const float boostDb = -linearToDb(gainBypassed / gainUnbypassed);
        trebleBoostDb = T(boostDb);
        trebleLevel = (1.0f - dbToLinear(boostDb)) * (settings.trebleBoost.get() * 0.95f);
        trebleLevel = std::clamp(trebleLevel, 0.0f, 0.95f);
    }

    // Cathode network.
    cathodeLowPass.setupLP(rate, cathodeCornerHz, T(0.5));
    cathodeLowPass.setLevel(T(trebleLevel));
    cathodeLowPass2x.setupLP(T(2) * rate, cathodeCornerHz, T(0.5));
    cathodeLowPass2x.setLevel(T(trebleLevel));
    cathodeHighPass.setupHP(rate, T(1), T(0.5));
    cathodeHighPass2x.setupHP(T(2) * rate, T(1), T(0.5));
    const T cathodeHighLevel = noCap ? T(0) : invReferenceGain;
    cathodeHighPass.setLevel(cathodeHighLevel);
    cathodeHighPass2x.setLevel(cathodeHighLevel);

    // Output low-pass: a slightly different top end at every rebuild.
    int draw;
    if (randomSource) {
        draw = randomSource();
    } else {
        // The seed carries over from one rebuild to the next, so the same record gets another
        // corner each time. The low bits of such a generator repeat quickly, hence the shift. A
        // non-negative draw gives 15500 to 17499 Hz.
        cornerSeed = cornerSeed * 1664525u + 1013904223u;  // a linear congruential step
        draw = int(cornerSeed >> 8);
    }
    outputLowPass.setupLP(rate, T(draw % 2000 + 15500), T(0.7));

    // Oversampling filters and the quiescent output.
    for (T& v : oversampleState)
        v = T(0);
    nyquistLowPass.setupLP(rate, T(0.5) * rate, T(0.7));
    {
        // The B filter takes the new coefficients but keeps its own running history, which a plain
        // assignment would overwrite.
        const auto history = std::to_array(nyquistLowPassB.m_history);
        nyquistLowPassB = nyquistLowPass;
        std::copy(history.begin(), history.end(), nyquistLowPassB.m_history);
    }
    decimationLowPass.setupLP(rate, T(0.375) * rate, T(0.7));
    quiescentOutput = table.lookup(operatingGrid[0][0], 0);
    quiescentCaptured = 0;

    // Character, headroom and cathode shelf.
    setupCharacterFilters(rate, settings.character.get());
    if (isPentodeStage) {
        cathodeLowPass2x.reset(true);
        cathodeLowPass.reset(true);
        cathodeShelf.reset(false);
    }
    // Has to follow setupCharacterFilters, which resets these gains to 0 dB. On a triode stage 6
    // dB of headroom lowers the drive by 6 dB and restores it afterwards; a pentode stage keeps
    // only the reduction.
    const T headroomDb = T(settings.headroomDb.get());
    characterPre.setGainDB(-headroomDb);
    characterPreB.setGainDB(-headroomDb);
    if (isTriodeStage) {
        characterPost.setGainDB(headroomDb);
        characterPostB.setGainDB(headroomDb);
    }
    // Follows the treble figures above: -4.2 dB at a level of 0.36 gives a shelf of about -0.7 dB.
    if (isTriodeStage && !noCap)
        cathodeShelf.setupLSm(rate, cathodeCornerHz, T(0.45f * float(trebleBoostDb) * trebleLevel), T(0.5));
    else
        cathodeShelf.reset(false);

    // A disabled stage is a plain wire.
    if (isDisabled) {
        for (Filter* f : {&couplingFilter, &characterPre, &characterPreB, &characterPost, &characterPostB,
                          &cathodeShelf, &outputLowPass, &millerLowPassB, &millerLowPass2x})
            f->reset(false);
        for (Filter* f : {&biasShiftLowPass, &biasShiftLowPass2x, &cathodeHighPass2x, &cathodeHighPass,
                          &cathodeLowPass2x, &cathodeLowPass})
            f->reset(true);
        operatingCurrent0 = T(0);
        operatingBias0 = T(0);
    }

    // Spare shelves and the slow low-pass; which filters pass their input unchanged.
    shelf500.setupHSm(rate, T(500), T(0), T(0.5));
    shelf500B.setupHSm(rate, T(500), T(0), T(0.5));
    slowLowPass.setupLP(rate, T(10), T(0.5));
    notePassingFilters();
}

// Lets a stage whose two rows are identical, as with a sag ratio of 1, be treated as having one. A
// NaN in any compared pair makes the answer false. It runs before saveRows, so the flag is cached
// with the rows.
template <typename T, int n>
void orucTube3<T, n>::noteAlikeRows()
{
    const auto same = [](const T(&pair)[2]) { return pair[0] == pair[1]; };
    const T* row0 = table.rowData(0);
    const T* row1 = table.rowData(1);
    rowsAlike = row0 && row1 && std::memcmp(row0, row1, sizeof(T) * kRowPoints) == 0 &&
                operatingGrid[0][0] == operatingGrid[1][0] && operatingGrid[0][1] == operatingGrid[1][1] &&
                same(clipGrid) && same(tangentSlope) && same(tangentOffset);
}

// Stores what follows from the finished coefficients. Any change to these filters or to
// invReferenceGain makes the flags and feedback gains stale until this runs again. Feedback gains
// 0 belong to the filters at the stage rate, 1 to those at twice the rate.
template <typename T, int n>
void orucTube3<T, n>::notePassingFilters()
{
    passCharacterPre = characterPre.secondOrderPasses() && characterPreB.secondOrderPasses();
    passCathodeShelf = cathodeShelf.firstOrderPasses();
    passMillerLowPass = millerLowPassB.firstOrderPasses();
    passCharacterPost = characterPost.secondOrderPasses();
    const auto gainsOf = [this](const Filter& low, const Filter& high, const Filter& shift) {
        const T shiftGain = shift.m_c0 * invReferenceGain;
        return FeedbackGains{shiftGain, high.m_c0 * low.m_c0 - shiftGain};
    };
    feedbackGains[0] = gainsOf(cathodeLowPass, cathodeHighPass, biasShiftLowPass);
    feedbackGains[1] = gainsOf(cathodeLowPass2x, cathodeHighPass2x, biasShiftLowPass2x);
}

// The one list both clearing functions walk: a filter added to the stage but not here would carry
// a NaN or an old signal through them.
template <typename T, int n>
std::array<orucGenfilter<T, n>*, 27> orucTube3<T, n>::filters()
{
    return {&couplingFilter, &characterPre, &characterPreB, &cathodeShelf, &characterPost, &characterPostB,
            &cathodeLowPass, &cathodeLowPass2x, &millerLowPass, &millerLowPassB, &millerLowPass2x,
            &cathodeHighPass, &cathodeHighPass2x, &outputLowPass, &biasShiftLowPass, &biasShiftLowPass2x,
            &auxHighPass, &auxLowPass, &auxHighPassB, &slowLowPass, &shelf500, &shelf500B,
            &nyquistLowPass, &decimationLowPass, &lowPass1k, &spareShelf, &nyquistLowPassB};
}

// Touches only values that are not finite, so a healthy signal continues unbroken when recompute
// calls it.
template <typename T, int n>
void orucTube3<T, n>::clearNonFiniteState()
{
    for (Filter* f : filters()) f->clearNonFiniteHistory();
    oruClearNonFinite(oversampleState);
    oruClearNonFinite(biasOffset);
    for (T(&row)[2] : operatingGrid) oruClearNonFinite(row);
}

// Clears what the signal left behind. operatingGrid stays, because it comes from the rows.
template <typename T, int n>
void orucTube3<T, n>::clearSignalState()
{
    for (Filter* f : filters()) f->clearHistory();
    for (T& v : oversampleState) v = T(0);
    for (T& v : biasOffset) v = T(0);
}

// RowsEntry and the cache are defined only in this source file, so the members that use them have
// to be instantiated here.
template class orucTube3<float, 0>;
template class orucTube3<double, 1>;
