#pragma once

#include "protocol/Interfaces.h"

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

struct ShownBox
{
    std::u16string text, caption;
    protocol::MessageIcon icon;
};

// The window as the exchange sees it, keeping what it was told; the new-settings fields hold the
// window's start texts.
class FakeWindow : public protocol::WindowServices
{
public:
    std::vector<std::u16string> log;
    protocol::TDeviceSettings newSettings {
        u"123", u"+79990000000", u"+79990000000", u"+79990000000", u"+79990000000"};
    std::vector<protocol::TDeviceSettings> shown;
    std::vector<std::vector<protocol::SettingsField>> marked;
    std::vector<ShownBox> boxes;
    std::vector<protocol::TDeviceSettings> written;
    // Each compare: what was reported, and the fields that differed.
    std::vector<std::pair<protocol::TDeviceSettings, std::vector<protocol::SettingsField>>>
        compared;

    void AppendLog(const std::u16string &line) override { log.push_back(line); }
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
    }
    void ShowMessageBox(const std::u16string &text, const std::u16string &caption,
        protocol::MessageIcon icon) override
    {
        boxes.push_back({text, caption, icon});
    }
    bool logged(const std::u16string &line) const
    {
        return std::find(log.begin(), log.end(), line) != log.end();
    }
};

} // namespace testsupport
