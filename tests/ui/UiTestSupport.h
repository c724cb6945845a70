#pragma once

#include "link/PortNaming.h"
#include "protocol/Interfaces.h"
#include "tests/support/DeviceDir.h"
#include "tests/support/WaitUntil.h"
#include "ui/Guard.h"
#include "ui/MessageBoxes.h"

#include <QGuiApplication>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <string>
#include <vector>

class QWidget;
class TForm1;

namespace uitest {

using testsupport::DeviceDir;
using testsupport::kPatienceMs;
using testsupport::spinFor;
using testsupport::waitUntil;

struct Box
{
    QString text;
    QString caption;
    ui::MessageIcon icon;
    bool busyPointer; // the busy pointer was up while the box was shown
};

// Stands in for the modal boxes: keeps what would have been shown.
class BoxRecorder
{
public:
    ui::MessageBoxFn fn()
    {
        return [this](const QString &text, const QString &caption, ui::MessageIcon icon) {
            boxes.push_back({text, caption, icon, QGuiApplication::overrideCursor() != nullptr});
        };
    }
    std::vector<Box> boxes;
};

// The application's error box, shown into a recorder, for the lifetime of this object.
class ErrorBoxes : public BoxRecorder
{
public:
    ErrorBoxes();
    ~ErrorBoxes();

private:
    ui::ErrorReporter m_previous;
};

// The window on screen and active, so that clicks move the keyboard focus as they do for a person.
void showActive(QWidget &window);

// memoLog's lines, the empty ones included.
QStringList logLines(const TForm1 &window);

// Replaces a field's text by typing, as the operator does; Cyrillic included.
void typeInto(QWidget *field, const QString &text);

// Fires a QTimer now, through its own timer event.
void fire(class QTimer &timer);

// The context menu that has just opened; nullptr, with a failure, when none did.
class QMenu *openMenu();
// Closes it and lets the window take that in.
void closeMenu(class QMenu *menu);

} // namespace uitest
