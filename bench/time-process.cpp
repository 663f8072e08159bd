// time-process RUNS COMMAND [ARG...]: starts the command RUNS times, one after the other, after
// a few untimed warm-up runs, and prints the median, fastest and slowest wall time and the
// largest peak resident memory of a run. Fails if any run fails.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kWarmUpRuns = 3;

struct Run {
    double milliseconds;
    long peakKilobytes;
};

// The child's own peak comes from wait4, so that nothing of ours is counted in it.
bool TimeOnce(char** command, Run& run) {
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (posix_spawnp(&child, command[0], nullptr, nullptr, command, environ) != 0) return false;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return false;
    const std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - start;
    run = {wall.count(), usage.ru_maxrss};
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    const int runs = argc > 2 ? std::atoi(argv[1]) : 0;
    if (runs < 1) {
        std::fprintf(stderr, "usage: time-process RUNS COMMAND [ARG...]\n");
        return 2;
    }
    char** command = argv + 2;
    std::vector<double> times;
    long peak = 0;
    for (int i = -kWarmUpRuns; i < runs; ++i) {
        Run run{};
        if (!TimeOnce(command, run)) {
            std::fprintf(stderr, "time-process: %s failed\n", command[0]);
            return 1;
        }
        if (i < 0) continue;
        times.push_back(run.milliseconds);
        peak = std::max(peak, run.peakKilobytes);
    }
    std::printf(
        "%s: %d runs, wall time median %.2f ms (fastest %.2f, slowest %.2f), peak memory %.1f MB\n",
        command[0], runs, Median(times), *std::min_element(times.begin(), times.end()),
        *std::max_element(times.begin(), times.end()), peak / 1024.0);
    return 0;
}
