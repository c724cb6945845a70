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
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>

#ifdef _WIN32
#include <windows.h>
#endif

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
    // Decoding the icon and handing it to the window system takes a few milliseconds: the window
    // is not kept waiting for them, the icon follows once the map request is out.
    QTimer::singleShot(0, &form,
        [] { QApplication::setWindowIcon(QIcon(QStringLiteral(":/velris-configurator.png"))); });
    const auto endOnSignals = provision::QuitOnSignals([&form](int) {
        Guarded([&form] {
            form.close();
            // Also out of a modal box's loop, should one be open.
            QCoreApplication::quit();
        });
    });
    QApplication::exec();
}

// Writes text to standard output as a console program does; false when it could not.
static bool printOut(const QString &text)
{
#ifdef _WIN32
    // A window program has no console of its own: it answers in the one it was started from.
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if ((out == nullptr || out == INVALID_HANDLE_VALUE || GetFileType(out) == FILE_TYPE_UNKNOWN)
        && AttachConsole(ATTACH_PARENT_PROCESS) && std::freopen("CONOUT$", "w", stdout) == nullptr)
        return false;
    SetConsoleOutputCP(CP_UTF8);
#endif
    const QByteArray bytes = text.toUtf8();
    return std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout)
        == std::size_t(bytes.size())
        && std::fflush(stdout) == 0;
}

std::optional<int> AnswerWithoutWindow(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        QString text;
        if (std::strcmp(argument, "--version") == 0 || std::strcmp(argument, "-v") == 0)
            text = QStringLiteral("velris-configurator " VELRIS_VERSION "\n");
        else if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0)
            text = ToQString(kUsage).arg(QStringLiteral("velris-configurator"));
        else
            continue;
        return printOut(text) ? 0 : 1;
    }
    return std::nullopt;
}

int RunApplication(int argc, char **argv)
{
    std::unique_ptr<QApplication> application;
    ErrorReporter previousReporter;
    try {
        provision::TakeWriteSignalsAsErrors();
        if (const std::optional<int> answered = AnswerWithoutWindow(argc, argv))
            return *answered;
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
