/*
 * Works real widgets for the UI tests and reads back what they show. Typed keys and timer firings
 * go in as events, so the widgets' own handlers and filters run as they would in use. The fatal
 * checks in showActive() and fire() end just that helper, not the test that called it.
 */
#include "UiTestSupport.h"

#include "ui/Application.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTextBlock>
#include <QTimer>
#include <QTimerEvent>

#include <gtest/gtest.h>

namespace uitest {

// The earlier reporter is kept for the destructor to put back, so objects of this class must end
// in the reverse order of their creation.
ErrorBoxes::ErrorBoxes()
    : m_previous(ui::SetErrorReporter(ui::ErrorBoxReporter(fn())))
{ }

ErrorBoxes::~ErrorBoxes()
{
    ui::SetErrorReporter(m_previous);
}

void showActive(QWidget &window)
{
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

QStringList logLines(const TForm1 &window)
{
    const QTextDocument *document = window.memoLog->document();
    QStringList lines;
    // An empty document still has one block, which would otherwise be returned as one empty line.
    if (document->isEmpty())
        return lines;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        lines << block.text();
    return lines;
}

void typeInto(QWidget *field, const QString &text)
{
    field->setFocus();
    if (auto *edit = qobject_cast<QLineEdit *>(field))
        edit->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    // QTest::keyClicks cannot type Cyrillic in this Qt: one key event per character instead.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

void fire(QTimer &timer)
{
    ASSERT_TRUE(timer.isActive());
    // QTimer reacts only to an event that carries its own timer id.
    QTimerEvent event(timer.timerId());
    QCoreApplication::sendEvent(&timer, &event);
}

QMenu *openMenu()
{
    QMenu *menu = nullptr;
    // EXPECT, because gtest's ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(waitUntil([&] {
        menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        return menu != nullptr;
    }));
    return menu;
}

void closeMenu(QMenu *menu)
{
    menu->close();
    QApplication::processEvents();
}

} // namespace uitest
