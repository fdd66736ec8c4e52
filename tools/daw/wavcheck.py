#!/usr/bin/env python3
"""Signals and comparisons for the Ardour export checks (plain Python 3, no extra modules).

  wavcheck.py sine FILE HZ            overwrite a float WAV's samples with a sine (-6 dBFS), in place
  wavcheck.py same EXPORT_A EXPORT_B  two exports must be identical, sample for sample
  wavcheck.py judge SOURCE EXPORT START KIND
      judges an export of the session range from sample START on. The lag is found where the
      export's dry stretches equal the source sample for sample (export sample i = source sample
      START + i + lag; a render delivered 16 samples early has lag 16), then:
      KIND plain (no plug-in): the left channel equals the source from the end of Ardour's own
      start ramp on;
      KIND off (In/Out off): the left channel equals the source from its first sample;
      KIND on (In/Out on, switched off by automation halfway): the render's last quarter equals the
      source (the plug-in passes it dry again), and its first half, the circuit's sound, has no
      sample-to-sample step near the start that stands out from the rest (a gap in the input shows
      as a click).
      Exit status 0: as it should be, at lag 0. 3: as it should be, but at another lag (the render
      as a whole is shifted: the host's delivery, judged by the caller). 1: it is not.
  wavcheck.py compare SOURCE EXPORT START IN_OUT
      the figures alone: IN_OUT 0 the leading zeros and the samples that differ from the source,
      IN_OUT 1 the largest step near the start and afterwards.
"""

import math
import struct
import sys


def read_float_wav(path):
    """Returns (rate, channels, samples as list of floats interleaved, data offset)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit(f"{path}: not a WAV file")
    pos, fmt, rate, channels = 12, None, 0, 0
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = pos + 8
        if tag == b"fmt ":
            fmt, channels, rate = struct.unpack("<HHI", data[body:body + 8])
            bits = struct.unpack("<H", data[body + 14:body + 16])[0]
            if bits != 32 or fmt not in (3, 0xFFFE):
                raise SystemExit(f"{path}: not 32-bit float")
        elif tag == b"data":
            count = size // 4
            return rate, channels, list(struct.unpack(f"<{count}f", data[body:body + count * 4])), body
        pos = body + size + (size & 1)
    raise SystemExit(f"{path}: no data chunk")


def write_sine(path, hz):
    rate, channels, samples, offset = read_float_wav(path)
    frames = len(samples) // channels
    out = []
    for i in range(frames):
        v = 0.5 * math.sin(2.0 * math.pi * hz * i / rate)
        out.extend([v] * channels)
    packed = struct.pack(f"<{len(out)}f", *out)
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(packed)


def channel(samples, channels, index):
    return samples[index::channels]


def compare(source_path, export_path, start, in_out):
    _, src_ch, src, _ = read_float_wav(source_path)
    rate, exp_ch, exp, _ = read_float_wav(export_path)
    src = channel(src, src_ch, 0)
    out = channel(exp, exp_ch, 0)
    n = min(len(out), len(src) - start)
    ref = [struct.unpack("<f", struct.pack("<f", v))[0] for v in src[start:start + n]]
    if in_out == 0:
        diff = [i for i in range(n) if out[i] != ref[i]]
        silent = next((i for i in range(n) if out[i] != 0.0), n)
        print(f"{export_path}: {rate} Hz, {n} samples; leading zeros {silent}; "
              f"samples differing from the source: {len(diff)}"
              + (f" (first {diff[0]}, last {diff[-1]}; equal from {diff[-1] + 1} on)" if diff else ""))
        return 0 if not diff else 1
    # With the effect in there is nothing to compare bit for bit; a gap in the input shows as a
    # sample-to-sample step that stands out from those of the rest of the render.
    steps = [abs(out[i + 1] - out[i]) for i in range(n - 1)]
    later = max(steps[6000:]) if n > 6200 else max(steps)
    first = max(steps[:6000])
    worst = max(range(min(6000, n - 1)), key=lambda i: steps[i])
    print(f"{export_path}: {rate} Hz, {n} samples; largest step in the first 6000 samples {first:.5f} "
          f"(at {worst}), afterwards {later:.5f}")
    return 0


# Ardour fades a render in over its first few thousand samples when nothing in the session has
# latency to pre-roll; a plain export is compared after this many samples.
RAMP_END = 8192
# The lags searched. A host shift seen so far is 16 samples; the session's 100 Hz sine repeats every
# 441 samples at 44.1 kHz (480, 960 at 48 and 96 kHz), so a lag is told apart within half of that.
MAX_LAG = 200
# A dry stretch this long, equal sample for sample, fixes the lag.
STRETCH = 2048


def find_lag(out, src, start, first):
    """The lag at which out[first:first + STRETCH] equals the source exactly, or None."""
    for lag in sorted(range(-MAX_LAG, MAX_LAG + 1), key=abs):
        lo = start + first + lag
        if lo < 0 or lo + STRETCH > len(src) or first + STRETCH > len(out):
            continue
        if all(out[first + k] == src[lo + k] for k in range(STRETCH)):
            return lag
    return None


def exact_from(out, src, start, lag):
    """The first sample from which the export equals the source at `lag` to its end (or to the end
    of the source), and the number of samples compared."""
    n = min(len(out), len(src) - start - lag)
    first = n
    for i in range(n - 1, -1, -1):
        j = start + i + lag
        if j < 0 or out[i] != src[j]:
            break
        first = i
    return first, n


def judge(source_path, export_path, start, kind):
    _, src_ch, src, _ = read_float_wav(source_path)
    rate, exp_ch, exp, _ = read_float_wav(export_path)
    src = [struct.unpack("<f", struct.pack("<f", v))[0] for v in channel(src, src_ch, 0)]
    out = channel(exp, exp_ch, 0)
    n = len(out)
    if n < 4 * RAMP_END:
        print(f"{export_path}: {rate} Hz, {n} samples: too short to judge: FAIL")
        return 1
    # Where a dry stretch is sure to be: after Ardour's ramp, or the render's end with In/Out off.
    probe = n - 2 * STRETCH if kind == "on" else max(RAMP_END, 3 * STRETCH)
    lag = find_lag(out, src, start, probe)
    if lag is None:
        print(f"{export_path}: {rate} Hz; no dry stretch equals the source at a lag within {MAX_LAG} "
              f"samples: FAIL")
        return 1
    begin, compared = exact_from(out, src, start, lag)
    text = f"{export_path}: {rate} Hz, {n} samples; lag {lag}; equal to the source from sample {begin}"
    if kind == "plain":
        # Before the session range's first sample a shifted render holds what came before it.
        ok = begin <= max(RAMP_END, -lag)
        text += f" (Ardour's start ramp: {next((i for i in range(n) if out[i] != 0.0), n)} leading zeros)"
    elif kind == "off":
        ok = begin <= max(0, -lag)
    else:
        # The circuit's half (up to well before In/Out goes off): its largest step near the start
        # against the largest after. The dry end must begin after that half: a render that never
        # had the circuit in is no render with In/Out on.
        lo = max(0, -lag)
        half = n // 2 - 2 * STRETCH
        steps = [abs(out[i + 1] - out[i]) for i in range(lo, half)]
        first = max(steps[:6000])
        later = max(steps[6000:])
        worst = lo + max(range(min(6000, len(steps))), key=lambda i: steps[i])
        text += (f" (dry again); with In/Out on the largest step in the first 6000 samples {first:.5f} "
                 f"(at {worst}), afterwards {later:.5f}")
        ok = n // 4 < begin <= n - n // 4 and compared >= n - 1 and first <= 1.5 * later
    if not ok:
        print(text + ": FAIL")
        return 1
    if lag != 0:
        print(text + ": shifted as a whole")
        return 3
    print(text + ": ok")
    return 0


def same(path_a, path_b):
    rate, _, a, _ = read_float_wav(path_a)
    _, _, b, _ = read_float_wav(path_b)
    n = min(len(a), len(b))
    diff = [i for i in range(n) if a[i] != b[i]]
    print(f"{path_b}: {rate} Hz; against {path_a}: {n} values, {len(diff)} differ"
          + (f" (first at value {diff[0]})" if diff else "") + ("" if len(a) == len(b) else "; lengths differ"))
    return 0 if not diff and len(a) == len(b) else 1


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "same":
        return same(sys.argv[2], sys.argv[3])
    if len(sys.argv) >= 4 and sys.argv[1] == "sine":
        write_sine(sys.argv[2], float(sys.argv[3]))
        return 0
    if len(sys.argv) == 6 and sys.argv[1] == "judge" and sys.argv[5] in ("plain", "off", "on"):
        return judge(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5])
    if len(sys.argv) == 6 and sys.argv[1] == "compare":
        return compare(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
