// The port box: what typed text opens, keys, and the button timing.

#include "UiTestSupport.h"
#include "ui/CSpinEdit.h"
#include "ui/Unit1.h"

#include <QApplication>

#include <gtest/gtest.h>

using uitest::logLines;

namespace {

// One typed text and the port it must end as. The same number is then looked for in the box, in
// the port object and in the log line.
struct TypedRow
{
    const char *name;
    const char *typed;
    int port;
};

// The folder has no devices: every opening fails, and its log line names the port tried.
TEST(PortBox, TypedTextOpensThePortItReadsAs)
{
    // Numbers are pulled into 1 to 256: "300" gives 256 and "-7" gives 1. Text without a number
    // gives 1 as well. In "4x2" the letter never gets into the box, which leaves 42.
    const TypedRow rows[] = {
        {"in range", "12", 12},
        {"upper bound", "256", 256},
        {"just above", "257", 256},
        {"far above", "300", 256},
        {"more digits than fit any int", "9999999999", 256},
        {"leading zeros", "007", 7},
        {"plus sign", "+5", 5},
        {"zero", "0", 1},
        {"negative", "-7", 1},
        {"lone minus", "-", 1},
        {"lone plus", "+", 1},
        {"empty", "", 1},
        {"letters are refused while typing", "4x2", 42},
    };
    uitest::DeviceDir dir;
    for (const TypedRow &row : rows) {
        SCOPED_TRACE(row.name);
        // Recorder and window are new for each row, because every failed opening leaves a box and
        // a log line behind; the checks below count on exactly one of each.
        uitest::ErrorBoxes errors;
        TForm1 window(dir.naming());
        uitest::showActive(window);
        // Real key events are needed here, since they pass through the box's own filter; setText()
        // would put the letter of "4x2" straight in.
        uitest::typeInto(window.cspePortNum, QString::fromLatin1(row.typed));
        QTest::mouseClick(window.btnOpenPort, Qt::LeftButton);

        const QString shown = QString::number(row.port);
        EXPECT_EQ(window.cspePortNum->text(), shown);
        EXPECT_EQ(window.afCom.ComNumber(), row.port);
        EXPECT_EQ(logLines(window),
            QStringList({QStringLiteral("Ошибка открытия COM-порта: Invalid port number (COM")
                + shown + ")"}));
        EXPECT_EQ(errors.boxes.size(), 1u);
    }
}

TEST(PortBox, ClickWithoutFocusChangeStillReadsTheBoxByTheRule)
{
    uitest::DeviceDir dir;
    uitest::ErrorBoxes errors;
    TForm1 window(dir.naming());
    // Not shown, so no focus moves anywhere: the click alone must pull the value in.
    window.cspePortNum->setText(QStringLiteral("-"));
    window.btnOpenPort->click();
    EXPECT_EQ(window.cspePortNum->text(), "1");
    EXPECT_EQ(window.afCom.ComNumber(), 1);
}

struct FocusRow
{
    const char *name;
    QString text;
    QString shown;
};

TEST(PortBox, FocusLossPullsTheTextIntoRange)
{
    // setText() goes round the typing filter, so "abc" and "1 2" do reach the box here and have to
    // be put right when the focus leaves.
    const FocusRow rows[] = {
        {"above", "300", "256"},
        {"below", "-3", "1"},
        {"not a number", "abc", "1"},
        {"empty", "", "1"},
        {"in range", "42", "42"},
        {"zero", "0", "1"},
        {"blank inside", "1 2", "1"},
    };
    TForm1 window;
    uitest::showActive(window);
    for (const FocusRow &row : rows) {
        SCOPED_TRACE(row.name);
        // The order matters: the box must hold the focus before the text is set, so that moving to
        // the help button really takes the focus away from it and sets off the correction.
        window.cspePortNum->setFocus();
        window.cspePortNum->setText(row.text);
        window.btnHelp->setFocus();
        EXPECT_EQ(window.cspePortNum->text(), row.shown);
    }
}

TEST(PortBox, UpAndDownKeysStepByOneWithinTheBounds)
{
    TCSpinEdit box;
    struct Row
    {
        const char *name;
        QString start;
        Qt::Key key;
        QString after;
    };
    // The text is read by the same rule before the step is made. "300" counts as 256, so Down
    // gives 255 and Up stays at 256; "-" counts as 1, so Up gives 2.
    const Row rows[] = {
        {"up", "1", Qt::Key_Up, "2"},
        {"down", "2", Qt::Key_Down, "1"},
        {"down at the lower bound", "1", Qt::Key_Down, "1"},
        {"up at the upper bound", "256", Qt::Key_Up, "256"},
        {"up from above the range", "300", Qt::Key_Up, "256"},
        {"down from above the range", "300", Qt::Key_Down, "255"},
        {"up from text that is no number", "-", Qt::Key_Up, "2"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        box.setText(row.start);
        QTest::keyClick(&box, row.key);
        EXPECT_EQ(box.text(), row.after);
    }
}

QPoint outside(QWidget *button)
{
    // The point is in the button's own coordinates, 20 pixels past its lower right corner: for a
    // button of 15 by 11 it is (35, 31).
    return QPoint(button->width() + 20, button->height() + 20);
}

TEST(PortBox, ButtonClickStepsOnReleaseOverTheButton)
{
    TCSpinEdit box;
    box.resize(59, 22);
    box.SetValue(10);

    QTest::mousePress(box.upButton(), Qt::LeftButton);
    // The press alone must not change the value; a short click makes its one step on the release.
    EXPECT_EQ(box.Value(), 10);
    QTest::mouseRelease(box.upButton(), Qt::LeftButton);
    EXPECT_EQ(box.Value(), 11);

    QTest::mouseClick(box.downButton(), Qt::LeftButton);
    QTest::mouseClick(box.downButton(), Qt::LeftButton);
    EXPECT_EQ(box.Value(), 9);

    // Let go somewhere else: no step, and nothing left running.
    QTest::mousePress(box.upButton(), Qt::LeftButton);
    QTest::mouseRelease(box.upButton(), Qt::LeftButton, {}, outside(box.upButton()));
    EXPECT_EQ(box.Value(), 9);
    EXPECT_FALSE(box.repeatTimer()->isActive());
}

TEST(PortBox, HeldButtonStepsAfter400MsThenEvery100MsAndOnRelease)
{
    TCSpinEdit box;
    box.resize(59, 22);
    box.SetValue(10);
    QTimer *repeat = box.repeatTimer();

    QTest::mousePress(box.upButton(), Qt::LeftButton);
    ASSERT_TRUE(repeat->isActive());
    EXPECT_EQ(repeat->interval(), 400);
    EXPECT_EQ(box.Value(), 10);

    // The timer is fired by hand, so the delays are read from interval() instead of being waited
    // for.
    uitest::fire(*repeat);
    EXPECT_EQ(box.Value(), 11);
    ASSERT_TRUE(repeat->isActive());
    // The first firing changes the interval from the long first wait to the short one used for the
    // rest of the hold.
    EXPECT_EQ(repeat->interval(), 100);
    uitest::fire(*repeat);
    uitest::fire(*repeat);
    EXPECT_EQ(box.Value(), 13);
    EXPECT_EQ(repeat->interval(), 100);

    QTest::mouseRelease(box.upButton(), Qt::LeftButton);
    // Counted through: 10 at the press, 11 after the first wait, 12 and 13 from the two repeats,
    // and 14 because a release over the button adds its own step even after a hold.
    EXPECT_EQ(box.Value(), 14);
    EXPECT_FALSE(repeat->isActive());

    // The next hold waits its 400 ms again.
    QTest::mousePress(box.downButton(), Qt::LeftButton);
    EXPECT_EQ(repeat->interval(), 400);
    uitest::fire(*repeat);
    EXPECT_EQ(box.Value(), 13);
    // Let go elsewhere: the step of the hold stays, the release adds none.
    QTest::mouseRelease(box.downButton(), Qt::LeftButton, {}, outside(box.downButton()));
    EXPECT_EQ(box.Value(), 13);
    EXPECT_FALSE(repeat->isActive());
}

TEST(PortBox, HeldButtonStopsAtTheBounds)
{
    TCSpinEdit box;
    box.resize(59, 22);
    box.SetValue(255);
    QTest::mousePress(box.upButton(), Qt::LeftButton);
    // From 255 the first firing reaches 256 and the other three must leave it there, as must the
    // release; unchecked, the five steps would end at 260. fire() demands a running timer, so the
    // repeat also has to stay active at the bound.
    for (int i = 0; i < 4; ++i)
        uitest::fire(*box.repeatTimer());
    QTest::mouseRelease(box.upButton(), Qt::LeftButton);
    EXPECT_EQ(box.Value(), 256);
    EXPECT_EQ(box.text(), "256");

    box.SetValue(2);
    QTest::mousePress(box.downButton(), Qt::LeftButton);
    // The same at the lower end: 2 goes to 1 and stays, where five free steps would end at -3.
    for (int i = 0; i < 4; ++i)
        uitest::fire(*box.repeatTimer());
    QTest::mouseRelease(box.downButton(), Qt::LeftButton);
    EXPECT_EQ(box.text(), "1");
}

} // namespace
