// Starts programs on an X server and times each from fork to its top-level window being mapped,
// seen from outside as the server's MapNotify; then reads the program's peak memory (VmHWM).
//
//   startup_probe [--runs N] [--settle MS] NAME=PROGRAM ...
//
// The programs take turns, run by run, so that both see the same machine; the first run of each
// is a warm-up and left out. Needs DISPLAY.

#include "ProcStatus.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

using Clock = std::chrono::steady_clock;

// One program under test with its samples. The two vectors grow together, one entry for each
// counted run that showed a window, so equal indexes belong to the same run.
struct Program
{
    std::string name;
    std::string path;
    std::vector<double> startupMs;
    std::vector<long> hwmKiB;
};

// The 0 asks the server to create the atom if nobody has used the name yet, so a program that
// starts later gets the same one. Without a reply the result is XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

// Reads one 32-bit item of the property. A window that lacks it or is already gone gives -1, which
// matches no started program. The reply belongs to the caller and is freed, which is harmless for
// null.
long windowPid(xcb_connection_t *c, xcb_window_t window, xcb_atom_t pidAtom)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    long pid = -1;
    if (reply && xcb_get_property_value_length(reply) == 4)
        pid = *static_cast<std::uint32_t *>(xcb_get_property_value(reply));
    std::free(reply);
    return pid;
}

// Waits for a top-level window of pid to be mapped; returns false after timeout.
bool waitMapped(xcb_connection_t *c, xcb_window_t root, xcb_atom_t pidAtom, pid_t pid,
    Clock::time_point deadline)
{
    const int fd = xcb_get_file_descriptor(c);
    for (;;) {
        // Empties the queue before poll() sleeps. Waiting for the reply in windowPid() can pull
        // further events into xcb's own queue, and poll() on the socket wouldn't wake for those.
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            // The top bit marks events sent by another client, so it is masked off before the type
            // is compared.
            const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
            xcb_window_t window = 0;
            if (mapped) {
                auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                // Override-redirect windows, such as menus and tooltips, don't count as the
                // program's main window.
                if (map->event == root && !map->override_redirect)
                    window = map->window;
            }
            std::free(event);
            // The pid tells this program's window from any other that is mapped meanwhile, such as
            // a late one of the program before.
            if (window && windowPid(c, window, pidAtom) == pid)
                return true;
        }
        // xcb_poll_for_event() returns null both for an empty queue and for a broken connection,
        // so the latter is asked for separately.
        if (xcb_connection_has_error(c))
            return false;
        // Worked out anew on every pass, because unrelated events also end poll() and mustn't
        // extend the wait.
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                  .count();
        if (left <= 0)
            return false;
        pollfd p {fd, POLLIN, 0};
        poll(&p, 1, static_cast<int>(left));
    }
}

// Takes a copy, as it sorts. {10, 1, 3} gives 3, {10, 1, 3, 20} gives (3 + 10) / 2 = 6.5, and no
// samples give 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty()   ? 0
        : v.size() % 2 ? v[v.size() / 2]
                       : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 10;
    int settleMs = 1000;
    std::vector<Program> programs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (arg == "--settle" && i + 1 < argc)
            settleMs = std::atoi(argv[++i]);
        else if (const auto eq = arg.find('='); eq != std::string::npos)
            programs.push_back({arg.substr(0, eq), arg.substr(eq + 1), {}, {}});
        else {
            std::fprintf(
                stderr, "usage: startup_probe [--runs N] [--settle MS] NAME=PROGRAM ...\n");
            return 2;
        }
    }
    if (programs.empty() || runs < 1) {
        std::fprintf(stderr, "usage: startup_probe [--runs N] [--settle MS] NAME=PROGRAM ...\n");
        return 2;
    }

    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "startup_probe: cannot connect to the X server (DISPLAY)\n");
        return 2;
    }
    // The screen named by DISPLAY is reached by stepping through the list, as xcb offers an
    // iterator and no index.
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Asks for the events of the root's direct children. This has to happen before the first fork,
    // or a quick program could map its window unseen.
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");
    xcb_flush(c);

    int failures = 0;
    // Runs one round more than asked for: with --runs 10 each program starts 11 times and gives up
    // to 10 samples.
    for (int run = 0; run <= runs; ++run) {
        for (Program &program : programs) {
            const auto start = Clock::now();
            const pid_t pid = fork();
            if (pid == 0) {
                execl(program.path.c_str(), program.path.c_str(), static_cast<char *>(nullptr));
                // Reached only if execl() fails. _exit() skips the exit handlers and the buffers
                // inherited from the parent. No window will come then, so the parent waits out its
                // 20 s and counts a failure.
                _exit(127);
            }
            const bool mapped = waitMapped(c, root, pidAtom, pid, start + std::chrono::seconds(20));
            // Taken before the settling pause, so that the pause isn't part of the start-up time.
            const double ms
                = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            // Peak memory once it has drawn itself and gone quiet.
            std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
            // Read while the program still runs: its memory figures are gone from /proc once it
            // has ended.
            const long hwm = bench::statusKiB("/proc/" + std::to_string(pid) + "/status", "VmHWM:");
            kill(pid, SIGTERM);
            int status = 0;
            // Waits until the program has really ended, so that it doesn't share the machine with
            // the next one measured.
            waitpid(pid, &status, 0);
            if (!mapped) {
                std::fprintf(stderr, "startup_probe: %s showed no window\n", program.name.c_str());
                ++failures;
                continue;
            }
            // The warm-up gives no sample, but one that shows no window has already been counted
            // as a failure above.
            if (run == 0)
                continue;
            program.startupMs.push_back(ms);
            program.hwmKiB.push_back(hwm);
        }
    }
    xcb_disconnect(c);

    std::printf(
        "%-22s %10s %10s %10s %14s\n", "program", "median ms", "min ms", "max ms", "median VmHWM");
    for (const Program &p : programs) {
        std::vector<double> hwm(p.hwmKiB.begin(), p.hwmKiB.end());
        std::printf("%-22s %10.1f %10.1f %10.1f %10.0f KiB\n", p.name.c_str(), median(p.startupMs),
            p.startupMs.empty() ? 0 : *std::min_element(p.startupMs.begin(), p.startupMs.end()),
            p.startupMs.empty() ? 0 : *std::max_element(p.startupMs.begin(), p.startupMs.end()),
            median(hwm));
    }
    // Compares the first two programs and no others. Medians of 150 ms and 300 ms give 0.50, so a
    // value below 1 favours the first.
    if (programs.size() >= 2 && !programs[0].startupMs.empty() && !programs[1].startupMs.empty()) {
        std::vector<double> h0(programs[0].hwmKiB.begin(), programs[0].hwmKiB.end());
        std::vector<double> h1(programs[1].hwmKiB.begin(), programs[1].hwmKiB.end());
        std::printf("ratio %s / %s: start-up %.2f, peak memory %.2f\n", programs[0].name.c_str(),
            programs[1].name.c_str(), median(programs[0].startupMs) / median(programs[1].startupMs),
            median(h0) / median(h1));
    }
    return failures ? 1 : 0;
}
