#include "WhoWorks.h"

#include <QDir>
#include <QSysInfo>

namespace provision {

QString SystemUserName()
{
    // USER and LOGNAME on POSIX, USERNAME on Windows; a service with none still has a home.
    for (const char *variable : {"USER", "LOGNAME", "USERNAME"}) {
        const QString name = qEnvironmentVariable(variable).trimmed();
        if (!name.isEmpty())
            return name;
    }
    const QString home = QDir::home().dirName();
    return home.isEmpty() ? QStringLiteral("?") : home;
}

QString ComputerName()
{
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? QStringLiteral("?") : name;
}

QString BenchName(const QString &pc, const QString &port)
{
    return port.isEmpty() ? pc : pc + u':' + port;
}

} // namespace provision
