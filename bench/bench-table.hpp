#pragma once

// Shared by the benchmarks: the median of repeated runs, and the one line per figure that
// scripts/bench gathers into its table (tab-separated after "row").

#include <algorithm>
#include <cstdio>
#include <vector>

inline double Median(std::vector<double> values)
{
	if (values.empty())
		return -1;
	std::sort(values.begin(), values.end());
	size_t middle = values.size() / 2;
	return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// goal "<= 1.5" or ">= 0.5" decides "met"; any other goal text (such as "-") has none to meet.
inline void PrintRow(const char *benchmark, const char *figure, const char *reference, double ratio, const char *goal)
{
	double bound = 0;
	const char *met = "-";
	if (sscanf(goal, "<= %lf", &bound) == 1)
		met = ratio <= bound ? "yes" : "no";
	else if (sscanf(goal, ">= %lf", &bound) == 1)
		met = ratio >= bound ? "yes" : "no";
	printf("row\t%s\t%s\t%s\t%.2f\t%s\t%s\n", benchmark, figure, reference, ratio, goal, met);
	fflush(stdout);
}

// A figure without reference or goal, such as one part of the figure in the row above.
inline void PrintFigure(const char *benchmark, const char *figure)
{
	printf("row\t%s\t%s\t-\t-\t-\t-\n", benchmark, figure);
	fflush(stdout);
}
