#pragma once

#include "provision/Messages.h"
#include "provision/RecordRow.h"
#include "provision/WriteRecord.h"

#include <QDate>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdio>

// A record of units written and the centre's list it was worked from, as the program writes and
// the centre hands them out: for the documents' pictures in docs/ and for the reports' benchmark.
namespace bench {

inline const QStringList kStreets {QStringLiteral("ул. Лесная"), QStringLiteral("ул. Садовая"),
    QStringLiteral("пр. Мира"), QStringLiteral("ул. Заводская"), QStringLiteral("ш. Энтузиастов")};
inline const QStringList kSites {QStringLiteral("Склад"), QStringLiteral("Магазин «Продукты»"),
    QStringLiteral("Аптека"), QStringLiteral("Офис ООО «Вектор»"), QStringLiteral("Гараж")};

inline protocol::TDeviceSettings sampleUnit(int n)
{
    const auto number = [n](int k) {
        return QStringLiteral("+7916%1%2").arg(n, 6, 10, QLatin1Char('0')).arg(k).toStdU16String();
    };
    return {QStringLiteral("%1").arg(n % 1000, 3, 10, QLatin1Char('0')).toStdU16String(), number(1),
        number(2), number(3), number(4)};
}

// Units 1..count, from object number first on, count a day over as many days as it takes (from
// 4 May 2026), on two ports taking turns; every differsEvery-th unit reads back another НОМЕР 2,
// every setAsideEvery-th is never read back (0: none). False when a file cannot be written.
inline bool writeSample(const QString &recordPath, const QString &listPath, int count, int perDay,
    int differsEvery, int setAsideEvery)
{
    QFile list(listPath);
    if (!list.open(QIODevice::WriteOnly))
        return false;
    QByteArray listBytes = "Объект;Адрес;Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\r\n";
    provision::WriteRecord record;
    try {
        record.Start(recordPath);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return false;
    }
    const QDate first(2026, 5, 4);
    for (int n = 1; n <= count; ++n) {
        const protocol::TDeviceSettings unit = sampleUnit(n);
        QStringList cells {kSites[n % kSites.size()] + QStringLiteral(" №%1").arg(n),
            QStringLiteral("\"%1, %2\"").arg(kStreets[n % kStreets.size()]).arg(n % 120 + 1)};
        for (const protocol::SettingsField field : protocol::kSettingsFields)
            cells << QString::fromStdU16String(protocol::FieldText(unit, field));
        listBytes += cells.join(u';').toUtf8() + "\r\n";

        const int inDay = (n - 1) % perDay;
        const QString date = first.addDays((n - 1) / perDay).toString(Qt::ISODate);
        const QString port = n % 2 ? QStringLiteral("COM3") : QStringLiteral("COM4");
        const int second = 8 * 3600 + 15 * 60 + inDay * 170;
        const auto at = [&](int offset) {
            const int s = second + offset;
            return QStringLiteral("%1:%2:%3")
                .arg(s / 3600, 2, 10, QLatin1Char('0'))
                .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                .arg(s % 60, 2, 10, QLatin1Char('0'));
        };
        using provision::RecordResult;
        const auto row = [&](int offset, RecordResult result,
                             const protocol::TDeviceSettings &read) {
            provision::RecordRow made;
            made.date = date;
            made.time = at(offset);
            made.port = port;
            made.pc = QStringLiteral("office-pc");
            made.operatorName = n % 2 ? QStringLiteral("Иванов") : QStringLiteral("Петров");
            made.version = provision::ProgramVersion();
            // Every seventh unit comes back from another site; the others from the factory.
            made.before = n % 7 == 3
                ? protocol::TDeviceSettings {u"045", u"+79035550101", u"+79035550102", u"", u""}
                : protocol::TDeviceSettings {u"000", u"", u"", u"", u""};
            made.values = unit;
            made.result = result;
            made.readBack = read;
            if (read.number2 != unit.number2)
                made.differing = {protocol::SettingsField::Number2};
            return made;
        };
        bool good = !record.Add(row(0, RecordResult::Written, unit));
        if (setAsideEvery > 0 && n % setAsideEvery == 0) {
        } else if (differsEvery > 0 && n % differsEvery == 0) {
            protocol::TDeviceSettings read = unit;
            read.number2 = u"+79160000000";
            good = good && !record.Add(row(41, RecordResult::Differs, read));
        } else {
            good = good && !record.Add(row(38, RecordResult::Verified, unit));
        }
        if (!good)
            return false;
    }
    return list.write(listBytes) == listBytes.size();
}

} // namespace bench
