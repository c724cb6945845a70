#include "LinkTestSupport.h"

#include "link/Guard.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace linktest {

namespace {

seriallink::ErrorReporter g_previous;

} // namespace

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

ReportedErrors::ReportedErrors()
{
    g_previous = seriallink::SetErrorReporter([this](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            m_messages.push_back(e.what());
        } catch (...) {
            m_messages.push_back("(not a std::exception)");
        }
    });
}

ReportedErrors::~ReportedErrors()
{
    seriallink::SetErrorReporter(g_previous);
}

std::string tryOpenAsNobody(const std::string &deviceDir, int comNumber)
{
    QProcess child;
    child.setProgram("setpriv");
    child.setArguments({"--reuid=65534", "--regid=65534", "--clear-groups", "--",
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
