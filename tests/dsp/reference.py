#!/usr/bin/python3
"""Independent numpy/scipy references for the dsp tests.

Usage: reference.py <requests.json>
The requests are a JSON list of {"cmd", "input", "params"}; each input is a
file of raw little-endian float32 samples (or null). The answers are printed as
one JSON list, in the order of the requests.
Written from the textbook definitions with whole-array numpy operations, so it
shares no structure with the streaming C++ code it checks.
"""
import json
import sys

import numpy as np
from scipy import signal


def load(path):
    return np.fromfile(path, dtype="<f4")


def butter_sos(sr, low, high, order):
    nyq = 0.5 * sr
    if low is not None and high is not None:
        return signal.butter(order, [low / nyq, high / nyq], btype="band", output="sos")
    if high is not None:
        return signal.butter(order, high / nyq, btype="low", output="sos")
    return signal.butter(order, low / nyq, btype="high", output="sos")


def opt(v):
    return None if v == "none" else float(v)


def compressor(x, t, r):
    x = x.astype(np.float64)
    n = len(x)
    y = x.copy()
    if n == 0:
        return y
    f = max(1024, min(n, 4096))
    h = f // 2
    for s in range(0, n, h):
        seg = x[s:s + f]
        rms = np.sqrt(np.mean(seg ** 2))
        if rms > t:
            y[s:s + f] = seg * (t + (rms - t) / r) / max(rms, 1e-12)
    return y


def limiter(x, t):
    x = x.astype(np.float64)
    if len(x) == 0:
        return x
    peak = np.max(np.abs(x))
    if peak <= t:
        return x
    return t * np.tanh(x / (peak + 1e-12))


def equalise(x, sr, channels, low, mid, high, ms_mid, ms_side):
    x = x.astype(np.float64).reshape(-1, channels)
    bands = [(butter_sos(sr, None, 200.0, 4), low), (butter_sos(sr, 200.0, 3000.0, 4), mid),
             (butter_sos(sr, 3000.0, None, 4), high)]
    out = np.zeros_like(x)
    for c in range(channels):
        ch = x[:, c]
        y = sum(g * signal.sosfiltfilt(sos, ch) for sos, g in bands)
        rms_in = np.sqrt(np.mean(ch ** 2))
        rms_out = np.sqrt(np.mean(y ** 2))
        if rms_out > 1e-9 and rms_in > 0:
            y = y * (rms_in / rms_out)
        y = np.clip(limiter(compressor(y, 0.9, 3.5), 0.98), -0.99, 0.99)
        out[:, c] = y
    if channels == 2 and (abs(ms_side - 1) > 0.001 or abs(ms_mid - 1) > 0.001):
        m = (out[:, 0] + out[:, 1]) * 0.5 * ms_mid
        s = (out[:, 0] - out[:, 1]) * 0.5 * ms_side
        out = np.clip(np.stack([m + s, m - s], axis=1), -0.99, 0.99)
    return out.ravel()


def hann(n):
    k = np.arange(n)
    return 0.5 - 0.5 * np.cos(2 * np.pi * k / (n - 1))


def frames_of(x, n_fft, hop):
    count = (len(x) - n_fft) // hop + 1 if len(x) >= n_fft else 0
    return np.array([x[i * hop:i * hop + n_fft] for i in range(count)]).reshape(count, n_fft)


def overlap_add(spec, mask, w, n_fft, hop, length):
    out = np.zeros(length)
    frames = np.fft.irfft(spec * mask, n=n_fft, axis=1) * w
    for i, fr in enumerate(frames):
        out[i * hop:i * hop + n_fft] += fr
    return out


def spectral_gate(x, s, n_fft=1024, hop=256):
    x = x.astype(np.float64)
    n = len(x)
    pad = (n_fft - n % hop) % hop
    xp = np.concatenate([x, np.zeros(pad)])
    w = hann(n_fft)
    fr = frames_of(xp, n_fft, hop)
    if len(fr) == 0:
        return x
    spec = np.fft.rfft(fr * w, axis=1)
    mag = np.abs(spec)
    m = max(1, min(8, len(fr) // 4))
    profile = np.median(mag[:m], axis=0)
    mask = (mag >= profile * (1 + 3 * (1 - s))).astype(np.float64)
    smooth = np.convolve(mask.ravel(), np.ones(3) / 3, mode="same").reshape(mask.shape)
    buf = overlap_add(spec, smooth, w, n_fft, hop, len(xp))[:n]
    return (1 - s) * x + s * buf


def median_denoise(x, s, n_fft=1024, hop=256):
    from scipy.ndimage import median_filter
    x = x.astype(np.float64)
    w = hann(n_fft)
    fr = frames_of(x, n_fft, hop)
    if len(fr) == 0:
        return x
    spec = np.fft.rfft(fr * w, axis=1)
    mag = np.abs(spec)
    med = median_filter(mag, size=(3, 1), mode="nearest")
    mask = (mag >= med * (1 + 0.5 * (1 - s))).astype(np.float64)
    buf = overlap_add(spec, mask, w, n_fft, hop, len(x))
    return (1 - s) * x + s * buf


def wiener(x, s, sr):
    x = x.astype(np.float64)
    k = max(3, sr // 800)
    n = len(x)
    if k % 2:
        lo, hi = (k - 1) // 2, (k - 1) // 2
    else:
        lo, hi = k // 2, k // 2 - 1
    xp = np.concatenate([np.zeros(lo), x, np.zeros(hi)])
    win = np.lib.stride_tricks.sliding_window_view(xp, k)[:n]
    mu = win.sum(axis=1) / k
    v = (win ** 2).sum(axis=1) / k - mu ** 2
    noise = v.mean()
    with np.errstate(divide="ignore", invalid="ignore"):
        filt = np.where(v <= noise, mu, mu + (1 - noise / v) * (x - mu))
    return (1 - s) * x + s * filt


def answer(cmd, x, a):
    if cmd == "butter":
        return butter_sos(float(a[0]), opt(a[1]), opt(a[2]), int(a[3])).tolist()
    if cmd == "sosfiltfilt":
        sos = butter_sos(float(a[0]), opt(a[1]), opt(a[2]), 4)
        y = signal.sosfiltfilt(sos, x.astype(np.float64))
    elif cmd == "compressor":
        y = compressor(x, float(a[0]), float(a[1]))
    elif cmd == "eq":
        y = equalise(x, int(a[0]), int(a[1]), *map(float, a[2:]))
    elif cmd == "final":
        y = np.clip(limiter(compressor(x, float(a[0]), float(a[1])), 0.95), -0.99, 0.99)
    elif cmd == "limiter":
        y = limiter(x, float(a[0]))
    elif cmd == "spectral":
        y = spectral_gate(x, float(a[0]))
    elif cmd == "median":
        y = median_denoise(x, float(a[0]))
    elif cmd == "wiener":
        y = wiener(x, float(a[0]), int(a[1]))
    elif cmd == "scipy_wiener":
        y = signal.wiener(x.astype(np.float64), int(a[0]))
    elif cmd == "adaptive":
        from adaptive_denoise_ref import adaptive_denoise
        y = adaptive_denoise(x.astype(np.float64), int(a[0]), float(a[1]))
    else:
        raise SystemExit("unknown command " + cmd)
    return np.asarray(y, dtype=np.float64).tolist()


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        requests = json.load(f)
    out = []
    for r in requests:
        x = load(r["input"]) if r.get("input") else None
        out.append(answer(r["cmd"], x, r["params"]))
    print(json.dumps(out))


if __name__ == "__main__":
    main()
