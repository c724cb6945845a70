// The window by keyboard alone.

#include "UiTestSupport.h"
#include "tests/support/LogTexts.h"
#include "tools/VirtualDevice.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

using testsupport::kReceived;
using uitest::logLines;
using uitest::waitUntil;

namespace {

// Works the buttons of a TForm1 with Return and then keypad Enter, against a virtual device linked
// as ttyS0, which the window calls COM1. Each round opens the port, makes a detect request, sends
// a frame and closes the port again, so the next key starts from the same state. Window, device
// and recorders are shared by both rounds, so counts are compared with their values just before a
// press.
struct EnterKey
{
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

TEST(Keyboard, EnterOnAFocusedButtonDoesWhatAClickDoes)
{
    vdev::VirtualDevice device;
    uitest::DeviceDir dir;
    dir.link("ttyS0", device.slavePath());
    TForm1 w(dir.naming());
    uitest::BoxRecorder boxes;
    w.setMessageBoxes(boxes.fn());
    uitest::ErrorBoxes errors;
    uitest::showActive(w);

    const EnterKey keys[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
    };
    for (const EnterKey &enter : keys) {
        SCOPED_TRACE(enter.name);
        // A failed ASSERT leaves this lambda, not the test, so the checks after a press still run.
        const auto press = [&](QPushButton *button) {
            ASSERT_TRUE(button->isEnabled());
            button->setFocus();
            ASSERT_EQ(QApplication::focusWidget(), button);
            QTest::keyClick(button, enter.key, enter.modifiers);
        };

        const std::size_t shown = boxes.boxes.size();
        press(w.btnHelp);
        ASSERT_EQ(boxes.boxes.size(), shown + 1);
        EXPECT_EQ(boxes.boxes.back().caption, "Справка");
        // Held down, the key repeats; the button is pressed once.
        QKeyEvent repeat(QEvent::KeyPress, enter.key, enter.modifiers, QString(), true);
        // The last constructor argument marks the event as auto-repeat; the box count must stay
        // where the first press left it.
        QApplication::sendEvent(w.btnHelp, &repeat);
        EXPECT_EQ(boxes.boxes.size(), shown + 1);

        press(w.btnOpenPort);
        ASSERT_TRUE(w.afCom.Active());
        EXPECT_EQ(logLines(w).back(), "Открыт порт COM1");

        const int requests = device.setupRequests();
        const auto received = logLines(w).count(kReceived);
        press(w.btnDetectDevice);
        // The answer comes back through the device link after the press has returned, so the log
        // is polled for one more line.
        EXPECT_TRUE(waitUntil([&] { return logLines(w).count(kReceived) == received + 1; }));
        EXPECT_EQ(device.setupRequests(), requests + 1);

        const int frames = device.framesStored();
        press(w.Button2);
        EXPECT_TRUE(waitUntil([&] { return device.framesStored() == frames + 1; }));

        // The same button closes an open port.
        press(w.btnOpenPort);
        EXPECT_FALSE(w.afCom.Active());
        EXPECT_EQ(logLines(w).back(), "Закрыт порт COM1");
    }
    EXPECT_TRUE(errors.boxes.empty());
}

} // namespace
