#pragma once
// The growth check of the benchmarks that compare a small and a large case in the same run: the median of a few
// rounds of each, and one line with both times and their ratio against the goal.
#include <QApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

// The processor time this thread has used, in microseconds: unlike the clock on the wall, it leaves out the time
// other processes of a loaded machine take.
inline double threadCpuMicroseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

inline double medianOfRounds(int rounds, const std::function<double()> &measure)
{
    std::vector<double> runs;
    for (int r = 0; r < rounds; ++r)
        runs.push_back(measure());
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

// Prints "<what>: <small name> <s> us, <large name> <l> us, ratio <l/s> (goal <= <goal>)".
inline void printRatio(const char *what, const char *smallName, double s, const char *largeName, double l, double goal)
{
    std::printf("%s: %s %.1f us, %s %.1f us, ratio %.2f (goal <= %g)\n", what, smallName, s, largeName, l, l / s, goal);
}

// Prints "<what>: <small name> <t> us, <large name> <t> us, ratio <r> (goal <= <goal>)" from medians of 5 rounds.
inline void printGrowthRatio(const char *what, const char *smallName, const std::function<double()> &small,
                             const char *largeName, const std::function<double()> &large, double goal)
{
    printRatio(what, smallName, medianOfRounds(5, small), largeName, medianOfRounds(5, large), goal);
}

// The main of a widget benchmark: an offscreen application (unless a platform is given), `setUp` once it exists,
// the table, then the growth lines that `ratios` prints (from medians of a few rounds, after the table).
inline int runWidgetBenchmarks(int argc, char **argv, const std::function<void()> &ratios,
                               const std::function<void()> &setUp = {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (setUp)
        setUp();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    if (ratios)
        ratios();
    benchmark::Shutdown();
    return 0;
}
