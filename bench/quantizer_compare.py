#!/usr/bin/python3
"""Quality and time of `--reduction best` beside pngquant, ImageMagick and ffmpeg.

    bench/quantizer_compare.py [--picconv build/src/cli/picconv] [--runs 5] [PHOTO...]

Every tool gets the same pixels: each photo (by default the real photos of
tests/corpus/jpeg) is decoded once by Pillow and written as a 24-bit BMP and
a PNG; picconv reads the BMP (bmp2gif), the others the PNG. Each is asked for
256 colors, without dithering and with Floyd-Steinberg. The quality is the
mean CIEDE2000 difference of the reduced picture's pixels from the source's
(computed here with numpy, sRGB D65 to CIELAB); the times are the medians of
the wall time and of the CPU time (user + system, all threads) of whole
commands, run interleaved (one run of every tool, then the next round).
Prints Markdown tables, one row per photo and a mean row.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PHOTOS = [
    "tests/corpus/jpeg/pillow/junk_jpeg_header.jpg",
    "tests/corpus/jpeg/pillow/jpeg_ff00_header.jpg",
    "tests/corpus/jpeg/libjpeg-turbo/testorig.jpg",
    "tests/corpus/jpeg/pillow/hopper_orientation_6.jpg",
    "tests/corpus/jpeg/pillow/pil_sample_rgb.jpg",
    "tests/corpus/jpeg/wuffs/peacock.default.jpeg",
    "tests/corpus/jpeg/wuffs/hippopotamus.jpeg",
    "tests/corpus/jpeg/wuffs/mona-lisa.21x32.q90.jpeg",
]


def srgb_to_lab(rgb):
    c = rgb.astype(np.float64) / 255.0
    c = np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)
    m = np.array([[0.4124564, 0.3575761, 0.1804375],
                  [0.2126729, 0.7151522, 0.0721750],
                  [0.0193339, 0.1191920, 0.9503041]])
    xyz = c @ m.T / np.array([0.95047, 1.0, 1.08883])
    f = np.where(xyz > (6 / 29) ** 3, np.cbrt(xyz), xyz / (3 * (6 / 29) ** 2) + 4 / 29)
    return np.stack([116 * f[..., 1] - 16, 500 * (f[..., 0] - f[..., 1]), 200 * (f[..., 1] - f[..., 2])], -1)


def ciede2000(lab1, lab2):
    l1, a1, b1 = lab1[..., 0], lab1[..., 1], lab1[..., 2]
    l2, a2, b2 = lab2[..., 0], lab2[..., 1], lab2[..., 2]
    c1, c2 = np.hypot(a1, b1), np.hypot(a2, b2)
    cm = (c1 + c2) / 2
    g = 0.5 * (1 - np.sqrt(cm ** 7 / (cm ** 7 + 25.0 ** 7)))
    a1p, a2p = (1 + g) * a1, (1 + g) * a2
    c1p, c2p = np.hypot(a1p, b1), np.hypot(a2p, b2)
    h1p = np.degrees(np.arctan2(b1, a1p)) % 360
    h2p = np.degrees(np.arctan2(b2, a2p)) % 360
    dl = l2 - l1
    dc = c2p - c1p
    dh = h2p - h1p
    dh = np.where(dh > 180, dh - 360, np.where(dh < -180, dh + 360, dh))
    dh = np.where(c1p * c2p == 0, 0, dh)
    dhh = 2 * np.sqrt(c1p * c2p) * np.sin(np.radians(dh / 2))
    lm = (l1 + l2) / 2
    cmp_ = (c1p + c2p) / 2
    hs = h1p + h2p
    hm = np.where(np.abs(h1p - h2p) > 180, np.where(hs < 360, (hs + 360) / 2, (hs - 360) / 2), hs / 2)
    hm = np.where(c1p * c2p == 0, hs, hm)
    t = (1 - 0.17 * np.cos(np.radians(hm - 30)) + 0.24 * np.cos(np.radians(2 * hm))
         + 0.32 * np.cos(np.radians(3 * hm + 6)) - 0.20 * np.cos(np.radians(4 * hm - 63)))
    sl = 1 + 0.015 * (lm - 50) ** 2 / np.sqrt(20 + (lm - 50) ** 2)
    sc = 1 + 0.045 * cmp_
    sh = 1 + 0.015 * cmp_ * t
    rt = (-2 * np.sqrt(cmp_ ** 7 / (cmp_ ** 7 + 25.0 ** 7))
          * np.sin(np.radians(60 * np.exp(-(((hm - 275) / 25) ** 2)))))
    return np.sqrt((dl / sl) ** 2 + (dc / sc) ** 2 + (dhh / sh) ** 2 + rt * (dc / sc) * (dhh / sh))


def pixels(path):
    with Image.open(path) as picture:
        return np.asarray(picture.convert("RGB"))


def tools(picconv, work):
    """name -> (dither?, command builder(bmp, png, out) , output name)"""
    ffmpeg = ["ffmpeg", "-v", "error", "-y", "-i"]
    return [
        ("picconv best", False, lambda b, p, o: [picconv, "convert", "-d", "bmp2gif", "--reduction", "best",
                                                  "--dither", "none", "-o", o, b], ".gif"),
        ("pngquant", False, lambda b, p, o: ["pngquant", "256", "--nofs", "--force", "--output", o, p], ".png"),
        ("ImageMagick", False, lambda b, p, o: ["convert", p, "-dither", "None", "-colors", "256", o], ".png"),
        ("ffmpeg", False, lambda b, p, o: ffmpeg + [p, "-filter_complex",
                                                    "[0:v]split[a][b];[a]palettegen=max_colors=256[p];"
                                                    "[b][p]paletteuse=dither=none", o], ".gif"),
        ("picconv best", True, lambda b, p, o: [picconv, "convert", "-d", "bmp2gif", "--reduction", "best",
                                                 "--dither", "floyd-steinberg", "-o", o, b], ".gif"),
        ("pngquant", True, lambda b, p, o: ["pngquant", "256", "--force", "--output", o, p], ".png"),
        ("ImageMagick", True, lambda b, p, o: ["convert", p, "-dither", "FloydSteinberg", "-colors", "256", o],
         ".png"),
        ("ffmpeg", True, lambda b, p, o: ffmpeg + [p, "-filter_complex",
                                                   "[0:v]split[a][b];[a]palettegen=max_colors=256[p];"
                                                   "[b][p]paletteuse=dither=floyd_steinberg", o], ".gif"),
    ]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--picconv", default=os.path.join(ROOT, "build/src/cli/picconv"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("photos", nargs="*")
    args = parser.parse_args()
    photos = args.photos or [os.path.join(ROOT, p) for p in PHOTOS]
    work = tempfile.mkdtemp()
    try:
        run(args, photos, work)
    finally:
        shutil.rmtree(work)


def run(args, photos, work):
    entries = tools(os.path.abspath(args.picconv), work)
    columns = [f"{name} {'FS' if dither else 'plain'}" for name, dither, _, _ in entries]
    rows = []
    for number, photo in enumerate(photos):
        source = pixels(photo)
        bmp = os.path.join(work, f"{number}.bmp")
        png = os.path.join(work, f"{number}.png")
        Image.fromarray(source).save(bmp)
        Image.fromarray(source).save(png)
        reference = srgb_to_lab(source)
        times = [[] for _ in entries]
        quality = [0.0] * len(entries)
        for round_ in range(args.runs):
            for i, (name, dither, command, suffix) in enumerate(entries):
                folder = os.path.join(work, f"{number}-{i}")
                os.makedirs(folder, exist_ok=True)
                out = folder if name.startswith("picconv") else os.path.join(folder, "out" + suffix)
                if name.startswith("picconv"):
                    for old in os.listdir(folder):
                        os.remove(os.path.join(folder, old))
                start = time.perf_counter()
                child = subprocess.Popen(command(bmp, png, out), stdout=subprocess.DEVNULL)
                _, status, usage = os.wait4(child.pid, 0)
                wall = time.perf_counter() - start
                child.returncode = os.waitstatus_to_exitcode(status)
                if child.returncode != 0:
                    raise SystemExit(f"{name} failed on {photo}")
                times[i].append((wall, usage.ru_utime + usage.ru_stime))
                if round_ == 0:
                    result = os.path.join(folder, os.listdir(folder)[0])
                    quality[i] = float(np.mean(ciede2000(reference, srgb_to_lab(pixels(result)))))
        rows.append((os.path.basename(photo), f"{source.shape[1]}x{source.shape[0]}", quality,
                     [statistics.median(w for w, _ in t) * 1000 for t in times],
                     [statistics.median(c for _, c in t) * 1000 for t in times]))
    print("Mean CIEDE2000 difference from the source, 256 colors (lower is better)\n")
    print("| photo | size | " + " | ".join(columns) + " |")
    print("|---|---|" + "---|" * len(columns))
    for name, size, quality, _, _ in rows:
        print(f"| {name} | {size} | " + " | ".join(f"{q:.3f}" for q in quality) + " |")
    means = [statistics.mean(r[2][i] for r in rows) for i in range(len(entries))]
    print("| mean | | " + " | ".join(f"{q:.3f}" for q in means) + " |")
    print("\nMedian milliseconds per command, wall / CPU\n")
    print("| photo | " + " | ".join(columns) + " |")
    print("|---|" + "---|" * len(columns))
    for name, _, _, wall, cpu in rows:
        print(f"| {name} | " + " | ".join(f"{w:.0f} / {c:.0f}" for w, c in zip(wall, cpu)) + " |")
    total = [(sum(r[3][i] for r in rows), sum(r[4][i] for r in rows)) for i in range(len(entries))]
    print("| total | " + " | ".join(f"{w:.0f} / {c:.0f}" for w, c in total) + " |")
    better = [sum(r[2][i] <= r[2][i + 1] for r in rows) for i in (0, 4)]
    print(f"\npicconv best at most pngquant's difference: plain {better[0]}/{len(rows)}, "
          f"Floyd-Steinberg {better[1]}/{len(rows)}")


if __name__ == "__main__":
    sys.exit(main())
