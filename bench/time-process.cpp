// time-process RUNS COMMAND [ARG...] [-- COMMAND [ARG...]]...: starts each command RUNS times,
// after a few untimed warm-up runs, and prints the median, fastest and slowest wall time and the
// largest peak resident memory of a run. With more than one command their runs take turns, so
// that all see the same machine, and each after the first is also given as the ratio of the
// first's median to its own. Fails if any run fails.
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
    struct Command {
        char** argv;
        std::vector<double> times;
        long peak = 0;
    };
    // Each "--" ends the command before it; argv's own terminating null ends the last.
    std::vector<Command> commands{{argv + 2, {}, 0}};
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) != "--") continue;
        argv[i] = nullptr;
        if (i + 1 < argc) commands.push_back({argv + i + 1, {}, 0});
    }
    for (int i = -kWarmUpRuns; i < runs; ++i) {
        for (Command& command : commands) {
            Run run{};
            if (!command.argv[0] || !TimeOnce(command.argv, run)) {
                std::fprintf(stderr, "time-process: %s failed\n",
                             command.argv[0] ? command.argv[0] : "an empty command");
                return 1;
            }
            if (i < 0) continue;
            command.times.push_back(run.milliseconds);
            command.peak = std::max(command.peak, run.peakKilobytes);
        }
    }
    const double first = Median(commands.front().times);
    for (const Command& command : commands) {
        const std::vector<double>& times = command.times;
        std::printf(
            "%s: %d runs, wall time median %.2f ms (fastest %.2f, slowest %.2f), peak memory "
            "%.1f MB",
            command.argv[0], runs, Median(times), *std::min_element(times.begin(), times.end()),
            *std::max_element(times.begin(), times.end()), command.peak / 1024.0);
        if (&command != &commands.front())
            std::printf("; %s over it: %.2f x the median, %+.1f MB peak memory",
                        commands.front().argv[0], first / Median(times),
                        (commands.front().peak - command.peak) / 1024.0);
        std::printf("\n");
    }
    return 0;
}
