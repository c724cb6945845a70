#pragma once

#include "UiTestSupport.h"
#include "tests/support/LogTexts.h"
#include "tools/VirtualDevice.h"
#include "ui/Unit1.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace uitest {

// Whether a station's port is opened as it is set up, or left to the test.
enum class PortAtStart { Open, Closed };

// A window on COM1, the virtual device behaving as told, whose file dialogs answer with the paths
// set here; the error box and the window's own boxes recorded.
struct Station
{
    explicit Station(
        const vdev::Behaviour &behaviour = vdev::Behaviour(), PortAtStart port = PortAtStart::Open)
        : device(behaviour)
    {
        dir.link("ttyS0", device.slavePath());
        makeWindow(port);
    }

    // The program started again: a new window, nothing kept from the one before.
    void reopen(PortAtStart port = PortAtStart::Open)
    {
        window.reset();
        makeWindow(port);
    }

    void makeWindow(PortAtStart port)
    {
        window = std::make_unique<TForm1>(dir.naming());
        window->setMessageBoxes(boxes.fn());
        window->setFileDialogs([this](ui::FileChoice choice) {
            asked.push_back(choice);
            return answers.count(choice) ? answers[choice] : QString();
        });
        window->setQuestionBoxes([this](const QString &text, const QString &) {
            questions.push_back(text);
            return answerYes;
        });
        uitest::showActive(*window);
        if (port == PortAtStart::Open)
            openPort();
    }

    // Presses "Открыть порт", as the operator does, and expects the port open.
    void openPort()
    {
        QTest::mouseClick(window->btnOpenPort, Qt::LeftButton);
        ASSERT_TRUE(window->afCom.Active());
    }

    void readBack()
    {
        const int before = int(logLines(*window).count(testsupport::kReceived));
        QTest::mouseClick(window->btnDetectDevice, Qt::LeftButton);
        // A failure here leaves readBack() only; the calling test goes on.
        ASSERT_TRUE(
            waitUntil([&] { return logLines(*window).count(testsupport::kReceived) > before; }));
    }

    void write()
    {
        const int before = device.framesStored();
        QTest::mouseClick(window->Button2, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return device.framesStored() > before; }));
    }

    // Loads the list file through the new settings' menu: yes to the question of an object
    // number on two rows, no to starting a record. The questions are forgotten.
    void loadList(const QString &path)
    {
        answers[ui::FileChoice::LoadList] = path;
        window->setQuestionBoxes([this](const QString &text, const QString &) {
            return !text.startsWith(QStringLiteral("Без протокола"));
        });
        window->actLoadList->trigger();
        window->setQuestionBoxes([this](const QString &text, const QString &) {
            questions.push_back(text);
            return answerYes;
        });
    }

    // Another unit on the bench, as it came from the factory, read.
    void nextUnit()
    {
        device.setStored(factory);
        readBack();
    }

    QStringList newTexts() const
    {
        const TForm1 &w = *window;
        return {
            w.Edit9->text(), w.Edit5->text(), w.Edit6->text(), w.Edit7->text(), w.Edit8->text()};
    }

    vdev::VirtualDevice device;
    const vdev::VirtualDevice::Data factory = device.stored();
    uitest::DeviceDir dir;
    uitest::ErrorBoxes errors;
    uitest::BoxRecorder boxes;
    std::map<ui::FileChoice, QString> answers;
    std::vector<ui::FileChoice> asked;
    // The window's yes-or-no questions, and the answer they all get.
    QStringList questions;
    bool answerYes = false;
    std::unique_ptr<TForm1> window;
    QTemporaryDir files;
};

} // namespace uitest
