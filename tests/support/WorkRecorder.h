#pragma once

#include "provision/UnitWork.h"

#include <QString>
#include <QStringList>

// A front end of the unit's work that keeps what it was told: the lines it logged, the alerts,
// and the new settings it was given (their object number "007" at start).
namespace testsupport {

class WorkRecorder : public provision::WorkView
{
public:
    void Log(const QString &line) override { log << line; }
    void Alert(const QString &message) override { alerts << message; }
    QString ObjectNumber() override { return objectNumber(); }
    void SetObjectNumber(const QString &number) override
    {
        fields.objectNumber = number.toStdU16String();
    }
    void ChooseNewSettings(const protocol::TDeviceSettings &settings) override
    {
        fields = settings;
    }

    QString objectNumber() const { return QString::fromStdU16String(fields.objectNumber); }

    QStringList log;
    QStringList alerts;
    protocol::TDeviceSettings fields {u"007", {}, {}, {}, {}};
};

} // namespace testsupport
