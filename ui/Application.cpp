#include "Application.h"

#include "Fonts.h"
#include "Texts.h"
#include "Unit1.h"
#include "provision/FileIo.h"
#include "provision/Messages.h"
#include "provision/QtTranslations.h"
#include "provision/QuitSignals.h"

#include <QApplication>
#include <QIcon>

#include <memory>

namespace ui {

static QString &applicationTitle()
{
    static QString title = ToQString(kApplicationTitle);
    return title;
}

QString ApplicationTitle()
{
    return applicationTitle();
}

void SetApplicationTitle(const QString &title)
{
    applicationTitle() = title;
}

QString WithFullStop(const QString &message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

ErrorReporter ErrorBoxReporter(MessageBoxFn show)
{
    return [show = std::move(show)](std::exception_ptr error) {
        show(WithFullStop(provision::ErrorText(error)), ApplicationTitle(), MessageIcon::Stop);
    };
}

void ShowErrorBox(std::exception_ptr error)
{
    ErrorBoxReporter([](const QString &text, const QString &caption, MessageIcon icon) {
        ShowModalMessageBox(QApplication::activeWindow(), text, caption, icon);
    })(error);
}

ErrorReporter SetUpApplication()
{
    QApplication::setApplicationName(QStringLiteral("velris-configurator"));
    QGuiApplication::setDesktopFileName(QStringLiteral("velris-configurator"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/velris-configurator.png")));
    provision::LoadQtTranslations();
    // The boxes speak in the window's font too.
    QApplication::setFont(WindowFont());
    // The main window needs nothing to get a task-bar button of its own: every top-level window
    // has one under Qt.
    SetApplicationTitle(ToQString(kApplicationTitle));
    return SetErrorReporter(ShowErrorBox);
}

void RunWindow(TForm1 &form)
{
    form.show();
    const auto endOnSignals = provision::QuitOnSignals([&form](int) {
        Guarded([&form] {
            form.close();
            // Also out of a modal box's loop, should one be open.
            QCoreApplication::quit();
        });
    });
    QApplication::exec();
}

int RunApplication(int argc, char **argv)
{
    std::unique_ptr<QApplication> application;
    ErrorReporter previousReporter;
    try {
        provision::TakeWriteSignalsAsErrors();
        application = std::make_unique<QApplication>(argc, argv);
        previousReporter = SetUpApplication();

        TForm1 form;
        RunWindow(form);
    } catch (...) {
        if (application)
            ShowErrorBox(std::current_exception());
        else
            ReportError(std::current_exception());
    }
    // No box can be shown once the application object is gone.
    if (previousReporter)
        SetErrorReporter(std::move(previousReporter));
    return 0;
}

} // namespace ui
