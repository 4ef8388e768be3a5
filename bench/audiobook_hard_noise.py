#!/usr/bin/python3
"""The audio-book profile on hard noise: the norms, and no harm to intelligibility.

    /usr/bin/python3 bench/audiobook_hard_noise.py [BUILD_DIR] [DESIGN_DIR]

Builds short chapters of narration with pauses (espeak-ng, 22.05 kHz, sentences
padded to four seconds) under seeded noise: pink noise rising 24 dB over the
file, 50 Hz hum with harmonics at 10 dB SNR, fan rumble at 5 dB, six-talker
babble at 6 dB, tape hiss at 25 dB, and pink noise jumping 18 dB between two
sessions. Each goes through the batch tool with the audio-book profile (MP3 at
192 kbit/s). Per case it prints the SI-SDR gain over the noisy input, STOI
before and after, the noise in pauses relative to the input (speech_metrics.py
in DESIGN_DIR, default ../shared/design beside the checkout), and the three
norms beside their limits: RMS -23..-18 dBFS, sample peak <= -3 dBFS, true peak
<= -3.0 dBTP after MP3, noise floor (quietest half second) <= -60 dBFS.

Targets for doing no harm, on the babble and hiss cases: STOI of the output not
below the input's by more than 0.005, and SI-SDR not more than 0.5 dB below the
input's. The SI-SDR of a chain that lowers pauses by 40 dB is not the quantity
it improves, so on the other cases it is printed for information only.
"""
import json
import os
import subprocess
import sys
import tempfile

import numpy as np
import soundfile as sf
from scipy import signal as sps

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, '..', 'build'))
DESIGN = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, '..', '..', 'shared', 'design'))
sys.path.insert(0, DESIGN)
import speech_metrics  # noqa: E402

RATE = 22050
NARRATION = [
    'The old house stood at the end of the road, quiet and grey.',
    'Nobody had opened its door for many years.',
    'In the morning the fog rolled slowly over the fields.',
    'She read the letter twice before she put it away.',
    'The train was late again, and the platform was cold.',
]
BABBLE = [
    ('en-us+m3', 'We walked along the river until the light began to fade and the birds went quiet in the tall trees.'),
    ('en+f2', 'Could you tell me where the station is, because I think I have lost my way in this part of town.'),
    ('en-gb+m1', 'The meeting went on for hours and nobody could agree about the budget for next year at all.'),
    ('en+f4', 'My grandmother kept a garden full of roses and beans and the biggest pumpkins in the village.'),
    ('en-gb-scotland', 'If the weather holds we should reach the top of the hill before noon and have lunch up there.'),
    ('en-029+f3', 'He said the shop would open at nine but the door was still locked when we arrived this morning.'),
]
# name, noise, sentences, SNR where the noise is loudest (dB), input RMS (dBFS), do-no-harm case
CASES = [
    ('rising', 'rising', 5, 6.0, -24.0, False),
    ('hum', 'hum', 3, 10.0, -22.0, False),
    ('fan', 'fan', 3, 5.0, -26.0, False),
    ('babble', 'babble', 3, 6.0, -20.0, True),
    ('hiss', 'hiss', 3, 25.0, -21.0, True),
    ('jump', 'jump', 4, 10.0, -23.0, False),
]


def spoken(work, voice, words, name):
    path = os.path.join(work, name + '.wav')
    subprocess.run(['espeak-ng', '-v', voice, '-s', '165', '-w', path, words], check=True,
                   stdout=subprocess.DEVNULL)
    x, sr = sf.read(path, dtype='float64')
    assert sr == RATE, sr
    return x


def narration(work, sentences):
    parts = []
    for i in range(sentences):
        s = spoken(work, 'en-us', NARRATION[i % 5], f'sentence{i}')
        parts.append(np.pad(s, (0, 4 * RATE - len(s))))
    return np.concatenate(parts)


def noise(kind, work, n, rng):
    t = np.arange(n) / RATE
    if kind == 'babble':
        out = np.zeros(n)
        for v, (voice, text) in enumerate(BABBLE):
            s = spoken(work, voice, text + ' ' + BABBLE[(v + 1) % 6][1], f'talker{v}')
            out += np.take(s, (np.arange(n) + v * len(s) // 6) % len(s))
        return out
    w = rng.standard_normal(n)
    if kind == 'hum':
        return sum(np.sin(2 * np.pi * 50 * h * t + h) / (h if h % 2 else 3 * h) for h in range(1, 8)) + 0.01 * w
    if kind == 'fan':
        low = sps.lfilter([2 * np.pi * 200 / RATE], [1, -(1 - 2 * np.pi * 200 / RATE)], w)
        return 6 * low + 0.3 * np.sin(2 * np.pi * 95 * t)
    if kind == 'hiss':
        return sps.lfilter([1, -0.7], [1], w)
    # pink (Paul Kellet's economy filter)
    b = [sps.lfilter([g], [1, -p], w) for p, g in ((0.99765, 0.0990460), (0.96300, 0.2965164), (0.57, 1.0526913))]
    return b[0] + b[1] + b[2] + 0.1848 * w


def shape_db(kind, n):
    share = np.arange(n) / n
    if kind == 'rising':
        return -24.0 * (1 - share)
    if kind == 'jump':
        return np.where(share < 0.5, -18.0, 0.0)
    return np.zeros(n)


def speech_level(x):
    L = RATE // 50
    e = np.mean(x[:len(x) // L * L].reshape(-1, L) ** 2, axis=1)
    return np.sqrt(np.mean(e[e > e.max() * 1e-4]))


def chapter(work, case, rng):
    name, kind, sentences, snr, level, _ = case
    clean = narration(work, sentences)
    n = noise(kind, work, len(clean), rng)
    n *= speech_level(clean) / 10 ** (snr / 20) / np.sqrt(np.mean(n ** 2))
    noisy = clean + n * 10 ** (shape_db(kind, len(clean)) / 20)
    g = 10 ** (level / 20) / np.sqrt(np.mean(noisy ** 2))
    return clean * g, np.clip(noisy * g, -0.99, 0.99)


def norms(path):
    """RMS, sample peak, true peak (4x oversampled) and the quietest half second of a decoded file."""
    y, sr = sf.read(path, dtype='float64', always_2d=True)
    y = y[:, 0]
    rms = 10 * np.log10(np.mean(y ** 2))
    peak = 20 * np.log10(np.max(np.abs(y)))
    tp = 20 * np.log10(np.max(np.abs(sps.resample_poly(y, 4, 1))))
    win, step = int(0.5 * sr), int(0.1 * sr)
    c = np.concatenate([[0], np.cumsum(y ** 2)])
    sums = [c[i + win] - c[i] for i in range(0, len(y) - win + 1, step)]
    floor = 10 * np.log10(max(min(sums) / win, 1e-30))
    return rms, peak, tp, floor


def main():
    tool = os.path.join(BUILD, 'zvukovid-batch')
    rng = np.random.default_rng(33)
    rows = []
    with tempfile.TemporaryDirectory(prefix='zvukovid_hard_noise_') as work:
        book = os.path.join(work, 'book')
        os.makedirs(book)
        pairs = {}
        for case in CASES:
            clean, noisy = chapter(work, case, rng)
            path = os.path.join(book, case[0] + '.wav')
            sf.write(path, noisy, RATE, subtype='PCM_16')
            pairs[case[0]] = clean, sf.read(path, dtype='float64')[0]
        cfg = os.path.join(work, 'config.json')
        with open(cfg, 'w') as f:
            json.dump({'enable_beeps': False}, f)
        out = os.path.join(work, 'out')
        r = subprocess.run([tool, '--config', cfg, '--profile', 'Audio-knjiga', '-j', '2', '-o', out, book],
                           capture_output=True, text=True)
        if r.returncode != 0:
            sys.exit(f'{tool} failed ({r.returncode}):\n{r.stdout}\n{r.stderr}')
        log = r.stdout + r.stderr
        for case in CASES:
            name = case[0]
            mp3 = os.path.join(out, 'book', name + '.mp3')
            decoded = os.path.join(work, name + '_out.wav')
            subprocess.run(['ffmpeg', '-v', 'error', '-y', '-i', mp3, '-ar', str(RATE), '-c:a', 'pcm_f32le',
                            decoded], check=True)
            clean, noisy = pairs[name]
            y, _ = speech_metrics.load(decoded)
            base = speech_metrics.evaluate_arrays(clean, noisy, noisy, RATE)
            res = speech_metrics.evaluate_arrays(clean, noisy, y, RATE, base)
            rows.append((case, base, res, norms(mp3)))

    print('Audio-book profile on hard noise (MP3 192 kbit/s out, 22.05 kHz mono chapters in)')
    print(f'{"case":8s} {"dSI-SDR":>8s} {"STOI in":>8s} {"STOI out":>9s} {"pauses":>7s}'
          f' {"RMS":>7s} {"peak":>7s} {"TP":>7s} {"floor":>7s}  norms')
    print(f'{"target":8s} {">=-0.5*":>8s} {"":>8s} {">=in-.005*":>9s} {"":>7s}'
          f' {"-23..-18":>7s} {"<=-3.0":>7s} {"<=-3.0":>7s} {"<=-60":>7s}')
    all_met = True
    for (name, _, _, _, _, harmless), base, res, (rms, peak, tp, floor) in rows:
        within = -23 <= rms <= -18 and peak <= -3.0 and tp <= -3.0 and floor <= -60
        no_harm = res['dsisdr'] >= -0.5 and res['stoi'] >= base['stoi'] - 0.005
        ok = within and (no_harm or not harmless)
        all_met &= ok
        verdict = 'within' if within else 'MISSED'
        if harmless:
            verdict += ', no harm' if no_harm else ', HARM'
        print(f'{name:8s} {res["dsisdr"]:+8.2f} {base["stoi"]:8.3f} {res["stoi"]:9.3f} {res["pause_db"]:+7.1f}'
              f' {rms:7.2f} {peak:7.2f} {tp:7.2f} {floor:7.2f}  {verdict}')
    print('* do-no-harm targets on babble and hiss; pauses = noise in pauses against the input (dB)')
    notes = [line for line in log.splitlines() if 'govor' in line or 'pauz' in line]
    for line in notes:
        print('log: ' + line.strip())
    print(f'All targets: {"met" if all_met else "MISSED"}')


if __name__ == '__main__':
    main()
