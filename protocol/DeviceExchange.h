#pragma once

#include "Interfaces.h"

#include <cstdint>
#include <stdexcept>

namespace protocol {

enum class DetectState : std::int32_t { Idle = 0, WaitSignature = 1, WaitSettings = 2 };

// How long writing settings waits for the frame to leave before it gives up.
inline constexpr int kWriteSentTimeoutMs = 1000;
// The timeout timer's interval.
inline constexpr int kDetectTimeoutMs = 8000;

// Thrown when a settings frame could not be handed to the line in time.
class SettingsNotSentError : public std::runtime_error
{
public:
    SettingsNotSentError();
};

// The conversation with the device: setup request, signature hunt, settings report, timeout,
// and writing new settings. Driven by the window's handlers; talks only through its interfaces.
class DeviceExchange
{
public:
    DeviceExchange(BytePort &port, TimeoutTimer &timer, WindowServices &window);

    // "Перевод прибора в режим настройки"
    void StartSetupMode();
    // The port's data event; count is the number of bytes waiting when it was raised.
    void BytesReceived(int count);
    // The timeout timer fired.
    void TimeOut();
    // "Записать настройки"
    void WriteSettings();
    // The port opened or closed.
    void Reset();

    DetectState state() const { return m_state; }

private:
    void huntSignature();
    void readReport();
    void discardAll();

    BytePort &m_port;
    TimeoutTimer &m_timer;
    WindowServices &m_window;
    DetectState m_state = DetectState::Idle;
};

} // namespace protocol
