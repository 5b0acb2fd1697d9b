// Start-up time of the real `tamrel` program against a plain Qt Widgets
// program that opens one empty main window (StartupBaseline), both started
// the same way on the same X server in the same run.
//
// A start is timed from the spawn of the process to two moments:
// - exposed: its first top-level window is mapped on the screen, which is
//   when the X server sends it its first Expose (the goal, at most 2x);
// - drawn: a row across the middle of that window is no longer the black
//   root showing through, so the first frame has arrived. The empty window
//   draws one flat colour where Tamrel lays out and draws its whole window,
//   texts and symbols included, so this ratio is the stricter one.
// Runs alternate between the programs; the report gives the medians of both
// moments and their ratios to the empty window's.
//
// For reference, the same runs also time the empty window's program showing
// one line of text in a QLabel (`StartupBaseline --one-label`). The first
// text a Qt program draws loads the font configuration and the fonts, shapes
// the text and starts the accessibility bridge, which the empty window never
// does; that window shows what those cost any program that draws text.
//
// The program starts its own X server (`xvfb-run -a`) inside its own D-Bus
// session (`dbus-run-session`), as a desktop would have one, unless
// TAMREL_STARTUP_ON_XVFB is set. Without a session bus, Qt's accessibility
// bridge in both programs would wait while one is started through the X
// server, which no desktop does. Tamrel runs with a private HOME and XDG
// folders, so it never reads or writes the user's accounts or settings.
//
// Usage: StartupBenchmark [runs]   (10 timed runs of each by default)

#include "../BenchmarkGoal.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Window {
    xcb_window_t id = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "StartupBenchmark: %s\n", message.c_str());
    std::exit(1);
}

class Display {
public:
    Display() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) fail("cannot connect to the X server");
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        // Learn about every window mapped on the root.
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
    }
    ~Display() { xcb_disconnect(connection_); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    // Drops the events of earlier runs.
    void drain() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) std::free(event);
    }

    // The first top-level window mapped before `deadline`.
    std::optional<Window> waitForMappedWindow(Clock::time_point deadline) {
        while (Clock::now() < deadline) {
            xcb_generic_event_t* event = xcb_poll_for_event(connection_);
            if (!event) {
                if (xcb_connection_has_error(connection_)) fail("lost the X server");
                usleep(200);
                continue;
            }
            const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
            xcb_window_t id = 0;
            bool overrideRedirect = false;
            if (mapped) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                id = map->window;
                overrideRedirect = map->override_redirect;
            }
            std::free(event);
            if (!mapped || overrideRedirect) continue;
            xcb_get_geometry_reply_t* geometry =
                xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, id), nullptr);
            if (!geometry) continue;
            Window window{id, geometry->width, geometry->height};
            std::free(geometry);
            return window;
        }
        return std::nullopt;
    }

    // Whether most of the row across the window's middle is drawn (not the
    // black of the root behind an unpainted window).
    bool isDrawn(const Window& window) {
        const auto y = static_cast<std::int16_t>(window.height / 2);
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            connection_, xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window.id, 0, y, window.width, 1, ~0u),
            nullptr);
        if (!image) return false;
        const std::uint8_t* data = xcb_get_image_data(image);
        const int length = xcb_get_image_data_length(image);
        int drawn = 0;
        int pixels = 0;
        // 24-bit visuals store a pixel in four bytes.
        for (int i = 0; i + 3 < length; i += 4, ++pixels) {
            if (data[i] > 0x20 || data[i + 1] > 0x20 || data[i + 2] > 0x20) ++drawn;
        }
        std::free(image);
        return pixels > 0 && drawn * 2 > pixels;
    }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
};

struct StartTimes {
    double exposed = 0;
    double drawn = 0;
};

// Seconds from spawning `program` until its first window is exposed, and
// until it is drawn.
StartTimes timeStart(Display& display, const std::string& program, const char* option = nullptr) {
    display.drain();
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    char* arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>(option), nullptr};
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, arguments, environ) != 0) {
        fail("cannot start " + program + ": " + std::strerror(errno));
    }
    const Clock::time_point deadline = start + std::chrono::seconds(60);
    std::optional<Window> window = display.waitForMappedWindow(deadline);
    const Clock::time_point exposed = Clock::now();
    bool drawn = false;
    while (window && Clock::now() < deadline) {
        if ((drawn = display.isDrawn(*window))) break;
        usleep(500);
    }
    const Clock::time_point end = Clock::now();
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!window) fail(program + " mapped no window within 60 seconds");
    if (!drawn) fail(program + " drew nothing in its window within 60 seconds");
    return {std::chrono::duration<double>(exposed - start).count(), std::chrono::duration<double>(end - start).count()};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A private home with the XDG folders Tamrel writes to.
std::filesystem::path makePrivateHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tamrel-startup-XXXXXX").string();
    if (!mkdtemp(pattern.data())) fail("cannot create a private home");
    const std::filesystem::path home(pattern);
    for (const char* folder : {"runtime", "data", "config", "cache"}) {
        std::filesystem::create_directories(home / folder);
    }
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    return home;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("TAMREL_STARTUP_ON_XVFB")) {
        setenv("TAMREL_STARTUP_ON_XVFB", "1", 1);
        std::vector<char*> command{const_cast<char*>("dbus-run-session"), const_cast<char*>("--"),
                                   const_cast<char*>("xvfb-run"),         const_cast<char*>("-a"),
                                   const_cast<char*>("-s"),               const_cast<char*>("-screen 0 1400x900x24 -br")};
        for (int i = 0; i < argc; ++i) command.push_back(argv[i]);
        command.push_back(nullptr);
        execvp(command[0], command.data());
        // Without dbus-run-session, on the caller's session bus if any.
        std::fprintf(stderr, "StartupBenchmark: no dbus-run-session; running on the caller's session bus, if any\n");
        execvp(command[2], command.data() + 2);
        fail(std::string("cannot run xvfb-run: ") + std::strerror(errno));
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    const std::filesystem::path home = makePrivateHome();
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Both programs are built with the same Qt; neither animates.
    setenv("TAMREL_REDUCE_MOTION", "1", 1);

    Display display;
    const std::string tamrel = TAMREL_EXECUTABLE;
    const std::string baseline = TAMREL_STARTUP_BASELINE;
    const char* const oneLabel = "--one-label";
    // One untimed start of each fills the file caches.
    timeStart(display, baseline);
    timeStart(display, baseline, oneLabel);
    timeStart(display, tamrel);

    std::vector<StartTimes> baselineTimes;
    std::vector<StartTimes> labelTimes;
    std::vector<StartTimes> tamrelTimes;
    for (int run = 0; run < runs; ++run) {
        baselineTimes.push_back(timeStart(display, baseline));
        labelTimes.push_back(timeStart(display, baseline, oneLabel));
        tamrelTimes.push_back(timeStart(display, tamrel));
    }
    std::filesystem::remove_all(home);

    const auto medianOf = [](const std::vector<StartTimes>& times, double StartTimes::*moment) {
        std::vector<double> values;
        for (const StartTimes& start : times) values.push_back(start.*moment);
        return median(values);
    };
    // The ratio of Tamrel's median to the empty window's.
    const auto report = [&](const char* name, double StartTimes::*moment) {
        const double empty = medianOf(baselineTimes, moment);
        const double label = medianOf(labelTimes, moment);
        const double ours = medianOf(tamrelTimes, moment);
        std::printf("until the first window is %s\n", name);
        std::printf("  empty QMainWindow          %8.1f ms\n", empty * 1000);
        std::printf("  QMainWindow with a label   %8.1f ms  %5.2fx  (for reference)\n", label * 1000, label / empty);
        std::printf("  tamrel                     %8.1f ms  %5.2fx", ours * 1000, ours / empty);
        return ours / empty;
    };
    std::printf("start-up, median of %d runs\n", runs);
    const double exposedRatio = report("exposed", &StartTimes::exposed);
    std::printf("  (goal: at most 2.00x, %s)\n", tamrel::goalVerdict(exposedRatio, 2.0));
    report("drawn", &StartTimes::drawn);
    std::printf("\n");
    return 0;
}
