#!/usr/bin/python3
"""Sizes, times and quality of `copy --optimize` and `animate` beside gifsicle and ImageMagick.

    bench/gif_maker_compare.py [--picconv build/src/cli/picconv] [--runs 5] [--part optimize|animate|both]

optimize: every animated GIF (more than one frame) of tests/corpus/gif, written
again by `picconv copy --optimize` and by `gifsicle -O3`: bytes of each, and the
median wall time of the whole command, run interleaved (one run of each tool,
then the next round). Prints a Markdown table and the totals.

animate: a sequence of a moving object over a real photo of tests/corpus/jpeg,
made here with Pillow (a shaded ball crossing a 320 x 240 cut of the photo, 24
PNG frames), turned into one GIF by `picconv animate` and by ImageMagick's
`convert FRAMES -layers Optimize`, whose output `gifsicle -O3` then shrinks.
The quality is the mean CIEDE2000 difference of each shown frame (coalesced by
ImageMagick) from its source frame. Prints a Markdown table.
"""

import argparse
import glob
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
from quantizer_compare import ciede2000, srgb_to_lab  # noqa: E402

PHOTO = "tests/corpus/jpeg/pillow/junk_jpeg_header.jpg"
CONVERT = "convert-im6.q16" if subprocess.run(["which", "convert-im6.q16"], capture_output=True).returncode == 0 else "convert"


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def frame_count(path):
    out = subprocess.run(["gifsicle", "--info", path], capture_output=True, text=True).stdout
    first = out.splitlines()[0] if out else ""
    words = first.split()
    return int(words[-2]) if len(words) >= 2 and words[-1].startswith("image") else 0


def optimize_part(picconv, runs, work):
    files = sorted(p for p in glob.glob(os.path.join(ROOT, "tests/corpus/gif/**/*.gif"), recursive=True)
                   if frame_count(p) > 1)
    print("| file | frames | input bytes | picconv --optimize | gifsicle -O3 | picconv ms | gifsicle ms |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    totals = [0, 0, 0]
    times = [[], []]
    no_larger = 0
    for path in files:
        ours, theirs = os.path.join(work, "ours.gif"), os.path.join(work, "theirs.gif")
        spent = [[], []]
        for _ in range(runs):
            for target in (ours, theirs):
                if os.path.exists(target):
                    os.remove(target)
            spent[0].append(timed([picconv, "copy", "--optimize", path, ours]))
            spent[1].append(timed(["gifsicle", "-O3", path, "-o", theirs]))
        sizes = [os.path.getsize(path), os.path.getsize(ours), os.path.getsize(theirs)]
        medians = [statistics.median(s) * 1000 for s in spent]
        for i in range(3):
            totals[i] += sizes[i]
        times[0].append(medians[0])
        times[1].append(medians[1])
        no_larger += sizes[1] <= sizes[2]
        print(f"| {os.path.relpath(path, os.path.join(ROOT, 'tests/corpus'))} | {frame_count(path)} | {sizes[0]} "
              f"| {sizes[1]} | {sizes[2]} | {medians[0]:.1f} | {medians[1]:.1f} |")
    print(f"| **total** ({len(files)} files) | | {totals[0]} | {totals[1]} | {totals[2]} "
          f"| {sum(times[0]):.1f} | {sum(times[1]):.1f} |")
    print(f"\npicconv no larger than gifsicle -O3 on {no_larger} of {len(files)} files.")


def make_sequence(folder, count=24):
    photo = Image.open(os.path.join(ROOT, PHOTO)).convert("RGB")
    backdrop = photo.crop((200, 200, 840, 680)).resize((320, 240), Image.LANCZOS)
    ball = Image.new("RGBA", (48, 48), (0, 0, 0, 0))
    draw = ImageDraw.Draw(ball)
    for r in range(24, 0, -1):  # shaded: darker at the rim
        shade = int(120 + 135 * (1 - r / 24))
        draw.ellipse((24 - r - (24 - r) // 3, 24 - r - (24 - r) // 3, 24 + r - (24 - r) // 3,
                      24 + r - (24 - r) // 3), fill=(shade, shade // 3, 40, 255))
    paths = []
    for i in range(count):
        frame = backdrop.copy()
        x = 10 + i * (320 - 68) // (count - 1)
        y = 150 - int(110 * np.sin(np.pi * i / (count - 1)))
        frame.paste(ball, (x, y), ball)
        path = os.path.join(folder, f"frame-{i:02d}.png")
        frame.save(path)
        paths.append(path)
    return paths


def shown_frames(gif, folder, tag):
    pattern = os.path.join(folder, f"{tag}-%02d.png")
    subprocess.run([CONVERT, gif, "-coalesce", pattern], check=True)
    return [np.asarray(Image.open(p).convert("RGB"))
            for p in sorted(glob.glob(os.path.join(folder, f"{tag}-*.png")))]


def animate_part(picconv, runs, work):
    frames = make_sequence(work)
    sources = [srgb_to_lab(np.asarray(Image.open(p).convert("RGB"))) for p in frames]
    im = os.path.join(work, "im.gif")
    im_o3 = os.path.join(work, "im-O3.gif")
    variants = {
        "picconv animate (best, no dither)": ["--dither", "none"],
        "picconv animate (best, floyd-steinberg)": ["--dither", "floyd-steinberg"],
    }
    results = {}
    spent = {name: [] for name in list(variants) + ["convert -layers Optimize", "gifsicle -O3 of that"]}
    for _ in range(runs):
        for name, extra in variants.items():
            out = os.path.join(work, name.split("(")[1].split(",")[1].strip(" )") + ".gif")
            if os.path.exists(out):
                os.remove(out)
            spent[name].append(timed([picconv, "animate", "--delay", "8"] + extra + ["-o", out] + frames))
            results[name] = out
        spent["convert -layers Optimize"].append(
            timed([CONVERT, "-delay", "8"] + frames + ["-layers", "Optimize", im]))
        spent["gifsicle -O3 of that"].append(timed(["gifsicle", "-O3", im, "-o", im_o3]))
    results["convert -layers Optimize"] = im
    results["gifsicle -O3 of that"] = im_o3
    print(f"{len(frames)} frames of 320 x 240 ({PHOTO}, a ball moving over it)\n")
    print("| maker | bytes | mean ΔE2000 | worst frame ΔE2000 | frames within 10% of ImageMagick's | ms |")
    print("|---|---:|---:|---:|---:|---:|")
    errors = {}
    for name, gif in results.items():
        shown = shown_frames(gif, work, f"shown{abs(hash(name))}")
        errors[name] = [float(np.mean(ciede2000(srgb_to_lab(s), src))) for s, src in zip(shown, sources)]
    reference = errors["convert -layers Optimize"]
    for name, gif in results.items():
        within = sum(e <= 1.1 * r for e, r in zip(errors[name], reference))
        print(f"| {name} | {os.path.getsize(gif)} | {statistics.mean(errors[name]):.3f} | {max(errors[name]):.3f} "
              f"| {within} of {len(reference)} | {statistics.median(spent[name]) * 1000:.0f} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--picconv", default=os.path.join(ROOT, "build/src/cli/picconv"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--part", choices=["optimize", "animate", "both"], default="both")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        if args.part in ("optimize", "both"):
            optimize_part(os.path.abspath(args.picconv), args.runs, work)
            print()
        if args.part in ("animate", "both"):
            animate_part(os.path.abspath(args.picconv), args.runs, work)


if __name__ == "__main__":
    main()
