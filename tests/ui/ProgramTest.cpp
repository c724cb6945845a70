// The program as the operator and support meet it outside the window: --version and --help as a
// console program answers them, the version in the help button's tooltip, and the file dialogs'
// folders.

#include "UiTestSupport.h"
#include "ui/FileDialogs.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>

namespace {

struct Finished
{
    int exitCode;
    QProcess::ExitStatus status;
    QByteArray out;
    QByteArray err;
};

// The installed program, with no display at all: neither an X server nor a platform named.
Finished runProgram(const QStringList &arguments)
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(VELRIS_CONFIGURATOR), arguments);
    EXPECT_TRUE(program.waitForFinished(uitest::kPatienceMs));
    return {program.exitCode(), program.exitStatus(), program.readAllStandardOutput(),
        program.readAllStandardError()};
}

} // namespace

TEST(Program, VersionAndHelpAnswerOnStandardOutputWithNoDisplay)
{
    // Lines end as the system's console programs end them: standard output is in text mode.
#ifdef _WIN32
    const QByteArray lineEnd = "\r\n";
#else
    const QByteArray lineEnd = "\n";
#endif
    const QByteArray version = "velris-configurator " VELRIS_TEST_VERSION + lineEnd;
    const QByteArray usage = "Использование: velris-configurator [--help | --version]" + lineEnd;
    struct Row
    {
        QStringList arguments;
        QByteArray starts;
    };
    const Row rows[] = {
        {{"--version"}, version},
        {{"-v"}, version},
        {{"--help"}, usage},
        {{"-h"}, usage},
        // Qt's own options may come first.
        {{"-style", "fusion", "--version"}, version},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.arguments.join(u' ').toStdString());
        const Finished run = runProgram(row.arguments);
        EXPECT_EQ(run.status, QProcess::NormalExit);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.out.startsWith(row.starts)) << run.out.toStdString();
        EXPECT_EQ(run.err, "");
    }
    // The version alone, one line; the help names both keys and the command-line program.
    EXPECT_EQ(runProgram({"--version"}).out, version);
    const QString help = QString::fromUtf8(runProgram({"--help"}).out);
    for (const char *word : {"--help", "--version", "velris-cli"})
        EXPECT_TRUE(help.contains(QLatin1String(word))) << word;
}

TEST(Program, AnythingElseStartsTheWindow)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows needs no display: the window would open";
#endif
    // With no display to show it on, Qt refuses to start: the window was tried, not an answer.
    for (const QStringList &arguments : {QStringList(), QStringList {"--other"}}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const Finished run = runProgram(arguments);
        EXPECT_FALSE(run.status == QProcess::NormalExit && run.exitCode == 0);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.err.contains("platform plugin")) << run.err.toStdString();
    }
}

TEST(Program, TheHelpButtonsTooltipNamesTheVersion)
{
    TForm1 window;
    EXPECT_EQ(window.btnHelp->toolTip(), "Конфигуратор ЛОРК \"Велрис-М\" " VELRIS_TEST_VERSION);
}

TEST(FileDialogs, EachKindOfFileStartsWhereThatKindWasLastChosen)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    for (const char *folder : {"settings", "record", "log", "list", "other"})
        ASSERT_TRUE(QDir(root.path()).mkdir(QLatin1String(folder)));
    const auto in = [&](const char *folder, const char *name) {
        return root.filePath(QLatin1String(folder) + u'/' + QLatin1String(name));
    };
    // Files the dialogs that open a file can choose.
    for (const QString &path :
        {in("settings", "a.ini"), in("list", "l.csv"), in("other", "b.ini")}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString home = QDir::homePath();
    using ui::FileChoice;
    struct Row
    {
        const char *what;
        FileChoice choice;
        QString startsIn;
        QString chosen; // empty: cancelled
    };
    const Row rows[] = {
        {"settings saved first", FileChoice::SaveSettings, home, in("settings", "new.ini")},
        {"the record first", FileChoice::Record, home, in("record", "r.csv")},
        {"settings loaded: where they were saved", FileChoice::LoadSettings, in("settings", ""),
            in("other", "b.ini")},
        {"the log first", FileChoice::SaveLog, home, QString()},
        {"the log, cancelled before", FileChoice::SaveLog, home, in("log", "j.txt")},
        {"the list first", FileChoice::LoadList, home, in("list", "l.csv")},
        {"the record again", FileChoice::Record, in("record", ""), in("record", "r.csv")},
        {"settings saved: where they were loaded", FileChoice::SaveSettings, in("other", ""),
            QString()},
        {"the log again", FileChoice::SaveLog, in("log", ""), QString()},
        {"the list again", FileChoice::LoadList, in("list", ""), QString()},
    };
    QWidget owner;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        QString startedIn;
        bool shown = false;
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (dialog == nullptr)
                return;
            shown = true;
            startedIn = dialog->directory().absolutePath();
            if (row.chosen.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->selectFile(row.chosen);
            static_cast<QDialog *>(dialog)->accept();
        });
        const QString path = ui::AskForFile(&owner, row.choice);
        ASSERT_TRUE(shown);
        EXPECT_EQ(
            QDir::cleanPath(startedIn).toStdString(), QDir::cleanPath(row.startsIn).toStdString());
        EXPECT_EQ(path.toStdString(), row.chosen.toStdString());
    }
}
