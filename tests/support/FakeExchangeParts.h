#pragma once

#include "protocol/Interfaces.h"
#include "tests/support/LogLines.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

// What the device exchange needs around it, played by tests: no Qt, no port.
namespace testsupport {

// Behaves like the window's timer: starting it while it runs changes nothing.
class FakeTimer : public protocol::TimeoutTimer
{
public:
    bool running = false;
    int countsStarted = 0;
    void Start() override
    {
        if (!running)
            ++countsStarted;
        running = true;
    }
    void Stop() override { running = false; }
};

// The window as the exchange sees it, keeping what it was told as the window's log words it; the
// new-settings fields hold the window's start texts.
class FakeWindow : public protocol::WindowServices
{
public:
    std::vector<std::u16string> log;
    int timeoutBoxes = 0;
    protocol::TDeviceSettings newSettings {
        u"123", u"+79990000000", u"+79990000000", u"+79990000000", u"+79990000000"};
    std::vector<protocol::TDeviceSettings> shown;
    std::vector<std::vector<protocol::SettingsField>> marked;
    std::vector<protocol::TDeviceSettings> written;
    // Each compare: what was reported, and the fields that differed.
    std::vector<std::pair<protocol::TDeviceSettings, std::vector<protocol::SettingsField>>>
        compared;

    void Note(protocol::ExchangeNote note) override
    {
        // The window's lines for each note, in the order of ExchangeNote.
        const std::vector<std::u16string> lines[] = {{u16::kSearching}, {u16::kFound},
            {u16::kTransferError}, {u16::kReceived}, {u"", u16::kTimeoutLog}, {u16::kWritten, u""}};
        const auto &noted = lines[static_cast<std::size_t>(note)];
        log.insert(log.end(), noted.begin(), noted.end());
        timeoutBoxes += note == protocol::ExchangeNote::TimedOut;
    }
    protocol::TDeviceSettings ReadNewSettings() override { return newSettings; }
    void ShowCurrentSettings(const protocol::TDeviceSettings &settings) override
    {
        shown.push_back(settings);
    }
    void MarkDifferingSettings(const std::vector<protocol::SettingsField> &fields) override
    {
        marked.push_back(fields);
    }
    void SettingsWritten(const protocol::TDeviceSettings &settings) override
    {
        written.push_back(settings);
    }
    void ReadBackCompared(const protocol::TDeviceSettings &reported,
        const std::vector<protocol::SettingsField> &differing) override
    {
        compared.emplace_back(reported, differing);
        std::u16string line = differing.empty() ? u16::kReadBackEqual : u16::kReadBackDiffers;
        for (std::size_t i = 0; i < differing.size(); ++i)
            line += (i > 0 ? u", " : u"") + u16::readBackName(differing[i]);
        log.push_back(line);
    }
    bool logged(const std::u16string &line) const
    {
        return std::find(log.begin(), log.end(), line) != log.end();
    }
};

} // namespace testsupport
