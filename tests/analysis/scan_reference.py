#!/usr/bin/python3
"""Reference measurement of a 16-bit WAV file with numpy, for the analysis tests.

Usage: scan_reference.py FILE SEGMENTS SCAN_SECONDS
Prints the measurements as one JSON object, with the same member names as the
analysis cache. Written from the description of the steps, independently of
the C++ code: whole-file read, numpy's rfft, hanning, median and percentile.
"""
import json
import sys
import wave

import numpy as np


def read_wav(path):
    with wave.open(path, "rb") as w:
        assert w.getsampwidth() == 2, "16-bit WAV only"
        rate, channels, n = w.getframerate(), w.getnchannels(), w.getnframes()
        raw = np.frombuffer(w.readframes(n), dtype="<i2")
    return raw.reshape(-1, channels).astype(np.float32) / np.float32(32768.0), rate


def measure(x, rate):
    x = x.astype(np.float64)
    n = len(x)
    seg = {"rms": float(np.sqrt(np.mean(x ** 2))), "peak": float(np.max(np.abs(x)))}
    N = min(n, 4096)
    window = np.hanning(N) if N > 1 else np.ones(1)
    spectrum = np.abs(np.fft.rfft(x[:N] * window, n=N))
    k = np.arange(len(spectrum))
    freqs = k * rate / N
    total = spectrum.sum()
    seg["centroid"] = float((freqs * spectrum).sum() / (total if total != 0 else 1.0))
    power = spectrum ** 2
    low = power[k * rate <= 300 * N].sum()
    seg["low_freq_ratio"] = float(low / (power.sum() if power.sum() != 0 else 1.0))
    F = int(0.02 * rate)
    H = max(1, F // 2)
    if n >= F:
        energies = np.array([np.mean(x[j * H:j * H + F] ** 2) for j in range((n - F) // H + 1)])
    else:
        energies = np.array([np.mean(x ** 2)])
    floor = np.percentile(energies, 5)
    P = np.mean(x ** 2)
    seg["snr_db"] = float(10 * np.log10(P / max(floor, 1e-12))) if floor > 0 else 100.0
    seg["clip_ratio"] = float(np.sum(np.abs(x) >= 0.99) / max(1, n))
    return seg


def main():
    path, S, scan_seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    data, rate = read_wav(path)
    total = len(data)
    L = int(min(scan_seconds * rate, max(1024, total // max(1, S))))
    starts = [0] if S == 1 else [0 if total < L else (total - L) * i // (S - 1) for i in range(S)]
    segments, left, right = [], [], []
    for start in starts:
        block = data[start:start + L]
        if len(block) == 0:
            continue
        mono = block.mean(axis=1)
        seg = measure(mono, rate)
        seg["start_frame"] = start
        seg["frames"] = len(block)
        segments.append(seg)
        if data.shape[1] >= 2:
            left.append(np.sqrt(np.mean(block[:, 0].astype(np.float64) ** 2)))
            right.append(np.sqrt(np.mean(block[:, 1].astype(np.float64) ** 2)))
    out = {
        "rms": float(np.median([s["rms"] for s in segments])),
        "peak": float(max(s["peak"] for s in segments)),
        "centroid": float(np.median([s["centroid"] for s in segments])),
        "low_freq_ratio": float(np.median([s["low_freq_ratio"] for s in segments])),
        "snr_db": float(np.median([s["snr_db"] for s in segments])),
        "clip_ratio": float(max(s["clip_ratio"] for s in segments)),
        "sr": rate,
        "segments": segments,
    }
    if left:
        a, b = max(np.median(left), 1e-9), max(np.median(right), 1e-9)
        out["channel_diff_db"] = float(20 * np.log10(a / b))
    else:
        out["channel_diff_db"] = 0.0
    head = data[:min(int(rate * 5), total)].astype(np.float64)
    stereo_mono = False
    if data.shape[1] >= 2 and len(head):
        l, r = head[:, 0], head[:, 1]
        D, A = np.mean((l - r) ** 2), np.mean((l ** 2 + r ** 2) / 2)
        stereo_mono = bool(A > 1e-9 and D / A < 0.005)
    out["stereo_mono"] = stereo_mono
    print(json.dumps(out))


if __name__ == "__main__":
    main()
