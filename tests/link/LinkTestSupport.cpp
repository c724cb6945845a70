#include "LinkTestSupport.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace linktest {

void spinFor(int ms)
{
    QTest::qWait(ms);
}

DeviceDir::DeviceDir()
{
    if (!m_dir.isValid())
        throw std::runtime_error("no temporary folder");
}

void DeviceDir::link(const std::string &name, const std::string &target)
{
    const std::string where = path() + "/" + name;
    if (::symlink(target.c_str(), where.c_str()) != 0)
        throw std::runtime_error("cannot link " + where);
}

void DeviceDir::openToEveryone()
{
    ::chmod(path().c_str(), 0755);
}

std::string DeviceDir::path() const
{
    return m_dir.path().toStdString();
}

std::string tryOpenAsNobody(const std::string &deviceDir, int comNumber, const std::string &groups)
{
    QProcess child;
    child.setProgram("setpriv");
    const QString groupOption = groups.empty()
        ? QStringLiteral("--clear-groups")
        : QStringLiteral("--groups=") + QString::fromStdString(groups);
    child.setArguments({"--reuid=65534", "--regid=65534", groupOption, "--",
        QCoreApplication::applicationFilePath(), "--try-open", QString::fromStdString(deviceDir),
        QString::number(comNumber)});
    child.start();
    if (!child.waitForFinished(kPatienceMs)) {
        child.kill();
        child.waitForFinished();
        ADD_FAILURE() << "the child did not finish";
        return {};
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() > 1)
        ADD_FAILURE() << "the child failed: " << child.readAllStandardError().toStdString();
    return child.readAllStandardOutput().trimmed().toStdString();
}

} // namespace linktest
