// velris-report run as a script runs it, with no display, and its PDFs read back as a person's
// tools read them: the text by pdftotext, the QR codes by zbarimg from pdftoppm's rendering.

#include "provision/RecordReader.h"
#include "report/Handover.h"
#include "report/Reports.h"
#include "tests/support/PrintText.h"
#include "tests/support/Reports.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using testsupport::morningSite;
using testsupport::morningUnit;
using testsupport::pdfText;
using testsupport::qrCodes;

using ReportRun = testsupport::ProgramRun;

// Starts the program as a process of its own, at the path the build puts in VELRIS_REPORT, and
// waits for its exit code and both outputs. Only the copy of the environment made here is changed,
// so the test process keeps its own.
ReportRun runReport(const QStringList &arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display of any kind: the program needs none.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // A platform chosen for the tests themselves must not reach the program, or it could hide that
    // the program cannot pick one without a display.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return testsupport::runProgram(QStringLiteral(VELRIS_REPORT), arguments, env);
}

// The object number of the morning's unit n as text. The numbers run six ahead of n: unit 1 is
// 007, unit 5 is 011, unit 10 is 016.
QString object(int n)
{
    return QString::fromStdU16String(morningUnit(n).objectNumber);
}

// The line of the protocol's text that holds a unit's row: its object number after its line.
QString unitLine(const QString &text, int n)
{
    // The digits in front are the line number and the space after %1 ends the object number, so a
    // longer number that starts the same does not match. MultilineOption makes ^ and $ hold at
    // each line of the page's text. Without a match captured(0) is empty, which the tests read as
    // "no such row"; with several matches the first is taken.
    const QRegularExpression row(QStringLiteral("^\\s*\\d+\\s+%1\\s.*$").arg(object(n)),
        QRegularExpression::MultilineOption);
    return row.match(text).captured(0).trimmed();
}

// GoogleTest builds a new fixture for each test, so each has its own directory, record and list,
// and may append to the record, damage it or replace it without touching another test.
class ReportProgram : public testing::Test
{
protected:
    // A morning of ten units on two ports: 011 (unit 5) read back with another НОМЕР 2, 014
    // (unit 8) written and never read back.
    void SetUp() override
    {
        // A fatal failure here keeps the test's body from running, so no test goes on with paths
        // in a directory that was not made.
        ASSERT_TRUE(m_dir.isValid());
        m_record = m_dir.filePath(QStringLiteral("units.csv"));
        // Two rows a unit, written and checked, but one for unit 8: 10 * 2 - 1 = 19 rows under the
        // header. The tip returned is that of row 19.
        m_tip = testsupport::writeMorningRecord(m_record, 10, {5}, {8});
        // Two rows more than there are units, so the list has something left over even where each
        // unit written was verified.
        m_list = testsupport::writeMorningList(m_dir, QStringLiteral("centre.csv"), 12);
    }
    QString pdf(const QString &name) const { return m_dir.filePath(name); }

    // Removes the directory with the record, the list and the PDFs when the fixture goes.
    QTemporaryDir m_dir;
    // The tip is the one SetUp got. A test that adds rows to the record or writes it anew has a
    // later tip and cannot compare with this one.
    QString m_record, m_list, m_tip;
};

TEST_F(ReportProgram,
    TheProtocolOfAMorningSaysItsHeadCountsAndEveryUnitMarkingTheSetAsideAndTheMismatch)
{
    // A row a spreadsheet cut: passed over, and said.
    QFile cut(m_record);
    // Append keeps the 19 chained rows as they are; the broken one comes after them. That is why
    // the head can say both that the chain is unchanged and that one row was passed over.
    ASSERT_TRUE(cut.open(QIODevice::Append));
    // Three whole cells, and a fourth that stops inside the object number.
    cut.write("\"2026-05-04\";\"08:30:00\";\"COM3\";=\"0\r\n");
    // Closed before the run, so that the bytes are out of QFile's buffer when the other process
    // opens the record.
    cut.close();
    const ReportRun run = runReport({QStringLiteral("protocol"), m_record, QStringLiteral("--list"),
        m_list, QStringLiteral("-o"), pdf(QStringLiteral("protocol.pdf"))});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.text(),
        QStringLiteral("Отчёт для пульта записан в файл %1: приборов 10, страниц 1\n")
            .arg(pdf(QStringLiteral("protocol.pdf"))));
    const QString text = pdfText(pdf(QStringLiteral("protocol.pdf")));
    // The texts of the head are looked for one by one, and a failure prints the page. The chain
    // counts 19 rows: the cut row is not among them and has its own line with the number 1.
    for (const QString &head : {
             QStringLiteral("Протокол записи приборов ЛОРК \"Велрис-М\" для пульта"),
             QStringLiteral("Список: ") + m_list,
             QStringLiteral("Протокол записи: ") + m_record,
             QStringLiteral("Даты: 2026-05-04"),
             QStringLiteral(
                 "Компьютеры и порты: office-pc: COM34 (/dev/ttyUSB1), COM33 (/dev/ttyUSB0)"),
             QStringLiteral("Операторы: Петров, Иванов"),
             QStringLiteral("Версия программы записи: ") + provision::ProgramVersion(),
             QStringLiteral("(вершина цепочки): ") + m_tip,
             QStringLiteral("Протокол записи не изменён: строк в цепочке 19"),
             QStringLiteral("Строк протокола записи не прочитано и пропущено: 1"),
             QStringLiteral("стр. 1 из 1"),
         })
        EXPECT_TRUE(text.contains(head)) << head.toStdString() << "\n" << text.toStdString();
    // Twelve rows in the list, eight verified.
    EXPECT_TRUE(text.contains(QRegularExpression(
        QStringLiteral("Проверено: 8\\s+Не совпали: 1\\s+Могут хранить номер \\(записаны без "
                       "проверки, отложены\\): 1\\s+Осталось строк списка: 4"))))
        << text.toStdString();
    // The ten units split into 8 verified, 1 mismatch and 1 set aside. The list's remainder is 12
    // - 8 = 4: units 5 and 8, which are not done, and the two rows that were never written.
    for (int n = 1; n <= 10; ++n) {
        const QString line = unitLine(text, n);
        // Fatal, because the checks below would all fail on an empty line and say less about the
        // reason.
        ASSERT_FALSE(line.isEmpty()) << "no row of " << object(n).toStdString();
        // The space after the site closes its number: without it, a site ending in №1 would also
        // be found in a row whose number merely begins with 1.
        EXPECT_TRUE(line.contains(morningSite(n) + u' ')) << line.toStdString();
        EXPECT_TRUE(line.contains(QString::fromStdU16String(morningUnit(n).number4)));
        // What the unit held before: the factory's object number; and who wrote it.
        EXPECT_TRUE(line.contains(QStringLiteral(" 000 "))) << line.toStdString();
        // The operator is the last column, and the two take turns: odd units are Петров's, even
        // ones Иванов's.
        EXPECT_TRUE(line.endsWith(n % 2 ? QStringLiteral("Петров") : QStringLiteral("Иванов")))
            << line.toStdString();
        EXPECT_TRUE(line.startsWith(QStringLiteral("%1 ").arg(n + 1)))
            << "the list's line: " << line.toStdString();
        // unitLine gives a single line of the page's text, so just the beginning of a longer
        // result is looked for in it. What the mismatch read back is looked for in the whole text
        // after the loop.
        const QString result = n == 5 ? QStringLiteral("✗ НЕ СОВПАДАЮТ:")
            : n == 8                  ? QStringLiteral("⚠ ЗАПИСАН БЕЗ")
                                      : QStringLiteral("проверен");
        EXPECT_TRUE(line.contains(result)) << line.toStdString();
    }
    // The mismatch says what was read back.
    EXPECT_TRUE(text.contains(QStringLiteral("НОМЕР 2 +70000000002")));
    // The font is in the file: Cyrillic reads back whatever the reader has installed.
    const QString fonts
        = testsupport::runProgram(QStringLiteral("pdffonts"), {pdf(QStringLiteral("protocol.pdf"))})
              .text();
    // The space after the name ends it, so a variant with a suffix, such as a bold one, does not
    // pass for the plain font.
    EXPECT_TRUE(fonts.contains(QStringLiteral("DejaVuSans "))) << fonts.toStdString();
    // The first two lines of pdffonts are its column titles and the dashes under them. In the
    // rest, the three yes/no columns say embedded, subset and has a Unicode map; the first and the
    // last must be yes, while a subset or a whole font will both do.
    for (const QString &font : fonts.split(u'\n', Qt::SkipEmptyParts).mid(2))
        EXPECT_TRUE(font.contains(QRegularExpression(QStringLiteral(" yes +(yes|no) +yes "))))
            << "not embedded: " << font.toStdString();
}

TEST_F(ReportProgram, ALongProtocolRepeatsTheTableHeadOnEveryPageAndNumbersThePages)
{
    // The record of SetUp is still there and these units go after it, so the record holds 10 + 150
    // = 160 units, with unit numbers 1 to 10 in it twice.
    testsupport::writeMorningRecord(m_record, 150);
    const QString file = pdf(QStringLiteral("long.pdf"));
    const ReportRun run
        = runReport({QStringLiteral("protocol"), m_record, QStringLiteral("-o"), file});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const int pages = testsupport::pdfInfo(file, QStringLiteral("Pages")).toInt();
    // At least three pages, so that there is one between the first and the last. It also stops the
    // test if pdfinfo gave no number, as toInt then returns 0.
    ASSERT_GT(pages, 2);
    EXPECT_TRUE(run.text().contains(QStringLiteral("приборов 160, страниц %1").arg(pages)))
        << run.text().toStdString();
    QString all;
    // Each page is read alone: in the text of the whole file, a head missing from one page would
    // be covered by the others.
    for (int page = 1; page <= pages; ++page) {
        const QString text = pdfText(file, page, page);
        EXPECT_TRUE(text.contains(QRegularExpression(
            QStringLiteral("Строка\\s+Номер\\s+НОМЕР 1\\s+НОМЕР 2\\s+НОМЕР 3\\s+НОМЕР 4\\s+Было"))))
            << "page " << page << ":\n"
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("стр. %1 из %2").arg(page).arg(pages)))
            << "page " << page;
        all += text;
    }
    // Every unit once, from the first record's ten and then the 150 appended.
    EXPECT_EQ(all.count(QString::fromStdU16String(morningUnit(150).number1)), 1);
    // Unit 10 is in both parts of the record and has a row for each writing; unit 150 is in the
    // second part alone.
    EXPECT_EQ(all.count(QString::fromStdU16String(morningUnit(10).number1)), 2);
    // Eight from the first ten and the 150 appended, which have neither a mismatch nor a unit set
    // aside. Units are counted by writing, not by object number.
    EXPECT_TRUE(all.contains(QStringLiteral("Проверено: 158")));
}

// Ten units less the mismatch and the one set aside make eight sheets, one to a page. The first
// sheet is checked in full, down to its code, and then a single label is made for the last unit.
TEST_F(ReportProgram, TheSheetsAreOfTheVerifiedUnitsAloneEachWithItsNumbersTheirNotesAndAQrCode)
{
    const QString file = pdf(QStringLiteral("sites.pdf"));
    const ReportRun run = runReport({QStringLiteral("sites"), m_record, QStringLiteral("--list"),
        m_list, QStringLiteral("-o"), file});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.text().contains(QStringLiteral("листов 8"))) << run.text().toStdString();
    ASSERT_EQ(testsupport::pdfInfo(file, QStringLiteral("Pages")), QStringLiteral("8"));
    // A4 upright in points: 210 by 297 mm at 72 points to the inch.
    EXPECT_TRUE(
        testsupport::pdfInfo(file, QStringLiteral("Page size")).startsWith(u"595 x 842 pts"));
    const QString all = pdfText(file);
    EXPECT_FALSE(all.contains(QStringLiteral("Объект 011"))) << "a mismatch got a sheet";
    EXPECT_FALSE(all.contains(QStringLiteral("Объект 014"))) << "a unit set aside got a sheet";

    const QString first = pdfText(file, 1, 1);
    const protocol::TDeviceSettings u = morningUnit(1);
    for (const QString &line :
        {QStringLiteral("Объект 007"), QStringLiteral("Объект: Склад №1"),
            QStringLiteral("Адрес: ул. Лесная, 1, Москва"),
            QStringLiteral("НОМЕР 1: ") + QString::fromStdU16String(u.number1),
            QStringLiteral("НОМЕР 4: ") + QString::fromStdU16String(u.number4),
            QStringLiteral(
                "НОМЕР 3 - номер, на который будут отправлятся SMS, когда задействована SIM1"),
            QStringLiteral("Дата записи: 2026-05-04 08:01:30"), QStringLiteral("Оператор: Петров")})
        EXPECT_TRUE(first.contains(line)) << line.toStdString() << "\n" << first.toStdString();
    // The hash of the row of unit 1's check, as the record's reader reads it: line 3.
    provision::RecordReader reader(m_record);
    while (reader.Next() && reader.Line() < 3) { }
    // The arg that takes four values puts them in at one pass, so nothing inside a number is taken
    // for a place marker. The link is added at the end as it stands in the record.
    const QString code
        = QStringLiteral("OBJ=007;N1=%1;N2=%2;N3=%3;N4=%4;HASH=")
              .arg(QString::fromStdU16String(u.number1), QString::fromStdU16String(u.number2),
                  QString::fromStdU16String(u.number3), QString::fromStdU16String(u.number4))
        + reader.Row().link;
    EXPECT_TRUE(code.contains(QRegularExpression(QStringLiteral("HASH=2:[0-9a-f]{64}$"))));
    // Compared as a list, so a second code on the sheet would fail as well as a wrong one.
    EXPECT_EQ(qrCodes(file, 1), QStringList {code});

    // One label of one unit asked for, A6.
    const QString label = pdf(QStringLiteral("label.pdf"));
    // Unit 10 is object 016. Its label has to be the single page of the file, though seven other
    // units are verified too.
    ASSERT_EQ(runReport({QStringLiteral("sites"), m_record, QStringLiteral("--list"), m_list,
                            QStringLiteral("--labels"), QStringLiteral("--object"), object(10),
                            QStringLiteral("-o"), label})
                  .exitCode,
        0);
    EXPECT_EQ(testsupport::pdfInfo(label, QStringLiteral("Pages")), QStringLiteral("1"));
    // A6, 105 by 148 mm, in whole points.
    EXPECT_EQ(
        testsupport::pdfInfo(label, QStringLiteral("Page size")), QStringLiteral("297 x 420 pts"));
    const QStringList codes = qrCodes(label, 1);
    ASSERT_EQ(codes.size(), 1);
    // Just the beginning is compared here; the full form of a code is checked on the first sheet
    // above.
    EXPECT_TRUE(codes[0].startsWith(
        QStringLiteral("OBJ=016;N1=") + QString::fromStdU16String(morningUnit(10).number1)));
}

TEST_F(ReportProgram, TheTipIsOnTheFirstPageAsAQrCodeAndAChainThatBreaksIsSaid)
{
    const QString file = pdf(QStringLiteral("tip.pdf"));
    ASSERT_EQ(
        runReport({QStringLiteral("protocol"), m_record, QStringLiteral("-o"), file}).exitCode, 0);
    // The code holds the tip exactly as the writer of the record returned it, so it can be
    // compared with one kept elsewhere.
    EXPECT_EQ(qrCodes(file, 1), QStringList {m_tip});

    // One number changed in a spreadsheet: the protocol is still made, and says where.
    QByteArray bytes = testsupport::readFile(m_record);
    const QByteArray number = QString::fromStdU16String(morningUnit(2).number1).toUtf8();
    // Must hold before the replacement: with the number absent, indexOf would give -1, which is no
    // position to replace at.
    ASSERT_GT(bytes.count(number), 0);
    bytes.replace(bytes.indexOf(number), number.size(), QByteArray(number).replace("9990", "9991"));
    // The same name in the same directory as m_record, so this replaces the record that the next
    // run reads.
    testsupport::writeFile(m_dir, QStringLiteral("units.csv"), bytes);
    // A broken chain is not a refusal: the exit code stays 0 and the PDF is made again over the
    // first one.
    ASSERT_EQ(
        runReport({QStringLiteral("protocol"), m_record, QStringLiteral("-o"), file}).exitCode, 0);
    EXPECT_TRUE(pdfText(file, 1, 1).contains(QStringLiteral("строка 4 изменена")))
        << pdfText(file, 1, 1).toStdString();
}

// Each refusal says why and has its exit code; nothing is written.
TEST_F(ReportProgram, EachRefusalSaysWhyWithItsExitCode)
{
    // The cases share this path. None may create it, so a file found after one case was made by
    // that case.
    const QString out = pdf(QStringLiteral("refused.pdf"));
    const QString other = m_dir.filePath(QStringLiteral("other.csv"));
    // A well-formed list whose one object, 200, is not in the record.
    testsupport::writeFile(m_dir, QStringLiteral("other.csv"),
        "Объект;Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\r\nИной;200;+7;+7;+7;+7\r\n");
    // The bytes before the first case, to compare with once the last one, which names the record
    // as its own output, has run.
    const QByteArray record = testsupport::readFile(m_record);
    // A record whose one unit was never read back: no unit verified.
    const QString unchecked = m_dir.filePath(QStringLiteral("unchecked.csv"));
    testsupport::writeMorningRecord(unchecked, 1, {}, {1});
    struct Case
    {
        QStringList arguments;
        // 2 is a command line that cannot be carried out, 3 a record that cannot be read, 4 a list
        // that does not belong to the record, 5 no units in the dates asked for, 6 a unit asked
        // for that is not verified. Scripts tell the refusals apart by these, so a changed code
        // breaks them.
        int exitCode;
        // The first line of the error output, compared whole.
        QString said;
    } cases[] = {
        {{QStringLiteral("protocol"), m_list, QStringLiteral("-o"), out}, 3,
            QStringLiteral("Отчёт для пульта не составлен: протокол записи не прочитан: файл %1 — "
                           "не протокол записи")
                .arg(m_list)},
        {{QStringLiteral("protocol"), m_record, QStringLiteral("--list"), other,
             QStringLiteral("-o"), out},
            4,
            QStringLiteral("Отчёт для пульта не составлен: список объектов %1 не подходит к "
                           "протоколу записи %2: ни один прибор протокола не записан из строк "
                           "этого списка")
                .arg(other, m_record)},
        {{QStringLiteral("protocol"), m_record, QStringLiteral("--from"),
             QStringLiteral("2026-05-05"), QStringLiteral("--to"), QStringLiteral("2026-05-06"),
             QStringLiteral("-o"), out},
            5,
            QStringLiteral("Отчёт для пульта не составлен: в протоколе записи %1 нет приборов за "
                           "2026-05-05 — 2026-05-06")
                .arg(m_record)},
        {{QStringLiteral("sites"), m_record, QStringLiteral("--object"), QStringLiteral("011"),
             QStringLiteral("-o"), out},
            6,
            QStringLiteral("Листы объектов не составлены: объект 011 не проверен: прочитанные "
                           "настройки не совпали с записанными")},
        {{QStringLiteral("protocol"), m_record, QStringLiteral("--from"),
             QStringLiteral("2026-05-05"), QStringLiteral("-o"), out},
            5,
            QStringLiteral("Отчёт для пульта не составлен: в протоколе записи %1 нет приборов с "
                           "2026-05-05")
                .arg(m_record)},
        {{QStringLiteral("sites"), unchecked, QStringLiteral("--object"), QStringLiteral("007"),
             QStringLiteral("-o"), out},
            6,
            QStringLiteral("Листы объектов не составлены: объект 007 не проверен: записан без "
                           "проверки, прибор нужно отложить и проверить")},
        {{QStringLiteral("sites"), m_record, QStringLiteral("--list"), m_list,
             QStringLiteral("--line"), QStringLiteral("9"), QStringLiteral("-o"), out},
            6,
            QStringLiteral("Листы объектов не составлены: строка 9 списка (объект 014) не "
                           "проверена: записан без проверки, прибор нужно отложить и проверить")},
        {{QStringLiteral("sites"), m_record, QStringLiteral("--object"), QStringLiteral("200"),
             QStringLiteral("-o"), out},
            6,
            QStringLiteral("Листы объектов не составлены: объект 200 не проверен: его нет в "
                           "протоколе записи")},
        {{QStringLiteral("protocol"), m_record}, 2,
            QStringLiteral("Не указан файл PDF: -o ФАЙЛ.pdf")},
        {{QStringLiteral("protocol"), m_record, QStringLiteral("-o"), QString()}, 2,
            QStringLiteral("Не указан файл PDF: -o ФАЙЛ.pdf")},
        {{QStringLiteral("protocol"), m_record, QStringLiteral("--from"),
             QStringLiteral("04.05.2026"), QStringLiteral("-o"), out},
            2, QStringLiteral("Дата --from не в виде ГГГГ-ММ-ДД: 04.05.2026")},
        {{QStringLiteral("protocol"), m_record, QStringLiteral("--object"), QStringLiteral("007"),
             QStringLiteral("-o"), out},
            2, QStringLiteral("--object — только для листов объектов (sites)")},
        // The record itself, named for the PDF, is left as it was.
        {{QStringLiteral("protocol"), m_record, QStringLiteral("-o"), m_record}, 2,
            QStringLiteral("Отчёт для пульта не составлен: файл %1 — протокол записи или список: "
                           "отчёт записывается в другой файл")
                .arg(m_record)},
    };
    for (const Case &c : cases) {
        // The cases have no names; the arguments joined tell which one failed.
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const ReportRun run = runReport(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        // Lines after the first are left out of the comparison, so a refusal may add more below
        // its reason.
        EXPECT_EQ(run.err.section(u'\n', 0, 0), c.said);
        // Standard output is for the report that was made; a refusal leaves it empty.
        EXPECT_TRUE(run.text().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(out));
    }
    EXPECT_EQ(testsupport::readFile(m_record), record);
}

TEST_F(ReportProgram, ADayIsTheUnitsOfThatDayAlone)
{
    // Units 1 to 3 written again a day later, at the end of the same record. Their list rows were
    // already verified the day before, so they take nothing more off what is left.
    testsupport::writeMorningRecord(m_record, 3, {}, {}, QStringLiteral("2026-05-05"));
    const QString file = pdf(QStringLiteral("day.pdf"));
    const ReportRun run = runReport({QStringLiteral("protocol"), m_record, QStringLiteral("--list"),
        m_list, QStringLiteral("--from"), QStringLiteral("2026-05-05"), QStringLiteral("--to"),
        QStringLiteral("2026-05-05"), QStringLiteral("-o"), file});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The comma ends the number, so 30 or 35 would not pass for 3.
    EXPECT_TRUE(run.text().contains(QStringLiteral("приборов 3,")));
    const QString text = pdfText(file);
    EXPECT_TRUE(text.contains(QStringLiteral("Даты: 2026-05-05"))) << text.toStdString();
    // Left at the end of that day: the twelve rows less the eight of the day before.
    EXPECT_TRUE(text.contains(QStringLiteral("Осталось строк списка: 4")));
    // Unit 4 was written on the day before and not again. Units 1 to 3 could not show this, as
    // they have rows on both days.
    EXPECT_TRUE(unitLine(text, 4).isEmpty());
    // A sheet asked for a unit of another day: not in those dates.
    const ReportRun sheet = runReport({QStringLiteral("sites"), m_record, QStringLiteral("--from"),
        QStringLiteral("2026-05-05"), QStringLiteral("--object"), object(10), QStringLiteral("-o"),
        pdf(QStringLiteral("sheet.pdf"))});
    // Unit 10 was verified on the day before, yet for these dates it counts as not in the record:
    // the dates are applied before the unit is looked for.
    EXPECT_EQ(sheet.exitCode, 6);
    EXPECT_EQ(sheet.err,
        QStringLiteral("Листы объектов не составлены: объект 016 не проверен: его нет в протоколе "
                       "записи за 2026-05-05\n"));
}

// After a match the unit holds what was meant: a read-back on the port before its next frame checks
// it again, or is the next unit's, read before it is written.
TEST_F(ReportProgram, AReadBackAfterAMatchLeavesTheUnitVerifiedAndAUnitWrittenTwiceGetsOneSheet)
{
    // The ten units of SetUp must go first, or they would be counted along with the rows added
    // here.
    QFile::remove(m_record);
    provision::WriteRecord record;
    record.Start(m_record);
    const QString port = QStringLiteral("COM3");
    const QString day = QStringLiteral("2026-05-04");
    const protocol::TDeviceSettings factory {u"000", u"", u"", u"", u""};
    using provision::RecordResult;
    // Adds one row and expects Add to return nothing that tests true. The rows share one time,
    // port and day, so their order in the record is what tells which check belongs to which
    // writing.
    const auto add = [&](const protocol::TDeviceSettings &values, RecordResult result,
                         const protocol::TDeviceSettings &read) {
        EXPECT_FALSE(record.Add(
            testsupport::morningRow(day, QStringLiteral("09:00:00"), port, values, result, read)));
    };
    // Three writings follow, each matched: unit 1, unit 2 and unit 1 again. That makes 3 verified
    // in the protocol, and 2 sheets, as 007 with the same values needs one.
    add(morningUnit(1), RecordResult::Written, morningUnit(1));
    add(morningUnit(1), RecordResult::Verified, morningUnit(1));
    // The next unit on the bench, read before it is written: compared with the last written.
    add(morningUnit(1), RecordResult::Differs, factory);
    add(morningUnit(2), RecordResult::Written, morningUnit(2));
    add(morningUnit(2), RecordResult::Verified, morningUnit(2));
    // A second match of the same writing: it must not raise the count to 4.
    add(morningUnit(2), RecordResult::Verified, morningUnit(2));
    // The first written again with the same values: another unit in the protocol, no second sheet.
    add(morningUnit(1), RecordResult::Written, morningUnit(1));
    add(morningUnit(1), RecordResult::Verified, morningUnit(1));
    // The record is finished before another process reads it.
    record.Stop();

    const QString protocol = pdf(QStringLiteral("protocol.pdf"));
    ASSERT_EQ(runReport({QStringLiteral("protocol"), m_record, QStringLiteral("--list"), m_list,
                            QStringLiteral("-o"), protocol})
                  .exitCode,
        0);
    const QString text = pdfText(protocol);
    // The mismatch count has to be 0: the factory values read after unit 1 matched belong to the
    // next unit and must not undo the match.
    EXPECT_TRUE(
        text.contains(QRegularExpression(QStringLiteral("Проверено: 3\\s+Не совпали: 0\\s"))))
        << text.toStdString();
    EXPECT_TRUE(unitLine(text, 1).contains(QStringLiteral("проверен")));
    const QString sheets = pdf(QStringLiteral("sites.pdf"));
    ASSERT_EQ(
        runReport({QStringLiteral("sites"), m_record, QStringLiteral("-o"), sheets}).exitCode, 0);
    EXPECT_EQ(testsupport::pdfInfo(sheets, QStringLiteral("Pages")), QStringLiteral("2"));
}

// A cell of ten thousand characters, in the record or in the list, is cut where it would run off
// the page: the rest of the head, every unit, each page's foot, a sheet's numbers and its code stay
// where they belong.
TEST_F(ReportProgram, ACellOfTenThousandCharactersIsCutAndAllElseStaysOnThePage)
{
    using provision::RecordResult;
    QFile::remove(m_record);
    provision::WriteRecord record;
    record.Start(m_record);
    // Far more than any cell, line or page can hold.
    const QString huge(10000, u'Щ');
    for (int n = 1; n <= 3; ++n) {
        for (const RecordResult result : {RecordResult::Written, RecordResult::Verified}) {
            provision::RecordRow row
                = testsupport::morningRow(QStringLiteral("2026-05-04"), QStringLiteral("09:00:00"),
                    QStringLiteral("COM3"), morningUnit(n), result, morningUnit(n));
            // Just the middle unit has the long cells, so a row before it and one after it show
            // whether the neighbours are pushed out of place. Operator and computer are both long,
            // as both also go into the protocol's head.
            if (n == 2)
                row.operatorName = row.pc = huge;
            ASSERT_FALSE(record.Add(row));
        }
    }
    record.Stop();
    QByteArray list = "Объект;Адрес;Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\r\n";
    for (int n = 1; n <= 3; ++n) {
        const protocol::TDeviceSettings u = morningUnit(n);
        QStringList cells {n == 2 ? QString(10000, u'A') : morningSite(n), QStringLiteral("адрес")};
        // The fields come in the order of the header's last five columns, the object number and
        // then the four numbers.
        for (const protocol::SettingsField field : protocol::kSettingsFields)
            cells << QString::fromStdU16String(protocol::FieldText(u, field));
        list += cells.join(u';').toUtf8() + "\r\n";
    }
    m_list = testsupport::writeFile(m_dir, QStringLiteral("long.csv"), list);

    const QString protocol = pdf(QStringLiteral("protocol.pdf"));
    ASSERT_EQ(runReport({QStringLiteral("protocol"), m_record, QStringLiteral("--list"), m_list,
                            QStringLiteral("-o"), protocol})
                  .exitCode,
        0);
    const QString text = pdfText(protocol);
    // The ellipsis right after a letter of the long text shows that it was cut there. The other
    // texts come later in the head than the long ones and would be lost if those ran on.
    for (const QString &line :
        {QStringLiteral("Версия программы записи: "), QStringLiteral("Протокол записи не изменён"),
            QStringLiteral("Проверено: 3"), QStringLiteral("Щ…"), QStringLiteral("A…")})
        EXPECT_TRUE(text.contains(line)) << line.toStdString();
    for (int n = 1; n <= 3; ++n)
        EXPECT_FALSE(unitLine(text, n).isEmpty()) << n;
    // Below the table, 10 mm from the A4 landscape page's foot, only the foot's own line.
    const int pages = testsupport::pdfInfo(protocol, QStringLiteral("Pages")).toInt();
    for (int page = 1; page <= pages; ++page) {
        // The page is 595 points high lying on its side, and 10 mm are about 28.3 points, so this
        // looks below 566.7. The pattern is tied at both ends: one word of a cell running down
        // there would break the match.
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^Составлен программой velris-report \\S+ \\S+ \\S+ "
                                              "стр\\. %1 из %2$")
                                   .arg(page)
                                   .arg(pages))
                .match(testsupport::pdfWordsBelow(protocol, page, 595 - 28.3))
                .hasMatch())
            << "page " << page << ": "
            << testsupport::pdfWordsBelow(protocol, page, 595 - 28.3).toStdString();
    }

    const QString sheets = pdf(QStringLiteral("sites.pdf"));
    ASSERT_EQ(runReport({QStringLiteral("sites"), m_record, QStringLiteral("--list"), m_list,
                            QStringLiteral("-o"), sheets})
                  .exitCode,
        0);
    ASSERT_EQ(testsupport::pdfInfo(sheets, QStringLiteral("Pages")), QStringLiteral("3"));
    const protocol::TDeviceSettings u = morningUnit(2);
    const QString second = pdfText(sheets, 2, 2);
    // These are patterns, not plain texts. The backslash at the end of НОМЕР 4 escapes the plus
    // that the number begins with, and \s within the brackets lets the long text wrap over several
    // lines before its ellipsis.
    for (const QString &line : {QStringLiteral("Объект:\\s+[A\\s]+…"),
             QStringLiteral("НОМЕР 4: \\") + QString::fromStdU16String(u.number4),
             QStringLiteral("Оператор:\\s+[Щ\\s]+…"), QStringLiteral("Строка протокола записи: 5")})
        EXPECT_TRUE(second.contains(QRegularExpression(line))) << line.toStdString() << "\n"
                                                               << second.toStdString();
    const QStringList codes = qrCodes(sheets, 2);
    ASSERT_EQ(codes.size(), 1);
    EXPECT_TRUE(codes[0].startsWith(
        QStringLiteral("OBJ=008;N1=%1;N2=%2;N3=%3;N4=%4;HASH=4:")
            .arg(QString::fromStdU16String(u.number1), QString::fromStdU16String(u.number2),
                QString::fromStdU16String(u.number3), QString::fromStdU16String(u.number4))))
        << codes[0].toStdString();
    // Nothing past the 20 mm margin of the A4 page's foot.
    EXPECT_EQ(testsupport::pdfWordsBelow(sheets, 2, 842 - 56.6), QString());
}

// A record of the earlier form, before the chain: its units are reported, and that it has no chain.
TEST_F(ReportProgram, ARecordOfTheEarlierFormIsReportedAndSaidToHaveNoChain)
{
    using provision::RecordForm;
    using provision::RecordResult;
    // The file is put together from bytes, as the earlier form has no links between its rows: the
    // UTF-8 byte order mark, the header, then the lines. Header and lines must be given the same
    // form, or the columns would not agree.
    QByteArray bytes = "\xEF\xBB\xBF" + provision::WriteRecord::HeaderLine(RecordForm::Plain);
    const QString day = QStringLiteral("2026-05-04");
    const QString port = QStringLiteral("COM3");
    for (int n = 1; n <= 2; ++n) {
        const protocol::TDeviceSettings u = morningUnit(n);
        bytes
            += provision::WriteRecord::Line(testsupport::morningRow(day, QStringLiteral("09:00:00"),
                                                port, u, RecordResult::Written, u),
                RecordForm::Plain);
        bytes
            += provision::WriteRecord::Line(testsupport::morningRow(day, QStringLiteral("09:00:30"),
                                                port, u, RecordResult::Verified, u),
                RecordForm::Plain);
    }
    const QString plain = testsupport::writeFile(m_dir, QStringLiteral("plain.csv"), bytes);
    const QString file = pdf(QStringLiteral("plain.pdf"));
    const ReportRun run = runReport({QStringLiteral("protocol"), plain, QStringLiteral("--list"),
        m_list, QStringLiteral("-o"), file});
    // Having no chain is no reason to refuse: the report is made, and its head tells the reader.
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString text = pdfText(file);
    EXPECT_TRUE(text.contains(QStringLiteral("В протоколе записи нет цепочки хешей")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Операторы: не указаны в протоколе записи")));
    EXPECT_TRUE(text.contains(QStringLiteral("Проверено: 2")));
    // The code on the first page carries the tip, and without a chain there is no tip to carry.
    EXPECT_TRUE(qrCodes(file, 1).isEmpty());
}

} // namespace
