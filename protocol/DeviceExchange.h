#pragma once

#include "Interfaces.h"

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace protocol {

enum class DetectState : std::int32_t { Idle = 0, WaitSignature = 1, WaitSettings = 2 };

// How long writing settings waits for the frame to leave before it gives up.
inline constexpr int kWriteSentTimeoutMs = 1000;
// The timeout timer's interval.
inline constexpr int kDetectTimeoutMs = 8000;
// How long a report may take to arrive whole once the signature was recognised.
inline constexpr int kReportStallMs = 1000;

// Thrown when a settings frame could not be handed to the line in kWriteSentTimeoutMs.
class SettingsNotSentError : public std::runtime_error
{
public:
    SettingsNotSentError();
};

// Thrown instead of writing when a new-settings text is what a device would not store whole. It
// names the field and why; the front end words the message.
class UnstorableSettingsError : public std::runtime_error
{
public:
    explicit UnstorableSettingsError(SettingsField field, Unstorable why = Unstorable::Characters);
    SettingsField field() const { return m_field; }
    Unstorable why() const { return m_why; }

private:
    SettingsField m_field;
    Unstorable m_why;
};

// The conversation with the device: setup request, signature hunt, settings report, timeout,
// and writing new settings. Driven by its front end's events; talks only through its interfaces.
class DeviceExchange
{
public:
    // timer is the 8000 ms timeout of the signature hunt; reportTimer bounds a report's arrival.
    DeviceExchange(
        BytePort &port, TimeoutTimer &timer, TimeoutTimer &reportTimer, WindowServices &window);

    // The operator asks for the unit's settings: the setup request goes out.
    void StartSetupMode();
    // The port's data event; count is the number of bytes waiting when it was raised.
    void BytesReceived(int count);
    // The timeout timer fired.
    void TimeOut();
    // The report timer fired.
    void ReportStalled();
    // The operator writes the new settings, and this returns once the frame has left whole.
    void WriteSettings();
    // The same in two steps, for a front end that has other ports to serve meanwhile: the frame
    // handed to the line, then asked after until it has left (true once, when it has; as
    // WriteSettings ends then). A front end that gives up waiting cancels: nothing is told.
    void BeginWrite();
    bool FinishWrite();
    void CancelWrite();
    bool Writing() const { return m_sending.has_value(); }
    // The port opened or closed.
    void Reset();
    // The port closed because its device went away: as Reset, and no timeout is to follow.
    void DeviceLost();

    DetectState state() const { return m_state; }

private:
    // Every change of state goes through here.
    void enter(DetectState state);
    void huntSignature();
    // Reads the awaited report once it is all queued, starting over behind a signature found in
    // it. True when the report awaited on entry is settled: read, or given up for a new one.
    bool takeReport();
    void readReport();
    void discardAll();
    void compareWithWritten(const TDeviceSettings &reported);
    void finishWrite();

    BytePort &m_port;
    TimeoutTimer &m_timer;
    TimeoutTimer &m_reportTimer;
    WindowServices &m_window;
    DetectState m_state = DetectState::Idle;
    // The last frame written whole while the port is open, read the way a report is read, until
    // the report that follows it is compared with it.
    std::optional<TDeviceSettings> m_written;
    // The frame handed to the line and not yet known to have left.
    std::optional<SettingsWriteFrame> m_sending;
};

} // namespace protocol
