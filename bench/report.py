#!/usr/bin/env python3
"""Markdown report of one bench_codec run.

    report.py RESULTS.json PAIRED.json [--plot scaling.png]

RESULTS.json is Google Benchmark's output with aggregates (the per-benchmark
medians); PAIRED.json is bench_codec --paired_out (the ratios, each the
median of per-pair ratios of interleaved batches). Prints the medians per
benchmark and scene (time, allocations, heap peak and page faults per call),
the ratios with their bars, the per-object scaling series and what one call
costs at the largest scene; draws the series with gnuplot when asked.
"""
import argparse
import json
import shutil
import subprocess
import sys
import tempfile

SCENES = ["tiny", "typical", "large"]
BENCHMARKS = [
    "Encode", "EncodeCapacity", "FrameSize", "Decode", "DecodeBounded", "Bound",
    "PackFloor", "UnpackFloor", "CppEncode", "CppDecode", "Memcpy",
]
# (numerator, denominator, bar or None); bars hold for the typical and large scenes.
RATIOS = [
    ("Encode", "PackFloor", 0.25),
    ("Decode", "UnpackFloor", 1.15),
    ("DecodeBounded", "UnpackFloor", 0.35),
    ("DecodeBounded", "CppDecode", 0.90),
    ("Encode", "CppEncode", None),
    ("Decode", "CppDecode", None),
    ("Bound", "Encode", 0.10),
    ("FrameSize", "Encode", 0.60),
    ("EncodeCapacity", "Encode", None),
]
BARRED_SCENES = ["typical", "large"]
# Benchmarks that must allocate nothing, in every scene.
NO_ALLOCATION = ["Encode", "EncodeCapacity", "FrameSize", "Bound"]
# The cost per object stays flat: the ratios at the largest scenes, with
# their bars (None: shown, not barred).
SCALING_SCENES = ["objects:10000", "objects:100000"]
SCALING_RATIOS = [
    ("Encode", "PackFloor", {"objects:10000": 0.25, "objects:100000": 0.30}),
    ("DecodeBounded", "UnpackFloor", None),
]
SCALING_BENCHMARKS = ["Encode", "PackFloor", "Decode", "DecodeBounded"]
TO_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def load(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    medians = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median":
            b["ns"] = b["real_time"] * TO_NS[b.get("time_unit", "ns")]
            medians[b["run_name"]] = b
    return data["context"], medians


def load_paired(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    return {(r["num"], r["den"], r["scene"]): r for r in data["ratios"]}


def fmt_ratio(r):
    return f"{r:.3f}" if r < 0.1 else f"{r:.2f}"


def fmt_ns(ns):
    return f"{ns:,.0f}" if ns >= 100 else f"{ns:.1f}"


def fmt_allocs(a):
    return f"{a:.0f}" if abs(a - round(a)) < 0.005 else f"{a:.2f}"


def fmt_bytes(b):
    return f"{b:,.0f}"


def verdict_text(met):
    return "not run" if met is None else ("yes" if met else "**no**")


def machine_line(ctx, medians):
    caches = ", ".join(
        f"L{c['level']} {c['type'].lower()} {c['size'] // 1024} KiB" for c in ctx.get("caches", [])
    )
    reps = sorted({b.get("repetitions", 0) for b in medians.values()})
    load = ", ".join(f"{x:.2f}" for x in ctx.get("load_avg", []))
    return (
        f"{ctx.get('num_cpus', '?')} CPUs at {ctx.get('mhz_per_cpu', '?')} MHz ({caches}); "
        f"load average {load}; medians of {'/'.join(map(str, reps))} repetitions"
    )


def per_frame_table(medians, out, benchmarks=BENCHMARKS, scenes=SCENES):
    out.append(
        "| benchmark | scene | ns/frame (median) | MB/s | allocs/frame | heap peak (bytes) "
        "| page faults/frame | frame bytes |"
    )
    out.append("|---|---|---:|---:|---:|---:|---:|---:|")
    for name in benchmarks:
        for scene in scenes:
            b = medians.get(f"BM_{name}/{scene}")
            if b is None:
                continue
            mbs = b.get("bytes_per_second", 0.0) / 1e6
            out.append(
                f"| {name} | {scene} | {fmt_ns(b['ns'])} | {mbs:,.0f} | "
                f"{fmt_allocs(b.get('allocs', 0.0))} | {fmt_bytes(b.get('heap_peak', 0.0))} | "
                f"{fmt_allocs(b.get('faults', 0.0))} | {b.get('frame_bytes', 0):.0f} |"
            )


def ratio_row(paired, num, den, scenes, bars, bar_text, out, verdicts):
    """One row of paired ratios num/den, a cell per scene; bars maps the barred
    scenes to their bars (None: shown, not barred)."""
    cells = []
    met = True
    for scene in scenes:
        p = paired.get((num, den, scene))
        cells.append("–" if p is None else fmt_ratio(p["median"]))
        bar = None if bars is None else bars.get(scene)
        if bar is not None and met is not None:
            met = None if p is None else (met and p["median"] <= bar)
    verdict = "" if bars is None else verdict_text(met)
    out.append(f"| {num}/{den} | " + " | ".join(cells) + f" | {bar_text} | {verdict} |")
    if bars is not None:
        verdicts.append(met)


def ratio_table(medians, paired, out):
    verdicts = []
    out.append("| ratio (paired) | " + " | ".join(SCENES) + " | bar (typical, large) | met |")
    out.append("|---|" + "---:|" * len(SCENES) + "---|---|")
    for num, den, bar in RATIOS:
        bars = None if bar is None else dict.fromkeys(BARRED_SCENES, bar)
        bar_text = "" if bar is None else f"≤ {bar:.2f}"
        ratio_row(paired, num, den, SCENES, bars, bar_text, out, verdicts)
    # Allocation bars: these allocate nothing at any scene (the scaling
    # series' encodes included).
    for name in NO_ALLOCATION:
        runs = [medians.get(f"BM_{name}/{s}") for s in SCENES]
        if name == "Encode":
            runs += [b for k, b in medians.items() if k.startswith("BM_Encode/objects:")]
        met = None if any(b is None for b in runs) else all(b.get("allocs", 1) == 0 for b in runs)
        out.append(
            f"| {name} allocs/frame | "
            + " | ".join(fmt_allocs(b["allocs"]) if b else "–" for b in runs[: len(SCENES)])
            + f" | 0 (every scene) | {verdict_text(met)} |"
        )
        verdicts.append(met)

    out.append("")
    out.append(
        "| ratio (paired) | "
        + " | ".join(f"{int(s.split(':')[1]):,} objects" for s in SCALING_SCENES)
        + " | bar | met |"
    )
    out.append("|---|" + "---:|" * len(SCALING_SCENES) + "---|---|")
    for num, den, bars in SCALING_RATIOS:
        bar_text = "" if bars is None else ", ".join(f"≤ {bars[s]:.2f}" for s in SCALING_SCENES)
        ratio_row(paired, num, den, SCALING_SCENES, bars, bar_text, out, verdicts)
    return verdicts


def scaling_rows(medians):
    """(objects, ns/object of each of SCALING_BENCHMARKS or None), by objects."""
    rows = []
    for key in medians:
        if key.startswith("BM_Encode/objects:"):
            n = int(key.split(":")[1])
            per = [medians.get(f"BM_{name}/objects:{n}") for name in SCALING_BENCHMARKS]
            rows.append((n, [None if b is None else b["ns"] / n for b in per]))
    return sorted(rows)


def scaling_table(rows, out):
    out.append(
        "| objects | encode ns/object | pack floor ns/object | decode ns/object "
        "| bounded decode ns/object |"
    )
    out.append("|---:|---:|---:|---:|---:|")
    for n, per in rows:
        out.append(f"| {n:,} | " + " | ".join("–" if v is None else f"{v:,.0f}" for v in per) + " |")


def plot(rows, path):
    if not rows:
        return "no scaling series in this run: no plot"
    gnuplot = shutil.which("gnuplot")
    if gnuplot is None:
        return "gnuplot not found (Debian's gnuplot-nox): no plot"
    with tempfile.NamedTemporaryFile("w", suffix=".dat", delete=False) as dat:
        for n, per in rows:
            dat.write(f"{n} " + " ".join("NaN" if v is None else f"{v}" for v in per) + "\n")
    script = f"""
set terminal pngcairo size 800,480 font ",11"
set output "{path}"
set title "Cost per object, scenes of typical objects (one event per ten objects)"
set logscale xy
set format x "%.0s%c"
set rmargin 4
set xlabel "objects per scene"
set ylabel "ns per object (median, log scale)"
set key top left
set grid
plot "{dat.name}" using 1:2 with linespoints title "encode", \\
     "{dat.name}" using 1:3 with linespoints title "pack floor", \\
     "{dat.name}" using 1:4 with linespoints title "decode", \\
     "{dat.name}" using 1:5 with linespoints title "bounded decode"
"""
    subprocess.run([gnuplot], input=script, text=True, check=True)
    return f"plot written to {path}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("results")
    ap.add_argument("paired")
    ap.add_argument("--plot")
    args = ap.parse_args()
    ctx, medians = load(args.results)
    paired = load_paired(args.paired)
    out = []
    out.append(f"Machine: {machine_line(ctx, medians)}.")
    out.append("")
    per_frame_table(medians, out)
    out.append("")
    verdicts = ratio_table(medians, paired, out)
    out.append("")
    rows = scaling_rows(medians)
    if rows:
        scaling_table(rows, out)
        out.append("")
        largest = f"objects:{rows[-1][0]}"
        per_frame_table(medians, out, SCALING_BENCHMARKS, [largest])
        out.append("")
    print("\n".join(out))
    if args.plot:
        print(plot(rows, args.plot), file=sys.stderr)
    missed = sum(1 for v in verdicts if v is False)
    print(f"bars: {sum(1 for v in verdicts if v)} met, {missed} missed", file=sys.stderr)


if __name__ == "__main__":
    main()
