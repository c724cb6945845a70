#pragma once

#include "provision/Messages.h"
#include "provision/RecordRow.h"
#include "provision/WriteRecord.h"
#include "tests/support/Files.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// What the reports' tests share: a morning's record and its list written as the program writes
// them, and a PDF read back as a person's tools read it: its text by pdftotext, its QR codes by
// zbarimg from pdftoppm's rendering (poppler-utils, zbar-tools).
namespace testsupport {

// A program run to its end: its exit code (-1 when it crashed), stdout and stderr.
struct ProgramRun
{
    int exitCode = -1;
    QByteArray out;
    QString err;
    QString text() const { return QString::fromUtf8(out); }
};

inline ProgramRun runProgram(const QString &program, const QStringList &arguments,
    const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not finish";
    }
    ProgramRun run;
    run.out = process.readAllStandardOutput();
    run.err = QString::fromUtf8(process.readAllStandardError());
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

// The text of a PDF's pages first to last (0: all), laid out as on the page.
inline QString pdfText(const QString &pdf, int first = 0, int last = 0)
{
    QStringList arguments {QStringLiteral("-layout")};
    if (first > 0)
        arguments << QStringLiteral("-f") << QString::number(first);
    if (last > 0)
        arguments << QStringLiteral("-l") << QString::number(last);
    arguments << pdf << QStringLiteral("-");
    const ProgramRun run = runProgram(QStringLiteral("pdftotext"), arguments);
    EXPECT_EQ(run.exitCode, 0) << "pdftotext " << pdf.toStdString();
    return run.text();
}

// The words of a page whose box reaches below y points from its top (pdftotext -bbox), in their
// order, joined by spaces: what stands in a band at the page's foot, or runs off it.
inline QString pdfWordsBelow(const QString &pdf, int page, double y)
{
    const ProgramRun run = runProgram(QStringLiteral("pdftotext"),
        {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
            QString::number(page), pdf, QStringLiteral("-")});
    const QRegularExpression word(
        QStringLiteral("<word xMin=\"[\\d.]+\" yMin=\"[\\d.]+\" xMax=\"[\\d.]+\" "
                       "yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QStringList below;
    for (auto it = word.globalMatch(run.text()); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.captured(1).toDouble() > y)
            below << match.captured(2);
    }
    return below.join(u' ');
}

// pdfinfo's fields of a PDF: "Pages", "Page size", …
inline QString pdfInfo(const QString &pdf, const QString &field)
{
    const QString info = runProgram(QStringLiteral("pdfinfo"), {pdf}).text();
    for (const QString &line : info.split(u'\n')) {
        if (line.startsWith(field + u':'))
            return line.mid(field.size() + 1).trimmed();
    }
    return {};
}

// The QR codes on a page, as zbarimg decodes them from a rendering at 150 dpi, one a line.
inline QStringList qrCodes(const QString &pdf, int page)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("page"));
    runProgram(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-png"),
            QStringLiteral("-singlefile"), QStringLiteral("-f"), QString::number(page),
            QStringLiteral("-l"), QString::number(page), pdf, png});
    const QString codes = runProgram(QStringLiteral("zbarimg"),
        {QStringLiteral("-q"), QStringLiteral("--raw"), QStringLiteral("-Sdisable"),
            QStringLiteral("-Sqrcode.enable"), png + QStringLiteral(".png")})
                              .text();
    QStringList found = codes.split(u'\n', Qt::SkipEmptyParts);
    return found;
}

// Unit n of a morning: object number 006 + n, its four numbers from it.
inline protocol::TDeviceSettings morningUnit(int n)
{
    const auto number = [n](int k) {
        return QStringLiteral("+799900%1%2")
            .arg(n, 4, 10, QLatin1Char('0'))
            .arg(k)
            .toStdU16String();
    };
    return {QStringLiteral("%1").arg(6 + n, 3, 10, QLatin1Char('0')).toStdU16String(), number(1),
        number(2), number(3), number(4)};
}

// The site of unit n, as the centre's list names it.
inline QString morningSite(int n)
{
    return QStringLiteral("Склад №%1").arg(n);
}

// The centre's list of units 1..count: "Объект;Адрес" beside the five values.
inline QString writeMorningList(const QTemporaryDir &dir, const QString &name, int count)
{
    QByteArray bytes = "Объект;Адрес;Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\r\n";
    for (int n = 1; n <= count; ++n) {
        const protocol::TDeviceSettings u = morningUnit(n);
        QStringList cells {morningSite(n), QStringLiteral("\"ул. Лесная, %1, Москва\"").arg(n)};
        for (const protocol::SettingsField field : protocol::kSettingsFields)
            cells << QString::fromStdU16String(protocol::FieldText(u, field));
        bytes += cells.join(u';').toUtf8() + "\r\n";
    }
    return writeFile(dir, name, bytes);
}

// A row of the record as a bench of the morning writes it: on office-pc, by Иванов on COM33 and
// Петров on COM34, into a unit that came from the factory (000); a read-back differs where
// readBack does.
inline provision::RecordRow morningRow(const QString &date, const QString &time,
    const QString &port, const protocol::TDeviceSettings &values, provision::RecordResult result,
    const protocol::TDeviceSettings &readBack)
{
    provision::RecordRow row;
    row.date = date;
    row.time = time;
    row.port = port;
    row.pc = QStringLiteral("office-pc");
    row.operatorName
        = port.startsWith(u"COM33") ? QStringLiteral("Иванов") : QStringLiteral("Петров");
    row.version = provision::ProgramVersion();
    row.before = protocol::TDeviceSettings {u"000", u"", u"", u"", u""};
    row.values = values;
    row.result = result;
    row.readBack = readBack;
    for (const protocol::SettingsField field : protocol::kSettingsFields) {
        if (protocol::FieldText(values, field) != protocol::FieldText(readBack, field))
            row.differing.push_back(field);
    }
    return row;
}

// The record of units 1..count on two ports, taking turns, as the program writes it: each a frame
// and its read-back; the units in differs read back with another НОМЕР 2, those in unchecked never
// read back. Returns the record's tip.
inline QString writeMorningRecord(const QString &path, int count,
    const std::vector<int> &differs = {}, const std::vector<int> &unchecked = {},
    const QString &date = QStringLiteral("2026-05-04"))
{
    using provision::RecordResult;
    provision::WriteRecord record;
    record.Start(path);
    for (int n = 1; n <= count; ++n) {
        const QString port = QStringLiteral("COM%1 (/dev/ttyUSB%2)").arg(33 + n % 2).arg(n % 2);
        const protocol::TDeviceSettings u = morningUnit(n);
        const QString at = QStringLiteral("%1:%2")
                               .arg(8 + n / 60, 2, 10, QLatin1Char('0'))
                               .arg(n % 60, 2, 10, QLatin1Char('0'));
        EXPECT_FALSE(record.Add(
            morningRow(date, at + QStringLiteral(":05"), port, u, RecordResult::Written, u)));
        if (std::count(unchecked.begin(), unchecked.end(), n))
            continue;
        protocol::TDeviceSettings read = u;
        if (std::count(differs.begin(), differs.end(), n))
            read.number2 = u"+70000000002";
        EXPECT_FALSE(
            record.Add(morningRow(date, at + QString::fromLatin1(read == u ? ":30" : ":40"), port,
                u, read == u ? RecordResult::Verified : RecordResult::Differs, read)));
    }
    return record.Tip();
}

} // namespace testsupport
