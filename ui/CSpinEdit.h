#pragma once

#include "link/PortNaming.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTimer>
#include <QValidator>

namespace ui {

// One of the two arrow buttons inside the port box.
class SpinArrowButton : public QAbstractButton
{
    Q_OBJECT

public:
    enum class Direction { Up, Down };

    SpinArrowButton(Direction direction, QWidget *parent);

    Direction direction() const { return m_direction; }

signals:
    // After every release of the mouse button, over the button or not; QAbstractButton says
    // nothing when the release is elsewhere.
    void mouseLetGo();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Direction m_direction;
};

// What the port box lets be typed: an optional sign and ASCII digits, nothing else. Checked by
// hand: a regular expression would load and compile its engine before the window first shows.
class IntegerText : public QValidator
{
public:
    using QValidator::QValidator;
    static bool IsInteger(QStringView text);
    State validate(QString &input, int &position) const override;
};

} // namespace ui

// The port-number box: an edit holding an integer from 1 to 256 with an up and a down button.
//
// A click on a button steps when the mouse button is released over it; a button held down steps
// after 400 ms and then every 100 ms until it is released, and the release adds its own step.
// (QAbstractSpinBox steps on press, which is why this box does its own button handling.)
// Whatever the edit holds is read by one rule: an integer is pulled into range, anything else
// reads as 1. On focus loss the edit is made to show what it reads as.
//
// Its tooltip names the device behind the number. Its context menu (a right click, the menu key,
// Shift+F10, and Alt+Down or F4 as on a drop-down list) lists the ports present, each setting
// the number, above the usual editing items.
class TCSpinEdit : public QLineEdit
{
    Q_OBJECT

public:
    static constexpr int kRepeatDelayMs = 400;
    static constexpr int kRepeatIntervalMs = 100;

    explicit TCSpinEdit(
        seriallink::PortNaming naming = seriallink::PortNaming(), QWidget *parent = nullptr);

    int MinValue() const { return m_minValue; }
    int MaxValue() const { return m_maxValue; }

    // What the text reads as, without touching it.
    int Value() const;
    void SetValue(int value);
    // Makes the text show what it reads as and returns that value.
    int CommitValue();
    // Steps from what the text reads as; stops at the bounds.
    void StepBy(int steps);
    // The same as the operator's step (by a screen reader's action): the number chosen.
    void StepByOperator(int steps);

    // The operator changed the number since the box last took focus: typed, stepped or picked. A
    // number set by the program is no change of the operator's.
    bool ChangedSinceFocus() const { return m_changedSinceFocus; }

    // What the tooltip says about the current number.
    QString DeviceDescription() const;
    // Opens the list of ports below the box, as a drop-down list opens.
    void ShowPortList();

    // The reading rule on its own: integers are pulled into [minValue, maxValue], other text is
    // minValue.
    static int ReadValue(const QString &text, int minValue, int maxValue);

    ui::SpinArrowButton *upButton() const { return m_up; }
    ui::SpinArrowButton *downButton() const { return m_down; }
    QTimer *repeatTimer() { return &m_repeat; }

signals:
    // The operator chose a number: typed, stepped, or picked from the list.
    void numberChosen();

protected:
    bool event(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buttonPressed(ui::SpinArrowButton *button);
    void buttonReleased();
    void buttonClicked(ui::SpinArrowButton *button);
    void repeatTick();
    void placeButtons();
    int buttonWidth() const;

    seriallink::PortNaming m_naming;
    int m_minValue;
    int m_maxValue;
    ui::SpinArrowButton *m_up;
    ui::SpinArrowButton *m_down;
    ui::SpinArrowButton *m_held = nullptr;
    QTimer m_repeat;
    bool m_changedSinceFocus = false;
};
