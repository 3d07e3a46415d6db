#!/usr/bin/env python3
"""Reference outputs of every filter type, written from the filter formulas alone (Clean one-pole
and state-variable sections, Sallen-Key stages in zero-delay-feedback form at twice the rate), in
double precision, with nothing taken from the product's code.

    python3 tests/dsp/reference/filter_reference.py > tests/dsp/FilterReferenceTable.h

regenerates the table that tests/dsp/FilterReferenceTest.cpp compares the product's filters with.
Standard library only.
"""

import math
import struct

SAMPLE_RATE = 44100.0
NUM_SAMPLES = 64
# The output samples the table keeps, per channel.
PICKS = [0, 1, 2, 5, 11, 23, 40, 63]

CUTOFF_EXPONENT = 8.5 * math.log(2.0)  # fc = 50 * 2^(8.5 c)
CUTOFF_OMEGA = 50.0 * math.pi / SAMPLE_RATE  # w = pi fc / sr
CUTOFF_OMEGA_HALF = 25.0 * math.pi / SAMPLE_RATE  # g = pi fc / (2 sr)

TYPES = [
    "Off", "Clean6Lp", "Clean6Hp", "Clean12Lp", "Clean12Hp", "Clean12Bp", "Clean12Peak",
    "Clean12Notch", "Clean24Lp", "Clean24Hp", "Clean24Bp", "SallenKey12Lp", "SallenKey12Hp",
    "SallenKey12Bp", "SallenKey12Notch", "SallenKey24Lp", "SallenKey24Hp", "SallenKey24Bp",
    "SallenKey24Notch",
]


def as_float32(v):
    """The single-precision value the test hands the product for a parameter."""
    return struct.unpack("f", struct.pack("f", v))[0]


def input_left(i):
    return ((i * 37) % 17 - 8) / 16.0


def input_right(i):
    return ((i * 11 + 5) % 19 - 9) / 16.0


def moving_cutoff(i):
    return (24 + i) / 128.0


# ---- Clean types --------------------------------------------------------------------------------

def clean_omega(c):
    return CUTOFF_OMEGA * math.exp(min(max(c, 0.0), 1.0) * CUTOFF_EXPONENT)


def one_pole(x, cutoff, highpass):
    y, out = 0.0, []
    for i, v in enumerate(x):
        p = math.exp(-2.0 * clean_omega(cutoff[i]))
        y = y * p + v * (1.0 - p)
        out.append(v - y if highpass else y)
    return out


def state_variable(x, cutoff, resonance, response):
    """One two-pole section; resonance None: the fixed damping 1 of a second section."""
    low = high = band = 0.0
    out = []
    for i, v in enumerate(x):
        f = 2.0 * math.sin(clean_omega(cutoff[i]))
        if resonance is None:
            q = 1.0
        else:
            r = resonance[i]
            q = 0.01 if r > 0.99 else 1.0 - max(r, 0.0)
        if f >= 2.0 - q:
            f = 2.0 - q - 0.01
        low = low + f * band
        high = v - low - q * band
        band = band + f * high
        out.append({"lp": low, "hp": high, "bp": band, "peak": low - high, "notch": low + high}[response])
    return out


# ---- Sallen-Key types ---------------------------------------------------------------------------

def soft_saturation(s2, amount):
    u = abs((s2 + 0.08) * amount)
    if u >= 3.0:
        return 0.9892117240840131 / u
    return 1.0 / (0.37011709966 * u * u + 1.1605589854) + 0.1071000671


def hard_saturation(s2):
    v = s2 + 0.08
    if abs(v) < 0.8:
        return 1.0
    return abs((1.0 - 0.04 / (abs(v) - 0.6)) / v)


class Stage:
    def __init__(self):
        self.s1 = 0.0
        self.s2 = 0.0

    def sub_step(self, x, gain, sat, k):
        g, d, big_g, a, c1, c2, c3 = k
        fb = gain * sat(self.s2)
        y = ((self.s2 + big_g * self.s1) * d + c1 * x) / (1.0 + a * fb)
        v = (self.s1 + (c2 * x - fb * y) * g) * d
        self.s1 = 2.0 * v - self.s1
        self.s2 = 2.0 * (y - c3 * x) - self.s2
        return y

    def run(self, x, gain, sat, k):
        # Twice the sample rate: two sub-steps on the held input.
        self.sub_step(x, gain, sat, k)
        return self.sub_step(x, gain, sat, k)


def sallen_key(x, cutoff, resonance, response, two_stages, hard, distortion):
    drive = 1.0  # Drive 0.5: (2 * 0.5)^4
    amount = max(0.01, 2.0 * distortion * 1.2)
    if hard:
        sat = hard_saturation
    else:
        sat = lambda s2: soft_saturation(s2, amount)
    first, second = Stage(), Stage()
    out = []
    for i, v in enumerate(x):
        r = resonance[i]
        if response == "notch":
            k1 = 2.0 * min(max(r, 0.0), 1.0) ** 2
            k2 = k1
        else:
            k1 = 2.069 * min(max(r, 0.0), 1.0) ** 0.2
            k2 = 2.069 * min(max(0.1 * r, 0.0), 1.0) ** 0.2
        g = CUTOFF_OMEGA_HALF * math.exp(cutoff[i] * CUTOFF_EXPONENT)
        d = 1.0 / (1.0 + g)
        big_g = g * d
        a = big_g * big_g - big_g
        c1, c2, c3 = {
            "lp": (big_g * big_g, 1.0, 0.0),
            "hp": ((1.0 - big_g) ** 2, 1.0, 1.0),
            "bp": (big_g - big_g * big_g, -1.0, 0.0),
            "notch": (2.0 * a + 1.0, 2.0, 1.0),
        }[response]
        k = (g, d, big_g, a, c1, c2, c3)
        y = first.run(v * drive, k1, sat, k)
        if two_stages:
            y = second.run(y, k2, sat, k)
        out.append(y / drive)
    return out


def run_type(name, x, cutoff, resonance, hard, distortion):
    response = {"Lp": "lp", "Hp": "hp", "Bp": "bp", "Peak": "peak", "Notch": "notch"}[
        next(s for s in ("Lp", "Hp", "Bp", "Peak", "Notch") if name.endswith(s))]
    if name.startswith("Clean6"):
        return one_pole(x, cutoff, response == "hp")
    if name.startswith("Clean12"):
        return state_variable(x, cutoff, resonance, response)
    if name.startswith("Clean24"):
        return state_variable(state_variable(x, cutoff, resonance, response), cutoff, None, response)
    return sallen_key(x, cutoff, resonance, response, name.startswith("SallenKey24"), hard, distortion)


# ---- the table ----------------------------------------------------------------------------------

def cases():
    """(type, cutoff, resonance, hard, name): two resonances at a still cutoff, a moving cutoff,
    and for the Sallen-Key types the Hard resonance distortion."""
    for type_index, name in enumerate(TYPES):
        if name == "Off":
            continue
        yield type_index, name, 0.5, 0.3, False
        yield type_index, name, 0.5, 0.9, False
        yield type_index, name, None, 0.6, False
        if name.startswith("SallenKey"):
            yield type_index, name, 0.5, 0.9, True


def float_literal(v):
    text = repr(float(v))
    if "e" not in text and "." not in text:
        text += ".0"
    return text


def main():
    left = [input_left(i) for i in range(NUM_SAMPLES)]
    right = [input_right(i) for i in range(NUM_SAMPLES)]
    distortion = 0.5
    rows = []
    for type_index, name, cutoff_value, resonance_value, hard in cases():
        if cutoff_value is None:
            cutoff = [moving_cutoff(i) for i in range(NUM_SAMPLES)]
        else:
            cutoff = [as_float32(cutoff_value)] * NUM_SAMPLES
        resonance = [as_float32(resonance_value)] * NUM_SAMPLES
        out_left = run_type(name, left, cutoff, resonance, hard, as_float32(distortion))
        out_right = run_type(name, right, cutoff, resonance, hard, as_float32(distortion))
        picked = [out_left[i] for i in PICKS] + [out_right[i] for i in PICKS]
        rows.append((type_index, name, cutoff_value, resonance_value, hard, picked))

    print("// Generated by tests/dsp/reference/filter_reference.py from the filter formulas alone; do not edit.")
    print("// Regenerate: python3 tests/dsp/reference/filter_reference.py > tests/dsp/FilterReferenceTable.h")
    print("#pragma once")
    print()
    print("// clang-format off")
    print("namespace tw::test::filter_reference")
    print("{")
    print()
    print(f"constexpr double kSampleRate = {float_literal(SAMPLE_RATE)};")
    print(f"constexpr int kNumSamples = {NUM_SAMPLES};")
    print(f"constexpr float kResonanceDistortion = {float_literal(distortion)}f;")
    print(f"constexpr float kDrive = 0.5f;")
    print("// Input samples: left ((37 i) mod 17 - 8) / 16, right ((11 i + 5) mod 19 - 9) / 16.")
    print("// A moving cutoff is (24 + i) / 128 at sample i.")
    print(f"constexpr int kPicks[{len(PICKS)}] = {{{', '.join(str(p) for p in PICKS)}}};")
    print()
    print("struct Case")
    print("{")
    print("    int type;          // the FilterType step")
    print("    const char* name;")
    print("    float cutoff;      // < 0: the moving cutoff")
    print("    float resonance;")
    print("    bool hard;         // the Hard resonance distortion (else Soft)")
    print(f"    double expected[{2 * len(PICKS)}]; // left at kPicks, then right")
    print("};")
    print()
    print("constexpr Case kCases[] = {")
    for type_index, name, cutoff_value, resonance_value, hard, picked in rows:
        cutoff_text = "-1.0f" if cutoff_value is None else float_literal(cutoff_value) + "f"
        values = ", ".join(float_literal(v) for v in picked)
        print(f"    {{{type_index}, \"{name}\", {cutoff_text}, {float_literal(resonance_value)}f, "
              f"{'true' if hard else 'false'},")
        print(f"     {{{values}}}}},")
    print("};")
    print()
    print("} // namespace tw::test::filter_reference")
    print("// clang-format on")


if __name__ == "__main__":
    main()
