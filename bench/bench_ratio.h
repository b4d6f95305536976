#pragma once
// The growth check of the benchmarks that compare a small and a large case in the same run: the median of a few
// rounds of each, and one line with both times and their ratio against the goal.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

inline double medianOfRounds(int rounds, const std::function<double()> &measure)
{
    std::vector<double> runs;
    for (int r = 0; r < rounds; ++r)
        runs.push_back(measure());
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

// Prints "<what>: <small name> <t> us, <large name> <t> us, ratio <r> (goal <= <goal>)" from medians of 5 rounds.
inline void printGrowthRatio(const char *what, const char *smallName, const std::function<double()> &small,
                             const char *largeName, const std::function<double()> &large, double goal)
{
    const double s = medianOfRounds(5, small);
    const double l = medianOfRounds(5, large);
    std::printf("%s: %s %.1f us, %s %.1f us, ratio %.2f (goal <= %g)\n", what, smallName, s, largeName, l, l / s, goal);
}
