#pragma once

#include "RepeatedLines.h"
#include "SupportLog.h"
#include "UnitWork.h"
#include "link/LinkControl.h"
#include "link/PortNaming.h"
#include "link/PortWatcher.h"
#include "link/TAfComPort.h"
#include "link/TimerAdapter.h"
#include "protocol/DeviceExchange.h"
#include "protocol/Interfaces.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <exception>
#include <optional>
#include <vector>

namespace provision {

// One port of a bench, and the unit on it: the port, the exchange's two timers, the exchange, link
// control, the unit's work and the trace of the bytes on the line, put together once for every
// front end and for as many ports as there are. It words what happened and tells its front end by
// signals; it never knows which front end listens.
//
// The new settings are the bench's: a front end that edits them (the window's fields) hands every
// change to SetNewSettings, and shows those the bench chooses (a row of the list, the next object
// number) when newSettingsChosen comes.
class Bench : public QObject,
              private protocol::WindowServices,
              private seriallink::LinkView,
              private WorkView
{
    Q_OBJECT

public:
    // naming says which device each COM number stands for.
    explicit Bench(
        seriallink::PortNaming naming = seriallink::PortNaming(), QObject *parent = nullptr);
    ~Bench() override;

    seriallink::TAfComPort &port() { return m_port; }
    const seriallink::TAfComPort &port() const { return m_port; }
    // The signature hunt's timeout, and the bound on a report's arrival.
    QTimer &huntTimer() { return m_huntTimer; }
    QTimer &reportTimer() { return m_reportTimer; }
    protocol::DeviceExchange &exchange() { return m_exchange; }
    UnitWork &work() { return m_work; }
    // What a saved log holds: every line said here, and the bytes on the line.
    const SupportLog &supportLog() const { return m_supportLog; }

    // Takes the watcher's news of ports coming and going.
    void Follow(const seriallink::PortWatcher &watcher);

    // "COM33 (/dev/ttyUSB0)", or the path alone of a device opened by its path.
    QString PortTitle() const;

    // The operator's press of the open button: opens comNumber while the port is closed (a device
    // path set with SetDevicePath is opened in its place), closes it while it is open. A failed
    // opening is said and thrown as seriallink::PortError.
    void OpenOrClose(int comNumber);
    void SetDevicePath(const std::string &path) { m_port.SetDevicePath(path); }
    // The operator chose another port number: a lost adapter is no longer awaited.
    void NumberChosen() { m_link.NumberChosen(); }

    // Puts the unit into setup mode, the hunt's timeout counting from here.
    void StartSetupMode();
    // Waits for a freshly powered unit: the setup request every second, for waitSeconds (0: until
    // stopped), as long as the unit may take to listen after power comes. Ends with reported, or
    // with waitRanOut; StopWaiting ends it with neither. A report whose signature came in time
    // gets its own second (the report timer's) when the wait's seconds run out meanwhile.
    void AwaitUnit(int waitSeconds);
    void StopWaiting();
    bool Waiting() const { return m_repeat.isActive() || m_overtime; }
    // Another unit comes to the bench: what it reports first is its own, not the read-back of the
    // last one's write. sameUnit: the unit written last comes again, to be written again.
    void NewUnit(bool sameUnit = false);

    // The new settings, as the front end holds them.
    void SetNewSettings(const protocol::TDeviceSettings &settings) { m_newSettings = settings; }
    const protocol::TDeviceSettings &NewSettings() const { return m_newSettings; }
    // Writes the new settings. Throws what the exchange throws: a value the unit would not store,
    // a frame that did not leave whole, the device gone meanwhile.
    void WriteSettings();
    // The same without waiting here for the frame to leave: written comes once it has, or
    // failed when it did not within the exchange's time; other ports are served meanwhile.
    void StartWrite();
    bool Writing() const { return m_exchange.Writing(); }

    // The unit that reported last (nothing once the port closed or another unit came), and the
    // row of the list already done, other than the one in the new settings, that it holds. What
    // it reported is what the record says the unit held before a write.
    const std::optional<protocol::TDeviceSettings> &LastReport() const { return m_lastReport; }
    const std::optional<int> &DoneElsewhere() const { return m_doneElsewhere; }
    // Whether a report came since the port opened and since the last frame left: what the unit
    // holds is known.
    bool ReportedSinceWrite() const { return m_reportedSinceWrite; }
    // The open row whose check the last report completed: the unit holds it, verified.
    const std::optional<int> &Completed() const { return m_completed; }

    // Says a line of the front end's own, with the bench's lines: in the log and the saved log.
    // The same line again and again is said ten times a second at most, the rest counted.
    void Say(const QString &line, LineKind kind = LineKind::Progress);
    // Says at once how often a line was counted so far, as when its burst ends: before the front
    // end's last words.
    void SayCounted();

    // The exchange's entry points, for the events the front end routes through its own handlers.
    void DataReceived(int count);
    void HuntTimedOut() { m_exchange.TimeOut(); }
    void ReportStalled();
    void PortOpened() { m_link.PortOpened(); }
    void PortClosed();
    void DeviceLost(const seriallink::PortError &error) { m_link.DeviceLost(error); }

signals:
    void said(const QString &line, provision::LineKind kind);
    void portStateChanged(seriallink::PortState state);
    // A report, shown in the current settings.
    void reported(const protocol::TDeviceSettings &settings);
    // The report that followed a write was compared with it; differing is empty when they match.
    void checked(const protocol::TDeviceSettings &reported,
        const std::vector<protocol::SettingsField> &differing);
    // A settings frame left whole.
    void written(const protocol::TDeviceSettings &written);
    // New settings for the next unit: a row of the list, or the next object number.
    void newSettingsChosen(const protocol::TDeviceSettings &settings);
    // No signature within the hunt's timeout: the lines are said, the warning is the front end's.
    void timedOut();
    // AwaitUnit's seconds passed, and ran out.
    void secondWaited(int seconds);
    void waitRanOut(int seconds);
    // The device went away and the port was closed for it.
    void portLost(const seriallink::PortError &error);
    // The record failed for the first time since it last worked; the line was said already.
    void recordFailing(const QString &message);
    // A lost adapter came back and is opened at comNumber; a new one may take the port box.
    void portNumberShown(int comNumber);
    void portNumberOffered(int comNumber);
    // The list of objects was loaded or closed, or a row of it changed.
    void listChanged();
    // The read-back of a unit written from this row has set the row's state; the next row has not
    // been shown yet.
    void rowChecked(int index);
    // The new settings hold no row of the list, and why.
    void noRowToWrite(const QString &why);
    // The unit of this open row left the bench unchecked: it is to be set aside (said already).
    void unitSetAside(int index);
    // An error escaped an event the bench took itself.
    void failed(std::exception_ptr error);

private:
    // The hunt's timeout runs only while the operator's own press waits for the unit: AwaitUnit
    // has a wait of its own.
    class HuntTimer : public protocol::TimeoutTimer
    {
    public:
        explicit HuntTimer(QTimer &timer, const bool &own)
            : m_adapter(timer)
            , m_own(own)
        { }
        void Start() override
        {
            if (!m_own)
                m_adapter.Start();
        }
        void Stop() override { m_adapter.Stop(); }

    private:
        seriallink::TimerAdapter m_adapter;
        const bool &m_own;
    };

    // Runs an event the bench takes itself; what escapes it goes to failed.
    template <class F> void guarded(F &&f) noexcept;
    void sendSetupRequest();
    void sayNow(const SaidLine &said);

    // protocol::WindowServices
    void Note(protocol::ExchangeNote note) override;
    protocol::TDeviceSettings ReadNewSettings() override { return m_newSettings; }
    void ShowCurrentSettings(const protocol::TDeviceSettings &settings) override;
    void MarkDifferingSettings(const std::vector<protocol::SettingsField> &) override { }
    void SettingsWritten(const protocol::TDeviceSettings &written) override;
    void ReadBackCompared(const protocol::TDeviceSettings &reported,
        const std::vector<protocol::SettingsField> &differing) override;
    // seriallink::LinkView
    void ShowPortState(seriallink::PortState state) override;
    void LogPortState(
        seriallink::PortState state, int comNumber, const std::string &device) override;
    void LogOpenFailure(const seriallink::PortError &error) override;
    void LogPortShared(
        int comNumber, const std::string &device, const seriallink::Sharer &sharer) override;
    void ReportPortError(const seriallink::PortError &error) override;
    void LogAdapterBack() override;
    void ShowPortNumber(int comNumber) override;
    void LogPortArrived(const seriallink::PortInfo &port) override;
    void LogPortLeft(const seriallink::PortInfo &port) override;
    void LogPortVanished(const seriallink::PortInfo &port, bool brailleService) override;
    void OfferPortNumber(int comNumber) override;
    // WorkView
    void Log(const QString &line) override { Say(line); }
    void Warn(const QString &line) override { Say(line, LineKind::Warning); }
    void Alert(const QString &message) override;
    QString ObjectNumber() override;
    void SetObjectNumber(const QString &number) override;
    void ChooseNewSettings(const protocol::TDeviceSettings &settings) override;
    void ListChanged() override;
    void RowChecked(int index) override;
    void NoRowToWrite(const QString &why) override { emit noRowToWrite(why); }
    void UnitSetAside(int index) override { emit unitSetAside(index); }

    seriallink::TAfComPort m_port;
    QTimer m_huntTimer;
    QTimer m_reportTimer;
    // Set while AwaitUnit waits.
    bool m_ownWait = false;
    HuntTimer m_huntTimerAdapter;
    seriallink::TimerAdapter m_reportTimerAdapter;
    protocol::DeviceExchange m_exchange;
    seriallink::LinkControl m_link;
    UnitWork m_work;
    SupportLog m_supportLog;
    protocol::TDeviceSettings m_newSettings;
    std::optional<protocol::TDeviceSettings> m_lastReport;
    std::optional<int> m_doneElsewhere;
    std::optional<int> m_completed;
    bool m_reportedSinceWrite = false;
    // AwaitUnit's request every second, and the seconds it has waited.
    QTimer m_repeat;
    int m_waitSeconds = 0;
    int m_secondsWaited = 0;
    // "Выполняется поиск устройства" is said once a wait, not at every repeated request.
    bool m_searchSaid = false;
    // After the operator's press, the request again every second while the unit has sent
    // nothing at all: a unit powered after the press listens only for a moment.
    QTimer m_pressRepeat;
    // StartWrite's look at whether the frame has left, and since when it has been on its way.
    QTimer m_sentPoll;
    QElapsedTimer m_sendingFor;
    bool m_heardSincePress = false;
    // The press's request is being repeated, and the log has asked for power.
    bool m_powerAsked = false;
    // Set once the wait's seconds ran out while a report was arriving.
    bool m_overtime = false;
    RepeatedLines m_repeated;
    QTimer m_repeatedDue;
};

} // namespace provision
