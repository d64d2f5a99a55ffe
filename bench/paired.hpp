// The paired harness: two operations in alternating batches on one core.
// Part of bench_codec (bench_codec.cpp is its one translation unit).
#ifndef SCENE_BENCH_PAIRED_HPP
#define SCENE_BENCH_PAIRED_HPP

#include "ops.hpp"

namespace scene_bench {

// ---------------------------------------------------------------------------
// Paired ratios. Google Benchmark runs each benchmark in its own block of
// time, so a neighbour's load that comes and goes lands on one side of a
// ratio. Here both sides of a ratio alternate in short batches (about a
// millisecond each, the order swapped every pair) on one pinned core, and
// the ratio reported is the median of the per-pair ratios.

using Clock = std::chrono::steady_clock;

template <typename Op> double batch_ns(Op &op, uint64_t n)
{
    const auto start = Clock::now();
    for (uint64_t i = 0; i < n; ++i) {
        op();
    }
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// Iterations that take about `target_ns`, at least one.
template <typename Op> uint64_t calibrate(Op &op, double target_ns)
{
    uint64_t n = 1;
    for (;;) {
        const double t = batch_ns(op, n);
        if (t >= target_ns / 4 || n >= (uint64_t{1} << 30)) {
            return std::max<uint64_t>(
                1, static_cast<uint64_t>(static_cast<double>(n) * target_ns / t));
        }
        n *= 4;
    }
}

struct PairedRatio {
    std::string num;
    std::string den;
    std::string scene;
    double median = 0;
    double q1 = 0;
    double q3 = 0;
    int pairs = 0;
};

inline double quantile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    const double at = q * static_cast<double>(v.size() - 1);
    const auto lo = static_cast<size_t>(at);
    const size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}

struct PairedArgs {
    const char *out = nullptr;
    int pairs = 61;
    double batch_ns = 2e6;
};

template <typename Num, typename Den>
PairedRatio paired(const char *num, const char *den, const Fixture &f, const PairedArgs &args)
{
    const int pairs = args.pairs;
    Num a(f);
    Den b(f);
    const uint64_t na = calibrate(a, args.batch_ns);
    const uint64_t nb = calibrate(b, args.batch_ns);
    std::vector<double> ratios;
    for (int warm = 0; warm < 2; ++warm) {
        batch_ns(a, na);
        batch_ns(b, nb);
    }
    for (int i = 0; i < pairs; ++i) {
        double ta = 0;
        double tb = 0;
        if (i % 2 == 0) {
            ta = batch_ns(a, na);
            tb = batch_ns(b, nb);
        } else {
            tb = batch_ns(b, nb);
            ta = batch_ns(a, na);
        }
        ratios.push_back((ta / static_cast<double>(na)) / (tb / static_cast<double>(nb)));
    }
    return {num,
            den,
            f.shape.name,
            quantile(ratios, 0.5),
            quantile(ratios, 0.25),
            quantile(ratios, 0.75),
            pairs};
}

// Keeps the measurement on the core it started on.
inline void pin_to_current_core()
{
    const int cpu = sched_getcpu();
    if (cpu < 0) {
        return;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

} // namespace scene_bench

#endif // SCENE_BENCH_PAIRED_HPP
