#!/usr/bin/env python3
"""Signals and comparisons for the Ardour export checks (plain Python 3, no extra modules).

  wavcheck.py sine FILE HZ            overwrite a float WAV's samples with a sine (-6 dBFS), in place
  wavcheck.py same EXPORT_A EXPORT_B  two exports must be identical, sample for sample
  wavcheck.py compare SOURCE EXPORT START IN_OUT
      compares an export's left channel with the source from sample START on and reports:
      IN_OUT 0: the leading zeros and the samples that differ from the source;
      IN_OUT 1: the largest sample-to-sample step near the start and afterwards (a gap in the
      input shows as a click).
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
    if len(sys.argv) == 6 and sys.argv[1] == "compare":
        return compare(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
