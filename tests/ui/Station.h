/*
 * Sets up a window whose port COM1 leads to a virtual device, opens that port by a click, and
 * answers message boxes, error boxes and file dialogs from memory. A test fills in the answers,
 * works the window's controls, and uses readBack() and write() to run an exchange to its end. Both
 * wait for a count to rise above its value before the click, so they can be repeated on one
 * station.
 */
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

// A window on COM1, the virtual device, whose file dialogs answer with the paths set here.
struct Station
{
    Station()
    {
        dir.link("ttyS0", device.slavePath());
        window = std::make_unique<TForm1>(dir.naming());
        window->setMessageBoxes(boxes.fn());
        window->setFileDialogs([this](ui::FileChoice choice) {
            asked.push_back(choice);
            // A choice without an answer acts as a cancelled dialog; the question is noted in
            // asked either way.
            return answers.count(choice) ? answers[choice] : QString();
        });
        uitest::showActive(*window);
        QTest::mouseClick(window->btnOpenPort, Qt::LeftButton);
        EXPECT_TRUE(window->afCom.Active());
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

    QStringList newTexts() const
    {
        const TForm1 &w = *window;
        return {
            w.Edit9->text(), w.Edit5->text(), w.Edit6->text(), w.Edit7->text(), w.Edit8->text()};
    }

    vdev::VirtualDevice device;
    uitest::DeviceDir dir;
    uitest::ErrorBoxes errors;
    uitest::BoxRecorder boxes;
    std::map<ui::FileChoice, QString> answers;
    std::vector<ui::FileChoice> asked;
    // Declared after the device, the recorders and the answers, so it is destroyed before them:
    // its callbacks point into this object.
    std::unique_ptr<TForm1> window;
    QTemporaryDir files;
};

} // namespace uitest
