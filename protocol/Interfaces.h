#pragma once

#include "Frames.h"

#include <cstdint>
#include <string>
#include <vector>

namespace protocol {

// The serial port as the exchange sees it.
class BytePort
{
public:
    virtual ~BytePort() = default;

    // Discards every received byte not yet read.
    virtual void PurgeRX() = 0;
    // Discards every byte queued but not yet sent.
    virtual void PurgeTX() = 0;
    // Queues count bytes for sending and returns at once.
    virtual void WriteData(const void *buffer, int count) = 0;
    // Waits until every queued byte has been handed to the line, at most timeoutMs.
    // Returns false when some are still queued then.
    virtual bool WaitSent(int timeoutMs) = 0;
    // Number of received bytes ready to be read.
    virtual int InBufUsed() = 0;
    // Removes and returns the next received byte; only called when one is ready.
    virtual std::uint8_t ReadChar() = 0;
    // Removes exactly count received bytes; only called when that many are ready.
    virtual void ReadData(void *buffer, int count) = 0;
    // Copies up to count received bytes from the front of the queue, leaving them queued; returns
    // how many it copied.
    virtual int PeekData(void *buffer, int count) = 0;
};

// A one-shot timer. Starting it while it runs does not restart it.
class TimeoutTimer
{
public:
    virtual ~TimeoutTimer() = default;
    virtual void Start() = 0;
    virtual void Stop() = 0;
};

// What the exchange has to tell the operator. The front end words it: the exchange has no words.
enum class ExchangeNote {
    Searching, // the setup request went out
    DeviceFound, // the signature came
    TransferError, // three bytes behind a lead byte were no signature, or a report was dropped
    SettingsReceived, // a report was read and shown
    TimedOut, // no signature within the timeout: the operator is warned
    SettingsSent, // a settings frame has left whole
};

// What the exchange needs of its front end: the operator's new settings, and a place to show the
// unit's and to tell what happened.
class WindowServices
{
public:
    virtual ~WindowServices() = default;
    // Tells the operator what happened (a timeout is a warning).
    virtual void Note(ExchangeNote note) = 0;
    // The texts of the new-settings fields.
    virtual TDeviceSettings ReadNewSettings() = 0;
    // Shows a report in the current-settings fields, all in their read-only colour.
    virtual void ShowCurrentSettings(const TDeviceSettings &settings) = 0;
    // Shows the given current-settings fields in red, until the next report is shown.
    virtual void MarkDifferingSettings(const std::vector<SettingsField> &fields) = 0;
    // A settings frame has left whole; written is what the unit will report for it.
    virtual void SettingsWritten(const TDeviceSettings &written) = 0;
    // A report was compared with what was last written; differing is empty when they match.
    virtual void ReadBackCompared(
        const TDeviceSettings &reported, const std::vector<SettingsField> &differing)
        = 0;
};

} // namespace protocol
