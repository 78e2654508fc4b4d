/*
 * Turns a design of three filters into either running filters or C++ source text. setUp configures
 * the filters directly, and oruOneShotCode prints the matching calls with fixed numbers. For a
 * design that varies with a control, oruMakeArrayDesign captures one position at a time, and
 * oruArrayCode prints the captures as tables followed by set-up calls that interpolate in them.
 * The type codes select the same kinds of set-up in all three switches, so a new code has to be
 * added to each.
 */
#include "oruBodeDesign.h"

#include <cmath>

#include "oruDecimalText.h"

int oruBodeTypeCode(float storedType)
{
    // Written as a negated range test so that NaN, which fails every comparison, also gives -1,
    // and so that the cast never sees a value too large for int. The cast truncates toward zero:
    // 2.9 gives 2 and -0.5 gives 0.
    if (!(storedType > -2.0f && storedType < 100.0f)) return -1;
    return static_cast<int>(storedType);
}

void oruBodeDesignFilters::setUp(const oruBodeRemembered& design, double fs)
{
    for (int k = 0; k < 3; ++k) {
        orucGenfilter<double, 1>& f = filter[k];
        // The filters are reused from call to call, so each is reset and its history cleared
        // before the new set-up. A code without a case, such as 0 or -1, adds no set-up after
        // this.
        f.reset(false);
        f.clearHistory();
        const double hz = design.frequency(k);
        const double g = design.gainDb(k);
        switch (oruBodeTypeCode(design.filterType(k))) {
        case 1: f.setupLP(fs, hz, 0.5); break;
        case 2: f.setupHP(fs, hz, 0.5); break;
        case 3: f.setupLSm(fs, hz, g, 0.5); break;
        case 4: f.setupHSm(fs, hz, g, 0.5); break;
        // Codes 5 and 6 need a Q, and the design stores one for the middle filter only; on the
        // other two they set up nothing.
        case 5: if (k == 1) f.setupEQ(fs, hz, g, design.lastFilter2Q); break;
        case 6: if (k == 1) f.setupLP(fs, hz, design.lastFilter2Q); break;
        default: break;
        }
        // The total gain goes on the first filter alone, so it is counted once.
        if (k == 0) f.setGainDB(design.totalGainDb());
    }
}

oruArrayDesign oruMakeArrayDesign(const oruBodeRemembered& design, std::string_view positionText)
{
    oruArrayDesign d;
    d.position = oruLeadingDecimal(positionText);
    for (int k = 0; k < 3; ++k) {
        d.frequency[k] = design.frequency(k);
        d.gainDb[k] = design.gainDb(k);
        d.type[k] = oruBodeTypeCode(design.filterType(k));
    }
    // Only the middle filter has a Q and only the first a level. oruArrayCode reads these two
    // arrays at the same indices, 1 and 0.
    d.q[1] = design.lastFilter2Q;
    d.level[0] = design.totalGainDb();
    return d;
}

namespace {

// One-shot calls print frequencies with one decimal and gains and Q with three; table entries use
// three for every value.
std::string f1(double v) { return oruFormatFixed(v, 1); }
std::string f3(double v) { return oruFormatFixed(v, 3); }

// The filter number counts from 1: filter 2, "setupHP" and "80.0" give
// FILTER2.setupHP(getSampleRate(), 80.0); and a line break.
std::string setupLine(int filter, const std::string& call, const std::string& args)
{
    return "FILTER" + std::to_string(filter) + "." + call + "(getSampleRate(), " + args + ");\n";
}

// The first-order set-ups every filter offers (codes 1..4); empty for any other code.
std::string firstOrderOneShot(int filter, int type, double hz, double g)
{
    switch (type) {
    case 1: return setupLine(filter, "setupLP", f1(hz));
    case 2: return setupLine(filter, "setupHP", f1(hz));
    case 3: return setupLine(filter, "setupLSm", f1(hz) + ", " + f3(g));
    case 4: return setupLine(filter, "setupHSm", f1(hz) + ", " + f3(g));
    default: return std::string();
    }
}

// The table name is built from prefix and number, so "db" and 3 read db3. It must match the name
// oruArrayCode gives the printed table.
std::string interp(const char* table, int filter)
{
    return "getInterArrayValue(" + std::string(table) + std::to_string(filter) + ", fNormalizedPotValue)";
}

// Each case leaves the set-up call's parenthesis open, and the return line closes it. An
// unsupported code returns an empty string before that, so no half-finished call is printed.
std::string arraySetupLine(int filter, int type)
{
    const std::string head = "FILTERNAME" + std::to_string(filter) + ".";
    std::string call;
    switch (type) {
    case 1: call = "setupLP(getSampleRate(), " + interp("freq", filter); break;
    case 2: call = "setupHP(getSampleRate(), " + interp("freq", filter); break;
    case 3: call = "setupLSm(getSampleRate(), " + interp("freq", filter) + ", " + interp("db", filter); break;
    case 4: call = "setupHSm(getSampleRate(), " + interp("freq", filter) + ", " + interp("db", filter); break;
    case 5:
        if (filter != 2) return std::string();
        call = "setupEQ(getSampleRate(), " + interp("freq", filter) + ", " + interp("db", filter) + ", " + interp("q", filter);
        break;
    case 6:
        if (filter != 2) return std::string();
        call = "setupLP(getSampleRate(), " + interp("freq", filter) + ", " + interp("q", filter);
        break;
    default: return std::string();
    }
    // Filter 1 gets no blank line here because its setGainDB line follows directly and ends the
    // block.
    return head + call + ");\n" + (filter == 1 ? "" : "\n");
}

}  // namespace

std::string oruOneShotCode(const oruBodeRemembered& d)
{
    std::string text;
    const int t1 = oruBodeTypeCode(d.lastFilterType1);
    const int t2 = oruBodeTypeCode(d.lastFilterType2);
    const int t3 = oruBodeTypeCode(d.lastFilterType3);
    text += firstOrderOneShot(1, t1, d.lastFrequency1, d.gainDb(0));
    if (t1 > 0) text += "FILTER1.setGainDB(" + f3(d.totalGainDb()) + ");\n";
    text += firstOrderOneShot(2, t2, d.lastFrequency2, d.gainDb(1));
    // firstOrderOneShot returns nothing for codes 5 and 6, so the second filter still gets a
    // single set-up line.
    if (t2 == 5) text += setupLine(2, "setupEQ", f1(d.lastFrequency2) + ", " + f3(d.gainDb(1)) + ", " + f3(d.lastFilter2Q));
    if (t2 == 6) text += setupLine(2, "setupLP", f1(d.lastFrequency2) + ", " + f3(d.lastFilter2Q));
    text += firstOrderOneShot(3, t3, d.lastFrequency3, d.gainDb(2));
    return text;
}

// The filter index counts from 0, while the table names count from 1. Entries keep the order of
// the vector. Frequencies 100 and 200 captured at positions 0 and 1 give static iARRAY freq1[] = {
// {0.000, 100.000}, {1.000, 200.000} };
std::string oruFormatDesignArray(const std::vector<oruArrayDesign>& designs, const char* tableName, int kind, int filter)
{
    std::string text = "static iARRAY " + std::string(tableName) + "[] = {";
    for (std::size_t i = 0; i < designs.size(); ++i) {
        const oruArrayDesign& d = designs[i];
        double value = 0.0;
        switch (kind) {
        case 0: value = d.frequency[filter]; break;
        case 1: value = d.gainDb[filter]; break;
        case 2: value = d.level[filter]; break;
        default: value = d.q[filter]; break;
        }
        text += " {" + f3(d.position) + ", " + f3(value) + "}";
        if (i + 1 < designs.size()) text += ",";
    }
    text += " };\n";
    return text;
}

std::string oruArrayCode(const std::vector<oruArrayDesign>& designs)
{
    std::string text;
    if (designs.empty()) return text;
    // The first design's types decide which tables and calls are printed for the whole set; later
    // designs contribute only numbers, so all should share the same types. The empty check above
    // must stay ahead of front().
    const int t1 = designs.front().type[0], t2 = designs.front().type[1], t3 = designs.front().type[2];
    if (t1 > 0) {
        text += oruFormatDesignArray(designs, "freq1", 0, 0);
        // Codes 1 and 2 take no gain, so their db table is left out.
        if (t1 > 2) text += oruFormatDesignArray(designs, "db1", 1, 0);
        text += oruFormatDesignArray(designs, "tg1", 2, 0);
        text += "\n";
        text += arraySetupLine(1, t1);
        text += "FILTERNAME1.setGainDB(getInterArrayValue(tg1, fNormalizedPotValue));\n\n";
    }
    if (t2 > 0) {
        text += oruFormatDesignArray(designs, "freq2", 0, 1);
        if (t2 > 2) text += oruFormatDesignArray(designs, "db2", 1, 1);
        // Only codes 5 and 6 read a Q, so q2 is printed for them alone.
        if (t2 > 4) text += oruFormatDesignArray(designs, "q2", 3, 1);
        text += "\n";
        text += arraySetupLine(2, t2);
    }
    if (t3 > 0) {
        text += oruFormatDesignArray(designs, "freq3", 0, 2);
        if (t3 > 2) text += oruFormatDesignArray(designs, "db3", 1, 2);
        text += "\n";
        text += arraySetupLine(3, t3);
    }
    return text;
}
