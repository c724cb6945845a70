/*
 * Builds the texts that link tests expect to read, and runs this test program again as an
 * unprivileged user to see how an opening ends for him.
 */
#include "LinkTestSupport.h"

#include "provision/Messages.h"
#include "tests/support/LockFile.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

namespace linktest {

std::string message(const seriallink::PortError &error)
{
    return provision::PortErrorText(error).toStdString();
}

std::string busyMessage(const std::string &port, const std::string &program, long pid)
{
    return "Порт " + port + " занят программой " + program + " (процесс " + std::to_string(pid)
        + "). Закройте её и откройте порт снова";
}

std::string lostDeviceMessage(const std::string &port)
{
    return "Связь с прибором на " + port + " потеряна: адаптер отключён или обесточен. Порт закрыт";
}

std::string tryOpenAsNobody(const std::string &deviceDir, int comNumber, const std::string &groups)
{
    QProcess child;
    child.setProgram("setpriv");
    // With no groups given, the list is cleared, so the child does not keep root's extra groups
    // and gain access through them.
    const QString groupOption = groups.empty()
        ? QStringLiteral("--clear-groups")
        : QStringLiteral("--groups=") + QString::fromStdString(groups);
    child.setArguments({"--reuid=65534", "--regid=65534", groupOption, "--",
        QCoreApplication::applicationFilePath(), "--try-open", QString::fromStdString(deviceDir),
        QString::number(comNumber)});
    child.start();
    if (!child.waitForFinished(kPatienceMs)) {
        testsupport::killProgram(child);
        ADD_FAILURE() << "the child did not finish";
        return {};
    }
    // Exit code 1 is an expected outcome: the probe returns it for a refused opening, after
    // printing the message this function returns. A crash or a higher code means that the probe
    // itself did not work.
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() > 1)
        ADD_FAILURE() << "the child failed: " << child.readAllStandardError().toStdString();
    return child.readAllStandardOutput().trimmed().toStdString();
}

} // namespace linktest
