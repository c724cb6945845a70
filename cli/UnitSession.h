#pragma once

#include "Console.h"
#include "link/LinkControl.h"
#include "link/TAfComPort.h"
#include "link/TimerAdapter.h"
#include "protocol/DeviceExchange.h"
#include "provision/UnitWork.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QEventLoop;

namespace cli {

// How the command line ends, as --help documents it; an interruption ends with 128 + the signal.
enum ExitCode {
    kDone = 0,
    kDiffers = 1,
    kUsage = 2,
    kPortRefused = 3,
    kNoUnit = 4,
    kLineLost = 5,
    kAlreadyDone = 6,
};

// The port a command names: a COM number as the window counts it, or a device by its path (with
// the number the count gives it, when it does).
struct PortChoice
{
    int comNumber = 0;
    std::string path;
};

// One unit on one port, worked from the command line as the window works it: the same port
// component, link control, exchange and unit's work, with the console in the window's place.
// Every step that can end the job early says why on the console and leaves its exit code.
class UnitSession : public protocol::WindowServices,
                    public seriallink::LinkView,
                    public provision::WorkView
{
public:
    explicit UnitSession(Console &console);
    ~UnitSession() override;

    // The exit code of what ended the job early, or of the signal that interrupted it; 0 while
    // it may go on.
    int failure() const { return m_failure; }

    bool Open(const PortChoice &port);
    // Another unit comes to the bench: what it reports first is its own, not the read-back of the
    // last one's write.
    void NewUnit();
    // Puts a freshly powered unit into setup mode and reads its report: repeats the setup request
    // every second, up to waitSeconds (0: until interrupted). Nothing when no report came.
    std::optional<protocol::TDeviceSettings> AwaitUnit(int waitSeconds);
    // Writes the settings; false when they did not leave whole.
    bool Write(const protocol::TDeviceSettings &settings);
    // Closes the port, with its log line.
    void Close();
    // Asks the question at the terminal and waits for the answer's first letter, in lower case;
    // nothing when input ends or the job is interrupted meanwhile.
    std::optional<QChar> Ask(const QString &question);

    provision::UnitWork &work() { return m_work; }
    // The fields that differed at the last read-back, once one came after a write.
    const std::optional<std::vector<protocol::SettingsField>> &differing() const
    {
        return m_differing;
    }
    // "COM33 (/dev/ttyUSB0)", or the path alone; the device's path.
    QString PortTitle() const;
    QString DevicePath() const { return QString::fromStdString(m_port.DevicePath()); }
    // The object number the unit's work stepped to, once it did.
    const std::optional<QString> &steppedObjectNumber() const { return m_stepped; }
    // Called with the row of the list whose unit was read back, once its state is set and before
    // the next row is shown, so that its result comes before that row's line.
    void OnRowChecked(std::function<void(int)> checked) { m_rowChecked = std::move(checked); }

    // protocol::WindowServices
    void Note(protocol::ExchangeNote note) override;
    protocol::TDeviceSettings ReadNewSettings() override { return m_newSettings; }
    void ShowCurrentSettings(const protocol::TDeviceSettings &settings) override;
    void MarkDifferingSettings(const std::vector<protocol::SettingsField> &) override { }
    void SettingsWritten(const protocol::TDeviceSettings &written) override;
    void ReadBackCompared(const protocol::TDeviceSettings &reported,
        const std::vector<protocol::SettingsField> &differing) override;
    // seriallink::LinkView
    void ShowPortState(seriallink::PortState) override { }
    void LogPortState(
        seriallink::PortState state, int comNumber, const std::string &device) override;
    void LogOpenFailure(const seriallink::PortError &error) override;
    void LogPortShared(
        int comNumber, const std::string &device, const seriallink::Sharer &sharer) override;
    void ReportPortError(const seriallink::PortError &error) override;
    // Nothing watches ports come and go here.
    void LogAdapterBack() override { }
    void ShowPortNumber(int) override { }
    void LogPortArrived(const seriallink::PortInfo &) override { }
    void LogPortLeft(const seriallink::PortInfo &) override { }
    void LogPortVanished(const seriallink::PortInfo &, bool) override { }
    void OfferPortNumber(int) override { }
    // provision::WorkView
    void Log(const QString &line) override { m_console.progress(line); }
    void Alert(const QString &) override { }
    QString ObjectNumber() override;
    void SetObjectNumber(const QString &number) override;
    void SetNewSettings(const protocol::TDeviceSettings &settings) override
    {
        m_newSettings = settings;
    }
    void RowChecked(int index) override
    {
        if (m_rowChecked)
            m_rowChecked(index);
    }

private:
    // The exchange's timeout is the command line's own wait, which runs on without it.
    class NoTimeout : public protocol::TimeoutTimer
    {
    public:
        void Start() override { }
        void Stop() override { }
    };

    void fail(int code, const QString &message);
    void interrupt(int signal);
    void sendSetupRequest();

    Console &m_console;
    seriallink::TAfComPort m_port;
    NoTimeout m_noTimeout;
    QTimer m_reportStall;
    seriallink::TimerAdapter m_reportStallAdapter;
    protocol::DeviceExchange m_exchange;
    seriallink::LinkControl m_link;
    provision::UnitWork m_work;
    std::unique_ptr<QObject> m_signals;
    QEventLoop *m_loop = nullptr;
    int m_failure = 0;
    protocol::TDeviceSettings m_newSettings;
    std::optional<protocol::TDeviceSettings> m_received;
    std::optional<std::vector<protocol::SettingsField>> m_differing;
    std::optional<QString> m_stepped;
    std::function<void(int)> m_rowChecked;
    // "Выполняется поиск устройства" is said once a wait, not at every repeated request.
    bool m_searchSaid = false;
};

} // namespace cli
