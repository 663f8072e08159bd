// time-process RUNS [--mapped TITLE] COMMAND [ARG...] [-- COMMAND [ARG...]]...: starts each
// command RUNS times, after a few untimed warm-up runs, and prints the median, fastest and
// slowest wall time, the median CPU time (user and system, as the child's own accounting gives
// it) and the largest peak resident memory of a run. With more than one command
// their runs take turns, so that all see the same machine, and each after the first is also given
// as the ratio of the first's median to its own. Fails if any run fails.
// With --mapped a run lasts from its start until the X server on DISPLAY maps a top-level window
// titled TITLE, as a client watching the root window learns of it; the program is then killed.
// The watch is set up before the first start, and is the same for every command.
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kWarmUpRuns = 3;

using Clock = std::chrono::steady_clock;

struct Run {
    double milliseconds;
    double cpuMilliseconds;
    long peakKilobytes;
};

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

std::optional<pid_t> Start(char** command) {
    pid_t child = 0;
    if (posix_spawnp(&child, command[0], nullptr, nullptr, command, environ) != 0)
        return std::nullopt;
    return child;
}

double CpuMilliseconds(const rusage& usage) {
    const auto ms = [](const timeval& time) { return time.tv_sec * 1e3 + time.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The child's own peak and CPU time come from wait4, so that nothing of ours is counted in them.
bool TimeOnce(char** command, Run& run) {
    const auto start = Clock::now();
    const std::optional<pid_t> child = Start(command);
    if (!child) return false;
    int status = 0;
    rusage usage{};
    if (wait4(*child, &status, 0, &usage) != *child) return false;
    run = {Milliseconds(Clock::now() - start), CpuMilliseconds(usage), usage.ru_maxrss};
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Top-level windows as they are mapped and named, learnt from the root window's events.
class MapWatch {
  public:
    explicit MapWatch(std::string title) : title_(std::move(title)) {
        if (xcb_connection_has_error(connection_.get())) return;
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_.get())).data;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_.get(), screen_->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_.get());
    }

    bool ready() const { return screen_ != nullptr; }

    // Waits until a window titled as asked is mapped; fails when the child ends first or after
    // a minute.
    bool WaitForMap(pid_t child) {
        const auto deadline = Clock::now() + std::chrono::minutes(1);
        pollfd descriptor{xcb_get_file_descriptor(connection_.get()), POLLIN, 0};
        while (Clock::now() < deadline) {
            while (auto* event = xcb_poll_for_event(connection_.get())) {
                const bool mapped = Handle(event);
                std::free(event);
                if (mapped) return true;
            }
            if (xcb_connection_has_error(connection_.get())) return false;
            int status = 0;
            if (waitpid(child, &status, WNOHANG) == child) return false;
            poll(&descriptor, 1, 20);
        }
        return false;
    }

    // Events about the windows of runs that have ended.
    void Forget() {
        while (auto* event = xcb_poll_for_event(connection_.get())) std::free(event);
        mapped_.clear();
    }

  private:
    bool Handle(xcb_generic_event_t* event) {
        switch (event->response_type & 0x7f) {
            case XCB_CREATE_NOTIFY: {
                // A title given after the window is mapped still counts, when it comes.
                const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
                const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(connection_.get(), created->window, XCB_CW_EVENT_MASK,
                                             &mask);
                xcb_flush(connection_.get());
                return false;
            }
            case XCB_MAP_NOTIFY: {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                mapped_.insert(map->window);
                return Titled(map->window);
            }
            case XCB_PROPERTY_NOTIFY: {
                const auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
                return property->atom == XCB_ATOM_WM_NAME && mapped_.count(property->window) &&
                       Titled(property->window);
            }
        }
        return false;
    }

    bool Titled(xcb_window_t window) {
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(connection_.get(),
                                   xcb_get_property(connection_.get(), 0, window, XCB_ATOM_WM_NAME,
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                                   nullptr);
        if (!reply) return false;
        const std::string name(static_cast<const char*>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        std::free(reply);
        return name == title_;
    }

    std::string title_;
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection_{
        xcb_connect(nullptr, nullptr), &xcb_disconnect};
    xcb_screen_t* screen_ = nullptr;
    std::set<xcb_window_t> mapped_;
};

// From the start until the window is mapped; the program is then killed, having shown all that
// is timed.
bool TimeToMap(MapWatch& watch, char** command, Run& run) {
    watch.Forget();
    const auto start = Clock::now();
    const std::optional<pid_t> child = Start(command);
    if (!child) return false;
    const bool mapped = watch.WaitForMap(*child);
    const auto end = Clock::now();
    kill(*child, SIGKILL);
    int status = 0;
    rusage usage{};
    wait4(*child, &status, 0, &usage);
    run = {Milliseconds(end - start), CpuMilliseconds(usage), usage.ru_maxrss};
    return mapped;
}

// The program's name; for a program run by Wine, the Windows program's.
std::string Label(char** command) {
    std::string label = std::filesystem::path(command[0]).filename();
    if ((label == "wine" || label == "wine64") && command[1])
        label.append(" ").append(std::filesystem::path(command[1]).filename());
    return label;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    const int runs = argc > 2 ? std::atoi(argv[1]) : 0;
    int first = 2;
    std::optional<MapWatch> watch;
    if (argc > 4 && std::strcmp(argv[2], "--mapped") == 0) {
        watch.emplace(argv[3]);
        if (!watch->ready()) {
            std::fprintf(stderr, "time-process: no X display to watch\n");
            return 1;
        }
        first = 4;
    }
    if (runs < 1 || first >= argc) {
        std::fprintf(stderr, "usage: time-process RUNS [--mapped TITLE] COMMAND [ARG...]\n");
        return 2;
    }
    struct Command {
        char** argv;
        std::vector<double> times;
        std::vector<double> cpu;
        long peak = 0;
    };
    // Each "--" ends the command before it; argv's own terminating null ends the last.
    std::vector<Command> commands{{argv + first, {}, {}, 0}};
    for (int i = first; i < argc; ++i) {
        if (std::string(argv[i]) != "--") continue;
        argv[i] = nullptr;
        if (i + 1 < argc) commands.push_back({argv + i + 1, {}, {}, 0});
    }
    for (int i = -kWarmUpRuns; i < runs; ++i) {
        for (Command& command : commands) {
            Run run{};
            const bool timed = command.argv[0] && (watch ? TimeToMap(*watch, command.argv, run)
                                                         : TimeOnce(command.argv, run));
            if (!timed) {
                std::fprintf(stderr, "time-process: %s failed\n",
                             command.argv[0] ? command.argv[0] : "an empty command");
                return 1;
            }
            if (i < 0) continue;
            command.times.push_back(run.milliseconds);
            command.cpu.push_back(run.cpuMilliseconds);
            command.peak = std::max(command.peak, run.peakKilobytes);
        }
    }
    const char* measure = watch ? "start to window mapped" : "wall time";
    const double firstMedian = Median(commands.front().times);
    const double firstCpu = Median(commands.front().cpu);
    for (const Command& command : commands) {
        const std::vector<double>& times = command.times;
        std::printf(
            "%s: %d runs, %s median %.2f ms (fastest %.2f, slowest %.2f), CPU time median "
            "%.2f ms, peak memory %.1f MB",
            Label(command.argv).c_str(), runs, measure, Median(times),
            *std::min_element(times.begin(), times.end()),
            *std::max_element(times.begin(), times.end()), Median(command.cpu),
            command.peak / 1024.0);
        if (&command != &commands.front())
            std::printf(
                "; %s over it: %.2f x the median, %.2f x the CPU time, %+.1f MB peak memory",
                Label(commands.front().argv).c_str(), firstMedian / Median(times),
                firstCpu / Median(command.cpu), (commands.front().peak - command.peak) / 1024.0);
        std::printf("\n");
    }
    return 0;
}
