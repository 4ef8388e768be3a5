#!/usr/bin/python3
"""How much cleaner the "adaptive" noise reduction makes speech, after the whole chain.

    /usr/bin/python3 bench/denoise_quality.py [BUILD_DIR] [DESIGN_DIR]

Builds the three development pairs of the design note (make_pairs.py: pink noise
at 16 kHz, white noise at 8 kHz, mains hum at 48 kHz), runs each noisy file
through the batch tool as WAV with noise reduction forced on, and prints SI-SDR
gain over the noisy input, STOI and the residual noise in pauses
(speech_metrics.py) beside the targets: at least +4 dB mean SI-SDR gain, no pair
more than 0.5 dB below its input, STOI not below the input's. For comparison it
runs the chain without noise reduction and with the spectral gating and Wiener
modes, and the float64 reference enhancer alone. Then the enhancer's own speed on
ten minutes of mono 44.1 kHz, on one processor (bench_adaptive_speed).

DESIGN_DIR holds make_pairs.py, speech_metrics.py and adaptive_denoise_ref.py
(default: ../shared/design beside the checkout); the pairs' recordings come from
its ../fixtures.
"""
import json
import os
import subprocess
import sys
import tempfile

import numpy as np
import soundfile as sf

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, '..', 'build'))
DESIGN = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, '..', '..', 'shared', 'design'))
sys.path.insert(0, DESIGN)
import speech_metrics  # noqa: E402
import adaptive_denoise_ref  # noqa: E402

PAIRS = ['pink16', 'white8', 'hum48']
STRENGTH = 100
# Published figures on these three pairs (after the whole chain, means).
PEERS = [('spectral gating (issue)', 2.5), ('Wiener default (issue)', 1.1), ('speexdsp preprocessor', 3.4),
         ('RNNoise', 2.2), ('design prototype', 4.9)]


def run_chain(tool, noisy, work, name, mode):
    """The batch tool on one file, WAV out; `mode` None leaves noise reduction off."""
    out = os.path.join(work, 'out_' + name)
    cfg = {'output_folder': out, 'output_format': 'wav', 'enable_beeps': False,
           'enable_denoise': mode is not None, 'denoise_mode': mode or 'wiener',
           'denoise_strength': STRENGTH,
           # noise reduction runs whatever the measured SNR (the slider's top)
           'analysis_snr_thresh_db': 60}
    cfg_path = os.path.join(work, 'config_' + name + '.json')
    with open(cfg_path, 'w') as f:
        json.dump(cfg, f)
    r = subprocess.run([tool, '--config', cfg_path, '--format', 'wav', '-j', '1', '-o', out, noisy],
                       capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit(f'{tool} failed ({r.returncode}):\n{r.stdout}\n{r.stderr}')
    found = [os.path.join(d, f) for d, _, fs in os.walk(out) for f in fs if f.endswith('.wav')]
    if len(found) != 1:
        sys.exit(f'expected one output WAV in {out}, found {found}\n{r.stdout}')
    return found[0]


def main():
    tool = os.path.join(BUILD, 'zvukovid-batch')
    with tempfile.TemporaryDirectory(prefix='zvukovid_denoise_bench_') as work:
        subprocess.run([sys.executable, os.path.join(DESIGN, 'make_pairs.py'), work], check=True,
                       stdout=subprocess.DEVNULL)
        methods = [('chain, no noise reduction', None), ('chain + spectral', 'spectral'),
                   ('chain + wiener', 'wiener'), ('chain + adaptive', 'adaptive'), ('reference alone', 'ref')]
        rows = {m: [] for m, _ in methods}
        inputs = []
        for pair in PAIRS:
            clean, sr = speech_metrics.load(os.path.join(work, pair, 'clean.wav'))
            noisy_path = os.path.join(work, pair, 'noisy.wav')
            noisy, _ = speech_metrics.load(noisy_path)
            base = speech_metrics.evaluate_arrays(clean, noisy, noisy, sr)
            inputs.append(base)
            for label, mode in methods:
                if mode == 'ref':
                    x, rate = sf.read(noisy_path, always_2d=True, dtype='float64')
                    y = adaptive_denoise_ref.adaptive_denoise(x[:, 0], rate, STRENGTH)
                else:
                    y, _ = speech_metrics.load(run_chain(tool, noisy_path, work, f'{pair}_{mode}', mode))
                rows[label].append(speech_metrics.evaluate_arrays(clean, noisy, y, sr, base))

    print(f'Noise reduction quality, strength {STRENGTH}, pairs {", ".join(PAIRS)}')
    print(f'{"":28s} {"dSI-SDR per pair (dB)":>26s} {"mean":>7s} {"STOI in->out per pair":>32s} '
          f'{"pauses dB":>20s}')
    stoi_in = ' '.join(f'{b["stoi"]:.3f}' for b in inputs)
    print(f'{"noisy input":28s} {"":26s} {"":7s} {stoi_in:>32s}')
    for label, _ in methods:
        r = rows[label]
        gains = ' '.join('%+7.2f' % x['dsisdr'] for x in r)
        stoi = ' '.join('%.3f' % x['stoi'] for x in r)
        pauses = ' '.join('%+6.1f' % x['pause_db'] for x in r)
        mean = np.mean([x['dsisdr'] for x in r])
        print(f'{label:28s} {gains:>26s} {mean:+7.2f} {stoi:>32s} {pauses:>20s}')
    print('Published means on these pairs: ' + ', '.join(f'{n} {v:+.1f}' for n, v in PEERS) +
          '; reference alone +5.3 / +4.8 / +9.7 dB')

    r = rows['chain + adaptive']
    gains = [x['dsisdr'] for x in r]
    mean_ok = np.mean(gains) >= 4.0
    worst_ok = min(gains) >= -0.5
    stoi_ok = all(x['stoi'] >= b['stoi'] for x, b in zip(r, inputs))
    print(f'Target: mean SI-SDR gain >= +4.0 dB after the chain: {np.mean(gains):+.2f} dB '
          f'[{"met" if mean_ok else "MISSED"}]')
    print(f'Target: no pair below its input by more than 0.5 dB: worst {min(gains):+.2f} dB '
          f'[{"met" if worst_ok else "MISSED"}]')
    print(f'Target: STOI not below the input\'s on any pair: '
          f'{", ".join("%.3f->%.3f" % (b["stoi"], x["stoi"]) for x, b in zip(r, inputs))} '
          f'[{"met" if stoi_ok else "MISSED"}]')

    speed = os.path.join(BUILD, 'bench', 'bench_adaptive_speed')
    if not os.path.exists(speed):
        speed = os.path.join(BUILD, 'bench_adaptive_speed')
    if os.path.exists(speed):
        subprocess.run([speed], check=True)
    else:
        print('bench_adaptive_speed not built: speed not measured')


if __name__ == '__main__':
    main()
