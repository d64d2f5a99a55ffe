#!/usr/bin/env python3
"""Markdown report of one bench_codec run.

    report.py RESULTS.json PAIRED.json [--plot scaling.png]

RESULTS.json is Google Benchmark's output with aggregates (the per-benchmark
medians); PAIRED.json is bench_codec --paired_out (the ratios, each the
median of per-pair ratios of interleaved batches). Prints the medians per
benchmark and scene, the ratios with their bars and the per-object scaling
series; draws the series with gnuplot when asked.
"""
import argparse
import json
import shutil
import subprocess
import sys
import tempfile

SCENES = ["tiny", "typical", "large"]
BENCHMARKS = [
    "Encode", "Decode", "DecodeBounded", "Bound", "PackFloor", "UnpackFloor", "CppEncode", "CppDecode", "Memcpy",
]
# (numerator, denominator, bar or None); bars hold for the typical and large scenes.
RATIOS = [
    ("Encode", "PackFloor", 1.20),
    ("Decode", "UnpackFloor", 1.15),
    ("DecodeBounded", "UnpackFloor", 0.85),
    ("Encode", "CppEncode", None),
    ("Decode", "CppDecode", None),
    ("Bound", "Encode", 0.02),
]
BARRED_SCENES = ["typical", "large"]
# Cost per object stays flat: the bar of Encode/PackFloor at the largest scene.
SCALING_BAR = ("Encode", "PackFloor", "objects:10000", 1.40)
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


def per_frame_table(medians, out):
    out.append("| benchmark | scene | ns/frame (median) | MB/s | allocs/frame | frame bytes |")
    out.append("|---|---|---:|---:|---:|---:|")
    for name in BENCHMARKS:
        for scene in SCENES:
            b = medians.get(f"BM_{name}/{scene}")
            if b is None:
                continue
            mbs = b.get("bytes_per_second", 0.0) / 1e6
            out.append(
                f"| {name} | {scene} | {fmt_ns(b['ns'])} | {mbs:,.0f} | "
                f"{fmt_allocs(b.get('allocs', 0.0))} | {b.get('frame_bytes', 0):.0f} |"
            )


def ratio_table(medians, paired, out):
    verdicts = []
    out.append("| ratio (paired) | " + " | ".join(SCENES) + " | bar (typical, large) | met |")
    out.append("|---|" + "---:|" * len(SCENES) + "---|---|")
    for num, den, bar in RATIOS:
        cells = []
        met = True
        for scene in SCENES:
            p = paired.get((num, den, scene))
            if p is None:
                cells.append("–")
                if bar is not None and scene in BARRED_SCENES:
                    met = None
                continue
            r = p["median"]
            cells.append(fmt_ratio(r))
            if bar is not None and scene in BARRED_SCENES and met is not None and r > bar:
                met = False
        verdict = "" if bar is None else ("not run" if met is None else ("yes" if met else "**no**"))
        bar_text = "" if bar is None else f"≤ {bar:.2f}"
        out.append(f"| {num}/{den} | " + " | ".join(cells) + f" | {bar_text} | {verdict} |")
        if bar is not None:
            verdicts.append(met)
    # Allocation bars: the bound allocates nothing, an encode exactly what its design allows.
    bound = [medians.get(f"BM_Bound/{s}") for s in SCENES]
    bound_ok = all(b is not None and b.get("allocs", 1) == 0 for b in bound)
    out.append(
        "| Bound allocs/frame | "
        + " | ".join(fmt_allocs(b["allocs"]) if b else "–" for b in bound)
        + f" | 0 | {'yes' if bound_ok else '**no**'} |"
    )
    enc = [medians.get(f"BM_Encode/{s}") for s in SCENES]
    enc_ok = all(e is not None and abs(e.get("allocs", -1) - e.get("allocs_design", -2)) < 1e-9 for e in enc)
    out.append(
        "| Encode allocs/frame (design) | "
        + " | ".join(f"{fmt_allocs(e['allocs'])} ({fmt_allocs(e['allocs_design'])})" if e else "–" for e in enc)
        + f" | = design | {'yes' if enc_ok else '**no**'} |"
    )
    verdicts += [bound_ok, enc_ok]

    num, den, scene, bar = SCALING_BAR
    p = paired.get((num, den, scene))
    met = None if p is None else p["median"] <= bar
    out.append("")
    out.append(f"| ratio (paired) | {scene.split(':')[1]} objects | bar | met |")
    out.append("|---|---:|---|---|")
    out.append(
        f"| {num}/{den} | {'–' if p is None else fmt_ratio(p['median'])} | ≤ {bar:.2f} | "
        f"{'not run' if met is None else ('yes' if met else '**no**')} |"
    )
    verdicts.append(met)
    return verdicts


def scaling_rows(medians):
    rows = []
    for key, b in medians.items():
        if key.startswith("BM_Encode/objects:"):
            n = int(key.split(":")[1])
            d = medians.get(f"BM_Decode/objects:{n}")
            p = medians.get(f"BM_PackFloor/objects:{n}")
            rows.append((n, b["ns"] / n, d["ns"] / n if d else None, p["ns"] / n if p else None))
    return sorted(rows)


def scaling_table(rows, out):
    out.append("| objects | encode ns/object | pack floor ns/object | decode ns/object |")
    out.append("|---:|---:|---:|---:|")
    for n, e, d, p in rows:
        cell = lambda v: "–" if v is None else f"{v:,.0f}"
        out.append(f"| {n:,} | {e:,.0f} | {cell(p)} | {cell(d)} |")


def plot(rows, path):
    if not rows:
        return "no scaling series in this run: no plot"
    gnuplot = shutil.which("gnuplot")
    if gnuplot is None:
        return "gnuplot not found (Debian's gnuplot-nox): no plot"
    with tempfile.NamedTemporaryFile("w", suffix=".dat", delete=False) as dat:
        for n, e, d, p in rows:
            dat.write(f"{n} {e} {d if d is not None else 'NaN'} {p if p is not None else 'NaN'}\n")
    script = f"""
set terminal pngcairo size 800,480 font ",11"
set output "{path}"
set title "Cost per object, scenes of typical objects (one event per ten objects)"
set logscale x
set xlabel "objects per scene"
set ylabel "ns per object (median)"
set yrange [0:*]
set key top left
set grid
plot "{dat.name}" using 1:2 with linespoints title "encode", \\
     "{dat.name}" using 1:4 with linespoints title "pack floor", \\
     "{dat.name}" using 1:3 with linespoints title "decode"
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
    print("\n".join(out))
    if args.plot:
        print(plot(rows, args.plot), file=sys.stderr)
    missed = sum(1 for v in verdicts if v is False)
    print(f"bars: {sum(1 for v in verdicts if v)} met, {missed} missed", file=sys.stderr)


if __name__ == "__main__":
    main()
