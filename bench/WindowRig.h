#pragma once

#include "tests/support/DeviceDir.h"
#include "tests/support/WaitUntil.h"
#include "tools/VirtualDevice.h"
#include "ui/Unit1.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// The real window with its port naming pointed at a folder in which COM1 is a virtual device's
// pseudo-terminal. Message boxes and errors that would reach the error box are recorded instead
// of shown, so nothing waits for a person.
class WindowRig
{
public:
    explicit WindowRig(const vdev::Behaviour &behaviour = vdev::Behaviour());
    ~WindowRig();
    WindowRig(const WindowRig &) = delete;
    WindowRig &operator=(const WindowRig &) = delete;

    vdev::VirtualDevice &device() { return *m_device; }
    TForm1 &window() { return *m_window; }

    // Clicks "Открыть порт" and waits for the port to open; false when it did not.
    bool openPort();
    // The closed state of the window's table: port box on, open caption, device buttons off.
    bool inClosedState();

    // Every error that would have reached the error box, and every message box, as text.
    const std::vector<std::string> &errors() const { return m_errors; }
    // How many of them told of the device's loss.
    int losses() const { return m_losses; }
    const std::vector<std::string> &boxes() const { return m_boxes; }

    // The log line count now; pass it to logSince to look only at what came later.
    int logMark() const;
    // How many log lines from mark on read exactly line.
    int logSince(int mark, const QString &line) const;

    // Five settings texts that survive the trip through a frame unchanged, distinct per seed.
    static protocol::TDeviceSettings settingsFor(int seed);
    void typeNewSettings(const protocol::TDeviceSettings &settings);
    protocol::TDeviceSettings shownSettings() const;

private:
    testsupport::DeviceDir m_dir;
    std::unique_ptr<vdev::VirtualDevice> m_device;
    std::unique_ptr<TForm1> m_window;
    std::vector<std::string> m_errors;
    int m_losses = 0;
    std::vector<std::string> m_boxes;
};

using testsupport::spinFor;
using testsupport::waitUntil;

// Peak and current resident memory of this process in KiB, from /proc/self/status.
long vmHwmKiB();
long vmRssKiB();
// Starts the peak over from the current size (Linux: clear_refs 5).
bool resetPeakRss();

// Values at the given fraction (0..1) of a sorted copy.
double percentile(std::vector<double> values, double fraction);

// Runs the event loop for the given time; returns how long it ran, in ms.
double runEventLoopFor(double seconds);

// One mode of a harness: its name, what its argument is (nullptr when it takes none), and what
// runs it, given that argument or nullptr.
struct HarnessMode
{
    const char *name;
    const char *argument;
    std::function<int(const char *argument)> run;
};

// A harness's main: the offscreen platform unless another is chosen, the application, the
// platform named, then the mode argv[1] names with argv[2], or the usage.
int RunHarness(int argc, char **argv, const std::vector<HarnessMode> &modes);

} // namespace bench
