#!/usr/bin/env python3
"""Writes tonestackReference.h: the designed sections of every tone-stack type for a set of knob
positions, and one impulse response per recipe family, computed here from the circuit recipes
alone (component values, knob laws and tables), independently of the C++ code.

Run from this folder: python3 make_tonestack_reference.py > tonestackReference.h
"""
import math

RATE = 44100.0
TWO_PI = 6.283185      # tone-stack corner formulas
TWO_PI_FILTER = 6.283  # the generic filter's frequency warping
DB = 8.656             # dB <-> gain: gain = exp(dB / 8.656)


def gain_db(db):
    return math.exp(db / DB)


def par(a, b):
    """Resistors in parallel; 1 ohm when either is not above 0."""
    return 1.0 / (1.0 / a + 1.0 / b) if a > 0 and b > 0 else 1.0


def log6(x):
    return 1 - math.log(1 + 5 * (1 - x)) / math.log(6)


def log1001(x):
    return 1 - math.log(1 + 1000 * (1 - x)) / math.log(1001)


def exp_law(x, k):
    c = min(max(x, 0.0), 1.0)
    return k ** (2 * (1 - c))


def interp(points, x):
    """Linear interpolation along (x, y) points whose x ascends or descends."""
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    if xs[0] > xs[-1]:
        xs, ys = xs[::-1], ys[::-1]
    if x <= xs[0]:
        return ys[0]
    if x >= xs[-1]:
        return ys[-1]
    for i in range(1, len(xs)):
        if x <= xs[i]:
            s = (x - xs[i - 1]) / (xs[i] - xs[i - 1])
            return ys[i - 1] + s * (ys[i] - ys[i - 1])
    return ys[-1]


class Design:
    def __init__(self):
        self.sections = []   # (r1, c1, r2, c2, gain)
        self.parallel = True
        self.band = [0.0] * 5
        self.level_db = 0.0

    def add(self, r1, c1, r2, c2, g):
        self.sections.append([r1, c1, r2, c2, g])

    def from_freq(self, fh, fl, w):
        self.add(1, 1 / (TWO_PI * fh) if fh >= 1 else 0, 1, 1 / (TWO_PI * fl) if fl >= 1 else 0, w)


def treble_leg(d, ct, cbm, rs, b, m, t):
    d.add(220e3, ct, 0, 0, t)
    d.add(25e3 - 25e3 * m + 1e6 * log1001(b), cbm, rs, cbm, 1)
    d.add(rs, cbm, 0, 0, 25e3 * m / (25e3 + rs))
    d.level_db = -5


def pots250(d, ct, rs, mid_weight, level, b, m, t):
    d.add(250e3, ct, 0, 0, log6(t))
    d.add(250e3 * log1001(b), 100e-9, rs, 47e-9, 1)
    d.add(rs, 47e-9, 0, 0, mid_weight)
    d.level_db = level


def fox(d, b, t):
    B = 1e6 * log6(b)
    T = 1e6 * log6(t)
    H = par(1e6 - B, 10e3)
    d.add((1e6 - T) + par(T, 600e3), 47e-12, 0, 0, log6(t) * 100 / 156)
    d.add(156e3, 44e-9, 0, 0, 600e3 / (T + 600e3) * 10 / 166)
    rl = 1 / (1 / (1e6 - H) + 1 / 156e3 + 1 / 600e3) if 1e6 - H > 0 else 1
    d.add(H + 156e3, 22e-9, rl, 22e-9, 600e3 / (T + 600e3 + H) * B / (B + 156e3))


SHERFF_BASS = [(0, -31.2), (0.1, -26.2), (0.2, -22.4), (0.5, -17.4), (0.7, -14), (1, -11.5)]
SHERFF_MIDLOW = [(0, 1600), (0.1, 1500), (0.2, 1400), (0.3, 1300), (0.4, 1200), (0.7, 1100), (1, 980)]
SHERFF_MIDHIGH = [(0, 380), (0.1, 340), (0.2, 330), (0.3, 320), (0.4, 300), (0.7, 270), (1, 260)]
SHERFF_MIDLEVEL = [(0, -50), (0.1, -35.7), (0.2, -25.2), (0.3, -23.6), (0.4, -21.6), (0.7, -19.3), (1, -13.8)]


def sherff(d, b, m, t):
    bb, mm = log6(b), log6(m)
    d.from_freq(0, 350, gain_db(interp(SHERFF_BASS, bb)))
    d.from_freq(interp(SHERFF_MIDHIGH, mm), 0.2 * interp(SHERFF_MIDLOW, mm), gain_db(interp(SHERFF_MIDLEVEL, mm) + 12))
    d.from_freq(5000, 0, gain_db(-50 + 30 * t))
    d.from_freq(2300, 2300, gain_db(-30))
    d.level_db = 6


def passive(d, rs, rt, rb, rm, ct, cb, cm, rl, hb, hm, ht):
    u = (rl - 500e3) * 4 / 350e3 if rl <= 500e3 else 0
    U = gain_db(u)
    d.add(par(rl, rt), ct, 0, 0, ht)
    d.add(rb * hb, cb, rs, cm, gain_db(-3 * ht) * hb * U)
    d.add(rs, cm, 0, 0, U * rm * hm / (rm * hm + rs))


def band_mid(d, b, m, t):
    rs, rt, rb, rm, ct, cb, cm = 68e3, 250e3, 250e3, 50e3, 270e-12, 100e-9, 47e-9
    hb, hm, ht = exp_law(b, 0.1), m, t
    M = rm * hm / 2
    d.add(rt, ct, 0, 0, ht)
    d.add(rb * hb, cb, rs, cm / 2, gain_db(-3 * ht) * hb)
    d.add(rs, cm / 2, M, 15e-9, M / (rs + M))
    d.level_db = -2.9


CRUNCH = {
    'F0': [(250, 20000), (200, 11000), (150, 8300), (100, 7350), (50, 7000)],
    'G0': [(250, 10), (200, -0.5), (150, -6.1), (100, -10.6), (50, -16), (25, -20.5), (5, -28)],
    'F1': [(250, 17500), (200, 7000), (150, 5000), (100, 4300), (50, 3886), (25, 3750), (5, 3600)],
    'G1': [(250, 12.5), (200, 1.36), (150, -4.3), (100, -9), (50, -14.7), (25, -19.4), (5, -27)],
    'F2': [(250, 655), (200, 480), (150, 420), (100, 390), (50, 370)],
    'G2': [(250, 1.1), (200, -7.2), (150, -12), (100, -16), (50, -21), (25, -25), (5, -35)],
    'F3': [(250, 610), (200, 425), (150, 375), (100, 355), (50, 350)],
    'G3': [(250, -0.2), (200, -9), (150, -14), (100, -18), (50, -22), (25, -26), (5, -35)],
    'G4': [(250, 16), (200, 7), (150, 0.5), (100, -5.5), (50, -13), (25, -20), (5, -35)],
}
ULTRA = {
    'F0': [(250, 22000), (200, 11200), (150, 8200), (100, 7000), (50, 6500)],
    'G0': [(250, 11.9), (200, 2), (150, -3.6), (100, -8.5), (50, -15), (25, -20), (5, -28)],
    'F1': [(250, 19000), (200, 8000), (150, 5300), (100, 4300), (50, 3750), (25, 3600), (5, 3425)],
    'G1': [(250, 14), (200, 4.4), (150, -1.5), (100, -6.9), (50, -13.5), (25, -18.8), (5, -27)],
    'F2': [(250, 660), (200, 490), (150, 425), (100, 390), (50, 370), (25, 350)],
    'G2': [(250, 2), (200, -5), (150, -9.6), (100, -14), (50, -19.5), (25, -25), (5, -35)],
    'F3': [(250, 610), (200, 420), (150, 360), (100, 337)],
    'G3': [(250, 0.5), (200, -7.2), (150, -12), (100, -16), (50, -21), (25, -25), (5, -33)],
    'G4': [(250, 16), (200, 7), (150, 0.6), (100, -5.5), (50, -13.4), (25, -19), (5, -24)],
}


def band_split(d, tables, b, m, t):
    d.parallel = False
    pos = lambda x: 250 * (1 - 0.3 ** (2 * min(max(x, 0.0), 1.0)))
    pb, pm, pt = pos(b), pos(m), pos(t)
    at = [pt, pt, pm, pm, pb]
    for k in range(5):
        g = tables['G%d' % k]
        d.band[k] = gain_db(interp(g, at[k]) - interp(g, 250))
    for k in range(4):
        d.from_freq(interp(tables['F%d' % k], at[k]), -1, 1)


PASSIVE = {  # id: Rs, Rt, Rb, Rm, Ct, Cb, Cm, Rl (None: owner's load), laws (b, m, t), level
    4: (56e3, 220e3, 1e6, 22e3, 220e-12, 22e-9, 22e-9, 1e6, (0.3, 0, 0), -3),
    5: (47e3, 220e3, 1e6, 25e3, 500e-12, 20e-9, 20e-9, 1e6, (0.3, 0, 0), 0),
    11: (47e3, 250e3, 1e6, 25e3, 570e-12, 22e-9, 22e-9, 500e3, (0.3, 0, 0), -2.6),
    13: (47e3, 250e3, 1e6, 25e3, 470e-12, 22e-9, 22e-9, 1e6, (0.3, 0, 0), -5),
    14: (33e3, 250e3, 1e6, 25e3, 570e-12, 22e-9, 22e-9, 1e6, (0.3, 0, 0), -5),
    12: (68e3, 250e3, 1e6, 25e3, 270e-12, 22e-9, 22e-9, 500e3, (0.3, 0, 0), -2.6),
    17: (100e3, 250e3, 250e3, 10e3, 270e-12, 100e-9, 22e-9, 1.5e6, (0.3, 0.3, 0.2), -3.7),
    18: (100e3, 250e3, 1e6, 20e3, 270e-12, 100e-9, 33e-9, 750e3, (0.05, 0.3, 0.3), 0),
    19: (56e3, 250e3, 1e6, 25e3, 270e-12, 22e-9, 22e-9, None, (0.3, 0.3, 0.3), 0),
}


def design(type_id, knobs, load=0.0):
    b, m, t = (min(max(k / 10.0, 0.0), 1.0) for k in knobs)
    d = Design()
    if type_id == 9:
        d.add(1e6, 22e-9, 0, 0, 1)
    elif type_id in (0, 10, 6):
        ct, cbm, rs = {0: (470e-12, 22e-9, 33e3), 10: (250e-12, 22e-9, 33e3), 6: (680e-12, 20e-9, 47e3)}[type_id]
        treble_leg(d, ct, cbm, rs, b, m, t)
    elif type_id == 1:
        pots250(d, 250e-12, 100e3, 10e3 * m / (100e3 + 10e3 * m), -1, b, m, t)
    elif type_id == 7:
        pots250(d, 500e-12, 100e3, 8.2e3 / (100e3 + 8.2e3), -1, b, m, t)
    elif type_id == 3:
        pots250(d, 150e-12, 75e3, 30e3 * m / (75e3 + 30e3 * m), -2, b, m, t)
    elif type_id == 8:
        fox(d, b, t)
    elif type_id == 2:
        sherff(d, b, m, t)
    elif type_id in PASSIVE:
        rs, rt, rb, rm, ct, cb, cm, rl, laws, level = PASSIVE[type_id]
        if rl is None:
            rl = load if load > 0 else 500e3
        law = lambda x, k: exp_law(x, k) if k > 0 else x
        passive(d, rs, rt, rb, rm, ct, cb, cm, rl, law(b, laws[0]), law(m, laws[1]), law(t, laws[2]))
        d.level_db = level
    elif type_id == 22:
        band_mid(d, b, m, t)
    elif type_id == 16:
        band_split(d, CRUNCH, b, m, t)
    elif type_id in (15, 20):
        band_split(d, ULTRA, b, m, t)
    for s in d.sections:
        s[4] *= gain_db(d.level_db)
    return d


def corner(r, c):
    if c <= 0:
        return 0.0
    return min(1 / (max(r, 1e-12) * TWO_PI * max(c, 1e-12)), 0.49 * RATE)


def impulse(d, length):
    """Impulse response of the designed stack with the generic filter's first-order sections."""
    secs = []
    for r1, c1, r2, c2, g in d.sections:
        hp = lp = None
        if c1 > 0:
            p = math.exp(-corner(r1, c1) * TWO_PI_FILTER / RATE)
            b0 = g * (1 + p) / 2
            hp = [p, b0, -b0, 0.0, 0.0]
        if c2 > 0:
            p = math.exp(-corner(r2, c2) * TWO_PI_FILTER / RATE)
            b0 = (1 if hp else g) * (1 - p) / 1.12
            lp = [p, b0, 0.12 * b0, 0.0, 0.0]
        secs.append((hp, lp))

    def run(f, x):
        if f is None:
            return x
        y = f[1] * x + f[2] * f[3] + f[0] * f[4]
        f[3], f[4] = x, y
        return y

    out = []
    for i in range(length):
        x = 1.0 if i == 0 else 0.0
        if d.parallel:
            out.append(sum(run(hp, run(lp, x)) for hp, lp in secs))
        else:
            rest, total = x, 0.0
            for k, (hp, lp) in enumerate(secs):
                y = run(hp, run(lp, rest))
                total += d.band[k] * y
                rest -= y
            out.append(total + d.band[4] * rest)
    return out


IDS = [9, 0, 1, 7, 8, 5, 6, 4, 2, 3, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 22]
KNOBS = [(0, 0, 0), (5, 5, 5), (10, 10, 10), (2.5, 7, 3.5), (15, -5, 12)]
EXTRA = [(19, (5, 5, 5), 150e3), (19, (5, 5, 5), 750e3), (19, (0, 0, 0), 150e3),
         (21, (5, 5, 5), 0), (23, (5, 5, 5), 0), (-1, (5, 5, 5), 0)]
FAMILIES = [(9, 'no tone stack'), (0, '220 kOhm treble leg'), (1, '250 kOhm pots'), (8, 'Fox'),
            (2, 'frequency tables'), (18, 'passive stack'), (22, 'band-limited middle'),
            (20, 'band split')]
IMPULSE_KNOBS = (2.5, 7, 3.5)
IMPULSE_LENGTH = 48


def g(x):
    return '%.9g' % x


def main():
    print('// Generated by make_tonestack_reference.py from the circuit recipes; do not edit.')
    print('#pragma once')
    print('#include <cstdint>\n')
    print('namespace tonestackReference {\n')
    print('inline constexpr double kRate = %s;\n' % g(RATE))
    print('struct Section {\n    double r1, c1, r2, c2, gain, highPassHz, lowPassHz;  // 0 Hz: no such filter\n};')
    print('struct Case {\n    int32_t type;\n    float bass, mid, treble;\n    double load;\n'
          '    bool parallel;\n    int sectionCount;\n    Section sections[4];\n    double bandGain[5];\n};\n')
    print('inline constexpr Case kCases[] = {')
    cases = [(i, k, 0.0) for i in IDS for k in KNOBS] + EXTRA
    for type_id, knobs, load in cases:
        d = design(type_id, knobs, load)
        secs = ', '.join('{%s}' % ', '.join(g(v) for v in (s[0], s[1], s[2], s[3], s[4], corner(s[0], s[1]), corner(s[2], s[3])))
                         for s in d.sections) or '{}'
        print('    {%d, %s, %s, %s, %s, %s, %d, {%s}, {%s}},' % (
            type_id, g(knobs[0]), g(knobs[1]), g(knobs[2]), g(load),
            'true' if d.parallel else 'false', len(d.sections), secs, ', '.join(g(v) for v in d.band)))
    print('};\n')
    print('struct Impulse {\n    int32_t type;\n    const char* family;\n    double response[%d];\n};' % IMPULSE_LENGTH)
    print('inline constexpr float kImpulseKnobs[3] = {%s, %s, %s};' % tuple(g(k) for k in IMPULSE_KNOBS))
    print('inline constexpr Impulse kImpulses[] = {')
    for type_id, family in FAMILIES:
        h = impulse(design(type_id, IMPULSE_KNOBS), IMPULSE_LENGTH)
        print('    {%d, "%s", {%s}},' % (type_id, family, ', '.join(g(v) for v in h)))
    print('};\n')
    print('}  // namespace tonestackReference')


if __name__ == '__main__':
    main()
