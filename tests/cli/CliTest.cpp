// velris-cli as a script or a person runs it: a process, its exit code, its stdout and stderr,
// against the virtual device on a pseudo-terminal.

#include "link/PortNaming.h"
#include "link/TAfComPort.h"
#include "tests/support/DeviceBytes.h"
#include "tests/support/Files.h"
#include "tests/support/LockFile.h"
#include "tests/support/PrintText.h"
#include "tests/support/WaitUntil.h"
#include "tools/VirtualDevice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::storedBytes;

using testsupport::lockFile;

struct CliRun
{
    // Stays -1 unless the program exits by itself, so a crash cannot pass for one of its own
    // codes.
    int exitCode = -1;
    QString out;
    QString err;
    // Blank lines are dropped here and in errLines, so comparisons of whole lists say nothing
    // about empty lines between messages.
    QStringList outLines() const { return out.split(u'\n', Qt::SkipEmptyParts); }
    QStringList errLines() const { return err.split(u'\n', Qt::SkipEmptyParts); }
};

// Runs velris-cli with arguments; watch is called, as often as the event loop turns, with what it
// printed to stderr so far, and may act on the program (power the unit, send a signal). Merged,
// stdout and stderr come in one stream, as on a terminal, into err.
CliRun runCli(const QStringList &arguments,
    const std::function<void(const QString &err, QProcess &program)> &watch = nullptr,
    QProcess::ProcessChannelMode channels = QProcess::SeparateChannels,
    const std::function<void(QProcess &program)> &setUp = nullptr)
{
    QProcess program;
    program.setProcessChannelMode(channels);
    program.setProgram(QStringLiteral(VELRIS_CLI));
    program.setArguments(arguments);
    if (setUp)
        setUp(program);
    program.start();
    EXPECT_TRUE(program.waitForStarted());
    CliRun run;
    QByteArray out, err;
    const bool finished = testsupport::waitUntil(
        [&] {
            (channels == QProcess::MergedChannels ? err : out) += program.readAllStandardOutput();
            if (channels != QProcess::MergedChannels)
                err += program.readAllStandardError();
            if (watch && program.state() == QProcess::Running)
                watch(QString::fromUtf8(err), program);
            return program.state() == QProcess::NotRunning;
        },
        30000);
    if (!finished) {
        testsupport::killProgram(program);
        ADD_FAILURE() << "velris-cli did not finish";
    }
    (channels == QProcess::MergedChannels ? err : out) += program.readAllStandardOutput();
    if (channels != QProcess::MergedChannels)
        err += program.readAllStandardError();
    run.out = QString::fromUtf8(out);
    run.err = QString::fromUtf8(err);
    run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    return run;
}

QString slave(const vdev::VirtualDevice &device)
{
    return QString::fromStdString(device.slavePath());
}

// What the virtual device holds from the start. Both read and write print these lines: write shows
// the unit's old values before it reports its own result.
const QStringList kInitialValues {"Номер объекта: 042", "НОМЕР 1: +79161234567",
    "НОМЕР 2: +79161234568", "НОМЕР 3: +79161234569", "НОМЕР 4: +79161234570"};

// Chosen to cover the forms a number can take: two of the full 12 characters, one of 11 without a
// plus, and an empty one. The tests below append further options after these, so a repeated option
// must win over the one given here.
const QStringList kNewValues {"--object", "007", "--number1", "+79990000001", "--number2",
    "+79990000002", "--number3", "89990000003", "--number4", ""};

// A file the program wrote, as text.
QString read(const QString &path)
{
    return QString::fromUtf8(testsupport::readFile(path));
}

// A record's text with each row's link in the chain as "LINK", the dates and times as D and T.
QString unlinked(QString text)
{
    text.replace(QRegularExpression("\"\\d+:[0-9a-f]{64}\""), "\"LINK\"");
    return text.replace(
        QRegularExpression("\"\\d{4}-\\d\\d-\\d\\d\";\"\\d\\d:\\d\\d:\\d\\d\""), "D;T");
}

// The chained record's header, as the program writes it behind its byte-order mark.
const QString kRecordHeader
    = "\"Дата\";\"Время\";\"Порт\";\"Номер объекта\";\"НОМЕР 1\";\"НОМЕР 2\";"
      "\"НОМЕР 3\";\"НОМЕР 4\";\"Результат\";\"Оператор\";\"Компьютер\";"
      "\"Версия\";\"Было: номер объекта\";\"Было: НОМЕР 1\";\"Было: НОМЕР 2\";"
      "\"Было: НОМЕР 3\";\"Было: НОМЕР 4\";\"Хеш\"\r\n";

// Who wrote a row, and where: the operator, this computer, this version.
QString who(const QString &operatorName)
{
    return "\"" + operatorName + "\";\"" + QSysInfo::machineHostName()
        + "\";\"" VELRIS_TEST_VERSION "\"";
}

// What the virtual unit holds as it comes, as the record's "Было" cells have it.
const QString kFactoryCells
    = "=\"042\";=\"+79161234567\";=\"+79161234568\";=\"+79161234569\";=\"+79161234570\"";

// The tip line a run that recorded ends with: the record's last link, to keep elsewhere.
const QRegularExpression kTipLine(
    "^Хеш последней строки протокола записи (.*): (\\d+:[0-9a-f]{64}) "
    "— сохраните его отдельно: velris-cli verify-record --tip "
    "покажет, не удалены ли строки с конца$");

// Powers the unit again once the program asks for it.
std::function<void(const QString &, QProcess &)> powerWhenAsked(vdev::VirtualDevice &device)
{
    return [&device](const QString &err, QProcess &) {
        // The request stays in err once printed, so the count of power cycles is what keeps the
        // unit from being powered again on every turn of the loop.
        if (err.contains(QStringLiteral("подайте его снова")) && device.powerCycles() == 0)
            device.powerOn();
    };
}

} // namespace

TEST(Cli, ReadsAUnitAndSaysEachStepOnStderr)
{
    vdev::VirtualDevice device;
    QTemporaryDir dir;
    const QString saved = dir.filePath("unit.ini");
    const CliRun run = runCli({"read", slave(device), "--save", saved});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.outLines(), kInitialValues);
    const QString port = slave(device);
    // The whole list is compared, not single phrases, so an extra message or a changed order fails
    // as well. The port must be reported closed after the file is saved.
    EXPECT_EQ(run.errLines(),
        QStringList({"Открыт порт " + port, "Выполняется поиск устройства",
            "Ожидание прибора на " + port + ": подайте питание…", "Обнаружен прибор \"Велрис-М\"",
            "Настройки прибора получены", "Настройки прибора сохранены в файл " + saved,
            "Закрыт порт " + port}));
    EXPECT_EQ(read(saved),
        "[Velris-M]\nObjectNumber=042\nNumber1=+79161234567\nNumber2=+79161234568\n"
        "Number3=+79161234569\nNumber4=+79161234570\n");
    // The lock must be gone once the program has ended, or the next program would find the port
    // taken.
    EXPECT_FALSE(QFile::exists(lockFile(device.slavePath())));
}

TEST(Cli, WritesChecksAfterPowerComesAgainRecordsAndStepsTheObjectNumber)
{
    vdev::Behaviour behaviour;
    behaviour.needsPower = true;
    vdev::VirtualDevice device(behaviour);
    QTemporaryDir dir;
    const QString record = dir.filePath("record.csv");
    const CliRun run = runCli(QStringList {"write", slave(device), "--record", record,
                                  "--next-object", "--operator", "Петров"}
            + kNewValues,
        powerWhenAsked(device));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList results {"Результат: совпадают", "Следующий номер объекта: 008"};
    ASSERT_EQ(run.outLines().size(), kInitialValues.size() + results.size() + 1);
    EXPECT_EQ(run.outLines().mid(0, 7), kInitialValues + results);
    EXPECT_TRUE(kTipLine.match(run.outLines().last()).hasMatch()) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains("Передача настроек устройству завершена\n"
                                 "Отключите питание прибора и подайте его снова для проверки\n"));
    EXPECT_TRUE(run.err.contains("Прошитые настройки совпадают с записанными\n"));
    EXPECT_EQ(device.stored(),
        storedBytes("+79990000001+79990000002"
                    "89990000003\0"
                    "\0\0\0\0\0\0\0\0\0\0\0\0"
                    "007"));
    const QStringList rows = read(record).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(unlinked(rows[1]).endsWith(";=\"007\";=\"+79990000001\";=\"+79990000002\";"
                                           "=\"89990000003\";=\"\";\"записано\";"
        + who("Петров") + ";" + kFactoryCells + ";\"LINK\""))
        << rows[1].toStdString();
    EXPECT_TRUE(rows[2].contains(";\"совпадают\";"));
}

// A unit written from a settings file, checked and recorded, the number stepped in the file: every
// byte the program prints and writes. Dates and times are the only thing that moves.
TEST(Cli, AWholeUnitGivesExactlyTheseTextsAndBytes)
{
    vdev::Behaviour behaviour;
    behaviour.needsPower = true;
    vdev::VirtualDevice device(behaviour);
    QTemporaryDir dir;
    const QString from = testsupport::writeFile(dir, "unit.ini",
        "[Velris-M]\nObjectNumber=007\nNumber1=+79990000001\nNumber2=+79990000002\n"
        "Number3=89990000003\nNumber4=\n");
    const QString record = dir.filePath("record.csv");
    const QString journal = dir.filePath("journal.txt");
    // The operator is the system's user, as the environment names it.
    const CliRun run = runCli({"write", slave(device), "--from", from, "--record", record,
                                  "--next-object", "--journal", journal},
        powerWhenAsked(device), QProcess::SeparateChannels, [](QProcess &program) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("USER", "installer");
            program.setProcessEnvironment(environment);
        });
    const QString port = slave(device);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString tip = read(record).section(u'"', -2, -2);
    EXPECT_EQ(run.out,
        "Номер объекта: 042\nНОМЕР 1: +79161234567\nНОМЕР 2: +79161234568\n"
        "НОМЕР 3: +79161234569\nНОМЕР 4: +79161234570\nРезультат: совпадают\n"
        "Следующий номер объекта: 008\nХеш последней строки протокола записи "
            + record + ": " + tip
            + " — сохраните его отдельно: velris-cli verify-record --tip покажет, не удалены ли "
              "строки с конца\n");
    EXPECT_TRUE(tip.startsWith("2:"));
    EXPECT_EQ(run.err,
        "Протокол записи ведётся в файл " + record + "\nОткрыт порт " + port
            + "\nВыполняется поиск устройства\nОжидание прибора на " + port
            + ": подайте питание…\nОбнаружен прибор \"Велрис-М\"\nНастройки прибора получены\n"
              "Передача настроек устройству завершена\n"
              "Отключите питание прибора и подайте его снова для проверки\n"
              "Выполняется поиск устройства\nОжидание прибора на "
            + port
            + ": подайте питание…\nОбнаружен прибор \"Велрис-М\"\nНастройки прибора получены\n"
              "Прошитые настройки совпадают с записанными\nЗакрыт порт "
            + port + "\n");
    // Who wrote them on which PC and version, what the unit held before, each row's link.
    const QString user = "installer";
    EXPECT_EQ(unlinked(read(record)),
        "\xEF\xBB\xBF" + kRecordHeader + "D;T;\"" + port
            + "\";=\"007\";=\"+79990000001\";=\"+79990000002\";=\"89990000003\";=\"\";"
              "\"записано\";"
            + who(user) + ";" + kFactoryCells + ";\"LINK\"\r\nD;T;\"" + port
            + "\";=\"007\";=\"+79990000001\";=\"+79990000002\";=\"89990000003\";=\"\";"
              "\"совпадают\";"
            + who(user) + ";" + kFactoryCells + ";\"LINK\"\r\n");
    EXPECT_EQ(read(from),
        "[Velris-M]\nObjectNumber=008\nNumber1=+79990000001\nNumber2=+79990000002\n"
        "Number3=89990000003\nNumber4=\n");

    // The journal: the window's saved log. Each line has its time; the request goes out once a
    // second until the unit answers, and the line splits what it receives as it likes, so the
    // repeats are taken as one and the bytes received together.
    const QStringList lines = read(journal).split(u'\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith("Конфигуратор ЛОРК \"Велрис-М\" 1.")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("Система: ")) << lines[1].toStdString();
    EXPECT_EQ(lines[2], QString());
    const QRegularExpression stamped(
        "\\A\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  (.*)\\z");
    QStringList body;
    QString received;
    for (const QString &line : lines.mid(3, lines.size() - 4)) {
        const QRegularExpressionMatch match = stamped.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        const QString said = match.captured(1);
        if (said.startsWith("← "))
            received += said.mid(2) + ' ';
        else if (body.isEmpty() || said != body.last())
            body << said;
    }
    EXPECT_EQ(lines.last(), QString());
    const auto hex
        = [](const QByteArray &bytes) { return QString::fromLatin1(bytes.toHex(' ').toUpper()); };
    const QByteArray written("+79990000001+79990000002"
                             "89990000003\0\0\0\0\0\0\0\0\0\0\0\0\0"
                             "007",
        51);
    const QString request = "→ 55 AA 55 AA 55 AA";
    EXPECT_EQ(body,
        QStringList({"Протокол записи ведётся в файл " + record, "Открыт порт " + port,
            "Выполняется поиск устройства", request, "Обнаружен прибор \"Велрис-М\"",
            "Настройки прибора получены", "→ " + hex(written + QByteArray(29, '\0')),
            "Передача настроек устройству завершена",
            "Отключите питание прибора и подайте его снова для проверки",
            "Выполняется поиск устройства", request, "Обнаружен прибор \"Велрис-М\"",
            "Настройки прибора получены", "Прошитые настройки совпадают с записанными",
            "Закрыт порт " + port}));
    const auto report = [&](const QByteArray &data) { return "11 22 33 44 " + hex(data) + " 00 "; };
    EXPECT_EQ(
        received, report("+79161234567+79161234568+79161234569+79161234570042") + report(written));
}

TEST(Cli, JsonIsOneObjectOnStdout)
{
    vdev::Behaviour behaviour;
    behaviour.storesInstead = storedBytes("+79990000001+79990000002"
                                          "89990000003\0"
                                          "+70000000004"
                                          "007");
    vdev::VirtualDevice device(behaviour);
    const CliRun run
        = runCli(QStringList {"write", slave(device), "--json", "--quiet"} + kNewValues);
    EXPECT_EQ(run.exitCode, 1);
    // --quiet keeps what the wait and the result depend on: the power to cycle, what differs.
    EXPECT_EQ(run.err,
        "Отключите питание прибора и подайте его снова для проверки\n"
        "Прошитые настройки не совпадают с записанными: НОМЕР 4\n");
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(run.out.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();
    const QJsonObject object = json.object();
    EXPECT_EQ(object["port"].toString(), slave(device));
    EXPECT_EQ(object["device"].toString(), slave(device));
    EXPECT_EQ(object["current"]["object"].toString(), "042");
    const QJsonArray written {"+79990000001", "+79990000002", "89990000003", ""};
    EXPECT_EQ(object["written"]["numbers"].toArray(), written);
    EXPECT_FALSE(object["verified"].toBool(true));
    EXPECT_EQ(object["differing"].toArray(), QJsonArray({"НОМЕР 4"}));
    EXPECT_EQ(run.outLines().size(), 1);

    const CliRun read = runCli({"read", slave(device), "--json", "--quiet"});
    EXPECT_EQ(read.exitCode, 0);
    const QJsonObject unit = QJsonDocument::fromJson(read.out.toUtf8()).object();
    EXPECT_EQ(unit["object"].toString(), "007");
    const QJsonArray stored {"+79990000001", "+79990000002", "89990000003", "+70000000004"};
    EXPECT_EQ(unit["numbers"].toArray(), stored);
}

namespace {

// The units a command can end on: one that answers, one that never does, one whose line goes
// right after its signature; and a settings file a command refuses.
struct EndingUnits
{
    static vdev::Behaviour with(bool vdev::Behaviour::*way)
    {
        vdev::Behaviour behaviour;
        behaviour.*way = true;
        return behaviour;
    }

    vdev::VirtualDevice device;
    vdev::VirtualDevice silent {with(&vdev::Behaviour::silent)};
    vdev::VirtualDevice losing {with(&vdev::Behaviour::hangUpAfterSignature)};
    QTemporaryDir dir;
    QString badFile = testsupport::writeFile(dir, "bad.ini", "[Velris-M]\nObjectNumber=12\n");
};

} // namespace

TEST(Cli, EachWayToEndHasItsExitCodeAndWords)
{
    EndingUnits units;
    vdev::VirtualDevice &device = units.device;
    vdev::VirtualDevice &silent = units.silent;
    vdev::VirtualDevice &losing = units.losing;
    vdev::VirtualDevice losingQuiet(EndingUnits::with(&vdev::Behaviour::hangUpAfterSignature));
    // The port held by another program: this one.
    seriallink::TAfComPort holder(nullptr, seriallink::PortNaming());
    vdev::VirtualDevice held;
    holder.SetDevicePath(held.slavePath());
    holder.SetComNumber(0);
    holder.Open();
    ASSERT_TRUE(holder.Active());
    const QString &badFile = units.badFile;
    const QString notStored = "Настройки не записаны: в поле «Новый НОМЕР 1» есть символы, "
                              "которые прибор не сохранит. Допустимы только цифры и знак +";
    struct Row
    {
        const char *name;
        QStringList arguments;
        int exitCode;
        QString lastErrorLine;
    };
    const Row rows[] = {
        {"unknown command", {"frob"}, 2, "Подробнее: velris-cli --help"},
        {"unknown option", {"read", slave(device), "--frob"}, 2,
            "Подробнее: velris-cli read --help"},
        {"no port", {"read"}, 2, "Подробнее: velris-cli read --help"},
        {"a value missing", {"write", slave(device), "--object", "1"}, 2,
            "Подробнее: velris-cli write --help"},
        {"a value a unit would not store",
            QStringList {"write", slave(device)} + kNewValues + QStringList {"--number1", "+7 999"},
            2, notStored},
        {"a value too long",
            QStringList {"write", slave(device)} + kNewValues
                + QStringList {"--number2", "+799900000021"},
            2, "Настройки не записаны: в поле «Новый НОМЕР 2» больше 12 символов"},
        {"a settings file refused", {"write", slave(device), "--from", badFile}, 2,
            "Файл настроек не загружен: нет значения «Number1»"},
        {"no such port number", {"read", "COM256"}, 3,
            "Ошибка открытия COM-порта: Invalid port number (COM256)"},
        {"no such device", {"read", "/dev/ttyUSB999"}, 3,
            "Ошибка открытия COM-порта: Устройства /dev/ttyUSB999 нет"},
        {"a port another program holds", {"read", slave(held)}, 3,
            "Ошибка открытия COM-порта: Порт " + slave(held) + " занят программой cli_tests "
                + "(процесс " + QString::number(QCoreApplication::applicationPid())
                + "). Закройте её и откройте порт снова"},
        {"no unit within --wait", {"read", slave(silent), "--wait", "1"}, 4,
            "Прибор не ответил за 1 с"},
        {"the line lost", {"read", slave(losing)}, 5,
            "Связь с прибором на " + slave(losing)
                + " потеряна: адаптер отключён или обесточен. Порт закрыт"},
        {"the line lost, --quiet", {"read", slave(losingQuiet), "--quiet"}, 5,
            "Связь с прибором на " + slave(losingQuiet)
                + " потеряна: адаптер отключён или обесточен. Порт закрыт"},
    };
    for (const Row &row : rows) {
        // --quiet hides progress, never an error: the same code and the same last words.
        // A device that hung up stays gone: its row runs once.
        const bool once = row.arguments.value(1) == slave(losing)
            || row.arguments.value(1) == slave(losingQuiet);
        for (const bool quiet : {false, true}) {
            if (quiet && once)
                continue;
            SCOPED_TRACE(std::string(row.name) + (quiet ? ", --quiet" : ""));
            const CliRun run
                = runCli(row.arguments + (quiet ? QStringList {"--quiet"} : QStringList()));
            EXPECT_EQ(run.exitCode, row.exitCode) << run.err.toStdString();
            EXPECT_EQ(run.errLines().value(run.errLines().size() - 1), row.lastErrorLine)
                << run.err.toStdString();
            EXPECT_EQ(run.out, QString());
        }
    }
}

// With --json, stdout is one JSON document whatever ends the command, with its exit code and the
// error's words.
TEST(Cli, JsonIsOneDocumentOnEveryExit)
{
    EndingUnits units;
    vdev::VirtualDevice &device = units.device;
    vdev::VirtualDevice &silent = units.silent;
    vdev::VirtualDevice &losing = units.losing;
    const QTemporaryDir &dir = units.dir;
    const QString &badFile = units.badFile;
    struct Row
    {
        const char *name;
        QStringList arguments;
        int exitCode;
    };
    const Row rows[] = {
        {"read", {"read", slave(device)}, 0},
        {"ports", {"ports"}, 0},
        {"an unknown option", {"read", slave(device), "--frob"}, 2},
        {"a refused settings file", {"write", slave(device), "--from", badFile}, 2},
        {"a batch with no list file", {"batch", slave(device), "--list", dir.filePath("no.csv")},
            2},
        {"no such device", {"read", "/dev/ttyUSB999"}, 3},
        {"no unit within --wait", {"read", slave(silent), "--wait", "1"}, 4},
        {"the line lost", {"read", slave(losing)}, 5},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const CliRun run = runCli(row.arguments + QStringList {"--json"});
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err.toStdString();
        QJsonParseError error;
        const QJsonDocument json = QJsonDocument::fromJson(run.out.toUtf8(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();
        EXPECT_EQ(json.object()["exitCode"].toInt(-1), row.exitCode);
        EXPECT_EQ(json.object().contains("error"), row.exitCode != 0) << run.out.toStdString();
        if (row.exitCode != 0) {
            EXPECT_TRUE(run.err.contains(json.object()["error"].toString()));
        }
    }
}

// A unit written whose row no record took, or results stdout did not take, is no success.
TEST(Cli, ARowNotRecordedOrAResultNotPrintedEndsWithSeven)
{
    QTemporaryDir dir;
    const QByteArray header
        = "\xEF\xBB\xBF\"Дата\";\"Время\";\"Порт\";\"Номер объекта\";\"НОМЕР 1\";\"НОМЕР 2\";"
          "\"НОМЕР 3\";\"НОМЕР 4\";\"Результат\"\r\n";
    const QString record = testsupport::writeFile(dir, "record.csv", header);
    vdev::VirtualDevice device;
    // The disk takes the header and no row more: a file may not grow past it.
    const CliRun full = runCli(
        QStringList {"write", slave(device), "--record", record, "--json", "--quiet"} + kNewValues,
        nullptr, QProcess::SeparateChannels, [&](QProcess &program) {
            const rlim_t limit = rlim_t(header.size() + 10);
            program.setChildProcessModifier([limit] {
                const rlimit size {limit, limit};
                ::setrlimit(RLIMIT_FSIZE, &size);
            });
        });
    EXPECT_EQ(full.exitCode, 7) << full.err.toStdString();
    const QJsonObject object = QJsonDocument::fromJson(full.out.toUtf8()).object();
    EXPECT_FALSE(object["recorded"].toBool(true)) << full.out.toStdString();
    EXPECT_TRUE(object["verified"].toBool());
    EXPECT_TRUE(full.err.contains("Протокол записи не дополнен")) << full.err.toStdString();
    EXPECT_TRUE(full.errLines().last().startsWith("Записано, но протокол записи не дополнен"));
    // The record holds its header and nothing cut.
    EXPECT_EQ(testsupport::readFile(record), header);

    const CliRun unprinted
        = runCli({"read", slave(device), "--json"}, nullptr, QProcess::SeparateChannels,
            [](QProcess &program) { program.setStandardOutputFile("/dev/full"); });
    EXPECT_EQ(unprinted.exitCode, 7) << unprinted.err.toStdString();
    EXPECT_TRUE(unprinted.errLines().last().startsWith("Результаты не выведены"));
}

// --next-object that cannot step stops a bench loop: the unit's own result comes first, then
// exit 2 with the reason, and the file keeps the number it held.
TEST(Cli, ANextObjectThatCannotStepFailsTheRunAndTheFileKeepsAllButItsNumber)
{
    struct Row
    {
        const char *name;
        QByteArray file;
        int exitCode;
        QByteArray after; // empty: unchanged
    };
    const QByteArray rest = "Number1=+79990000001\r\nNumber2=\r\nNumber3=\r\nNumber4=\r\n";
    const Row rows[] = {
        {"the last number", "[Velris-M]\r\nObjectNumber=999\r\n" + rest, 2, {}},
        {"not a number", "[Velris-M]\r\nObjectNumber=12+\r\n" + rest, 2, {}},
        {"no number", "[Velris-M]\r\nObjectNumber=\r\n" + rest, 2, {}},
        {"comments and a second section kept",
            "; our bench\r\n[Other]\r\nKey=1\r\n[Velris-M]\r\n# next\r\nObjectNumber=007\r\n"
                + rest,
            0,
            "; our bench\r\n[Other]\r\nKey=1\r\n[Velris-M]\r\n# next\r\nObjectNumber=008\r\n"
                + rest},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        vdev::VirtualDevice device;
        QTemporaryDir dir;
        const QString from = testsupport::writeFile(dir, "unit.ini", row.file);
        const CliRun run = runCli({"write", slave(device), "--from", from, "--next-object",
            "--quiet", "--record", dir.filePath("record.csv")});
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err.toStdString();
        EXPECT_TRUE(run.outLines().contains("Результат: совпадают"));
        EXPECT_EQ(testsupport::readFile(from), row.after.isEmpty() ? row.file : row.after);
        if (row.exitCode != 0) {
            EXPECT_TRUE(run.err.contains("Номер объекта не увеличен")) << run.err.toStdString();
        }
        EXPECT_TRUE(read(dir.filePath("record.csv")).contains(";\"совпадают\";"));
    }
    // Without the check there is nothing to step from: refused before anything is sent.
    vdev::VirtualDevice device;
    const CliRun refused
        = runCli(QStringList {"write", slave(device), "--no-verify", "--next-object"} + kNewValues);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(device.setupRequests(), 0);
}

// A file named in a Windows-1251 locale is not UTF-8: its bytes are taken as they are.
TEST(Cli, AFileNameThatIsNotUtf8IsOpenedByItsBytes)
{
    vdev::VirtualDevice device;
    QTemporaryDir dir;
    // "Протокол.csv" and "Прибор.ini" in Windows-1251.
    const std::string record = dir.path().toStdString() + "/\xcf\xf0\xee\xf2\xee\xea\xee\xeb.csv";
    const std::string from = dir.path().toStdString() + "/\xcf\xf0\xe8\xe1\xee\xf0.ini";
    {
        std::FILE *file = std::fopen(from.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("[Velris-M]\nObjectNumber=007\nNumber1=+79990000001\nNumber2=\nNumber3=\n"
                   "Number4=\n",
            file);
        std::fclose(file);
    }
    // The shell hands the bytes over as they are; QProcess would take them as UTF-8 text.
    const auto escaped = [](const std::string &bytes) {
        QString text;
        for (const char c : bytes) {
            const auto byte = static_cast<unsigned char>(c);
            text += byte < 0x80 ? QString(QChar(byte))
                                : QStringLiteral("\\0%1").arg(byte, 3, 8, QLatin1Char('0'));
        }
        return text;
    };
    QProcess program;
    program.setProgram(QStringLiteral("/bin/sh"));
    program.setArguments({"-c",
        "exec \"$0\" write \"$1\" --from \"$(printf '%b' \"$2\")\" --record "
        "\"$(printf '%b' \"$3\")\" --next-object",
        QStringLiteral(VELRIS_CLI), slave(device), escaped(from), escaped(record)});
    program.start();
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    std::FILE *written = std::fopen(record.c_str(), "rb");
    ASSERT_NE(written, nullptr);
    std::fclose(written);
    std::FILE *stepped = std::fopen(from.c_str(), "rb");
    ASSERT_NE(stepped, nullptr);
    char text[200] = {};
    EXPECT_GT(std::fread(text, 1, sizeof text - 1, stepped), 0u);
    std::fclose(stepped);
    EXPECT_NE(std::string(text).find("ObjectNumber=008"), std::string::npos) << text;
}

TEST(Cli, WaitsForAUnitPoweredLateRepeatingTheRequest)
{
    vdev::Behaviour silentBehaviour;
    silentBehaviour.silent = true;
    vdev::VirtualDevice device(silentBehaviour);
    // Power comes a moment into the wait.
    const CliRun run
        = runCli({"read", slave(device), "--wait", "10"}, [&device](const QString &, QProcess &) {
              // Two requests have gone unanswered by now, so the answer can come only to a third
              // or later one. That is why at least 3 are expected below. Setting the behaviour
              // again on later turns changes nothing.
              if (device.setupRequests() >= 2)
                  device.setBehaviour(vdev::Behaviour());
          });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.outLines(), kInitialValues);
    EXPECT_GE(device.setupRequests(), 3);
    // Said once, however often the request went out.
    EXPECT_EQ(run.err.count("Выполняется поиск устройства"), 1);
}

// The wait lasts the seconds it is given; a report whose signature came within them is read.
// stderr is a pipe here: the waiting line is never drawn again over itself.
TEST(Cli, TheWaitLastsItsSecondsAndAReportAlreadyArrivingIsRead)
{
    struct Row
    {
        const char *name;
        vdev::Behaviour behaviour;
        int exitCode;
        QString lastErrorLine;
        bool transferError;
        qint64 atLeastMs, underMs;
    };
    vdev::Behaviour silent;
    silent.silent = true;
    // The signature 0.8 s into a wait of 1 s, the report whole 0.45 s after it.
    vdev::Behaviour arriving;
    arriving.answerDelay = std::chrono::milliseconds(800);
    arriving.reportPieceSize = 13;
    arriving.pieceGap = std::chrono::milliseconds(150);
    // The same, the report stalled: dropped a second after its signature.
    vdev::Behaviour stalled = arriving;
    stalled.pieceGap = std::chrono::milliseconds(700);
    const Row rows[] = {
        {"no unit in 2 s", silent, 4, "Прибор не ответил за 2 с", false, 2000, 3500},
        {"a report arriving as the wait ends", arriving, 0, "Закрыт порт ", false, 1200, 2500},
        {"a report stalled as the wait ends", stalled, 4, "Прибор не ответил за 1 с", true, 1750,
            2800},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        vdev::VirtualDevice device(row.behaviour);
        const QString wait = row.behaviour.silent ? "2" : "1";
        QElapsedTimer took;
        took.start();
        const CliRun run = runCli({"read", slave(device), "--wait", wait});
        const qint64 ms = took.elapsed();
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err.toStdString();
        EXPECT_TRUE(run.errLines().value(run.errLines().size() - 1).startsWith(row.lastErrorLine))
            << run.err.toStdString();
        EXPECT_EQ(run.err.contains("Ошибка передачи данных"), row.transferError)
            << run.err.toStdString();
        EXPECT_EQ(run.outLines(), row.exitCode == 0 ? kInitialValues : QStringList());
        EXPECT_GE(ms, row.atLeastMs);
        EXPECT_LT(ms, row.underMs);
        EXPECT_FALSE(run.err.contains(u'\r'));
    }
}

// A unit's bytes that are control characters reach the terminal as their pictures; JSON has
// them as they are.
TEST(Cli, ControlCharactersAUnitReportsAreShownByTheirPictures)
{
    vdev::VirtualDevice device;
    device.setStored(storedBytes("\x1b[31m+799901"
                                 "+7999\n000002"
                                 "+79990000003"
                                 "\r\t\x7f\x01\x1f+799900"
                                 "0\x1b"
                                 "7"));
    const CliRun text = runCli({"read", slave(device), "--quiet"});
    EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
    EXPECT_EQ(text.out,
        QStringLiteral("Номер объекта: 0␛7\nНОМЕР 1: ␛[31m+799901\nНОМЕР 2: +7999␊000002\n"
                       "НОМЕР 3: +79990000003\nНОМЕР 4: ␍␉␡␁␟+799900\n"));
    const CliRun json = runCli({"read", slave(device), "--quiet", "--json"});
    const QJsonObject unit = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(unit["object"].toString(),
        "0\x1b"
        "7");
    EXPECT_EQ(unit["numbers"].toArray(),
        QJsonArray(
            {"\x1b[31m+799901", "+7999\n000002", "+79990000003", "\r\t\x7f\x01\x1f+799900"}));
}

// Line noise full of false signatures: ten lines, then one that counts the rest, in the journal
// too.
TEST(Cli, ALineFaultOverAndOverIsCountedNotPrintedEachTime)
{
    vdev::Behaviour silent;
    silent.silent = true;
    vdev::VirtualDevice device(silent);
    QTemporaryDir dir;
    const QString journal = dir.filePath("journal.txt");
    std::vector<std::uint8_t> noise;
    for (int i = 0; i < 4000; ++i)
        noise.insert(noise.end(), {0x11, 0x00, 0x00, 0x00});
    bool sent = false;
    const CliRun run = runCli({"read", slave(device), "--wait", "3", "--journal", journal},
        [&](const QString &err, QProcess &) {
            if (!sent && err.contains("Ожидание прибора")) {
                sent = true;
                device.send(noise);
            }
        });
    EXPECT_EQ(run.exitCode, 4) << run.err.toStdString();
    const QString fault = "Ошибка передачи данных";
    const QStringList faults = QStringList(10, fault) << fault + " (ещё 3 990 раз)";
    EXPECT_EQ(run.errLines().filter(fault), faults);
    // The count comes once the burst is over, before the last words.
    EXPECT_EQ(run.errLines().value(run.errLines().size() - 1), "Прибор не ответил за 3 с");
    QStringList logged;
    for (const QString &line : read(journal).split(u'\n')) {
        if (line.contains(fault))
            logged << line.section("  ", 1);
    }
    EXPECT_EQ(logged, faults);
}

TEST(Cli, ASignalEndsItWithThePortClosedAndTheRecordWhole)
{
    struct Row
    {
        const char *name;
        int signal;
        bool duringWrite; // or while the unit is awaited
        int exitCode;
    };
    const Row rows[] = {
        {"Ctrl+C while waiting", SIGINT, false, 130},
        {"SIGTERM while waiting", SIGTERM, false, 143},
        {"SIGHUP while waiting", SIGHUP, false, 129},
        {"SIGQUIT while waiting", SIGQUIT, false, 131},
        {"Ctrl+C while the frame goes out", SIGINT, true, 130},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        vdev::Behaviour behaviour;
        // Silent: the wait goes on until the signal. For the write: the unit answers, then reads
        // at the line's pace, so that the frame takes its 80 ms.
        behaviour.silent = !row.duringWrite;
        behaviour.pacedReading = row.duringWrite;
        vdev::VirtualDevice device(behaviour);
        QTemporaryDir dir;
        const QString record = dir.filePath("record.csv");
        bool sent = false;
        const CliRun run
            = runCli(QStringList {"write", slave(device), "--record", record} + kNewValues,
                [&](const QString &err, QProcess &program) {
                    const bool now = row.duringWrite
                        ? device.bytesReceived() > 6 + 6 && device.framesStored() == 0
                        : err.contains(QStringLiteral("Ожидание прибора"));
                    if (now && !sent) {
                        sent = true;
                        ::kill(static_cast<pid_t>(program.processId()), row.signal);
                    }
                });
        ASSERT_TRUE(sent);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err.toStdString();
        EXPECT_EQ(run.errLines().value(run.errLines().size() - 1), "Прервано");
        EXPECT_FALSE(QFile::exists(lockFile(device.slavePath())));
        // The record holds its header and whole rows only; the tip of a row written is given,
        // on stdout.
        const QString rows = read(record);
        EXPECT_TRUE(rows.endsWith("\r\n"));
        EXPECT_EQ(rows.count("\r\n"), row.duringWrite ? 2 : 1) << rows.toStdString();
        EXPECT_EQ(kTipLine.match(run.outLines().value(run.outLines().size() - 1)).captured(2),
            row.duringWrite ? rows.section(u'"', -2, -2) : QString())
            << run.out.toStdString();
    }
}

TEST(Cli, HelpVersionAndPortsAnswerWithoutAUnit)
{
    const CliRun help = runCli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("Коды завершения:"));
    for (const QString command : {"ports", "read", "write", "batch"}) {
        SCOPED_TRACE(command.toStdString());
        const CliRun run = runCli({command, "--help"});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.out.contains("--json"));
        // The usage line names the command.
        EXPECT_TRUE(run.out.section(u'\n', 0, 0).contains("velris-cli " + command + " [параметры]"))
            << run.out.toStdString();
    }
    EXPECT_TRUE(help.out.contains("131 — по SIGQUIT")) << help.out.toStdString();

    // Help asked for in every way --help names, options in front of the command.
    const auto helpOf = [](const QString &command) { return runCli({command, "--help"}).out; };
    struct Row
    {
        const char *name;
        QStringList arguments;
        int exitCode;
        QString out; // exactly, when not empty
        QString outHas;
        QString lastErrorLine;
    };
    const Row rows[] = {
        {"--help-all", {"--help-all"}, 0, {}, "Коды завершения:", {}},
        {"a command's --help-all", {"read", "--help-all"}, 0, helpOf("read"), {}, {}},
        {"help", {"help"}, 0, help.out, {}, {}},
        {"help COMMAND", {"help", "write"}, 0, helpOf("write"), {}, {}},
        {"help of no such command", {"help", "frob"}, 2, {}, {}, "Подробнее: velris-cli --help"},
        {"--json before the command", {"--json", "ports"}, 0, {}, "\"ports\":[", {}},
        {"--quiet before the command", {"--quiet", "read"}, 2, {}, {},
            "Подробнее: velris-cli read --help"},
        {"--wait and its value before the command", {"--wait", "x", "read", "COM1"}, 2, {}, {},
            "Подробнее: velris-cli read --help"},
        {"an unknown command behind an option", {"--json", "frob"}, 2, {}, {},
            "Подробнее: velris-cli --help"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const CliRun run = runCli(row.arguments);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err.toStdString();
        if (!row.out.isEmpty()) {
            EXPECT_EQ(run.out, row.out);
        }
        EXPECT_TRUE(run.out.contains(row.outHas)) << run.out.toStdString();
        EXPECT_EQ(run.errLines().value(run.errLines().size() - 1), row.lastErrorLine)
            << run.err.toStdString();
    }
    // --help-all holds every command's help.
    const QString all = runCli({"--help-all"}).out;
    for (const QString command : {"ports", "read", "write", "batch"})
        EXPECT_TRUE(all.contains(helpOf(command))) << command.toStdString();

    const CliRun version = runCli({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "velris-cli " VELRIS_TEST_VERSION "\n");

    // The ports of this machine, as the window's list has them.
    const CliRun ports = runCli({"ports", "--json"});
    EXPECT_EQ(ports.exitCode, 0);
    const QJsonArray listed = QJsonDocument::fromJson(ports.out.toUtf8())["ports"].toArray();
    const std::vector<seriallink::PortInfo> present = seriallink::PortNaming().Ports();
    ASSERT_EQ(listed.size(), qsizetype(present.size()));
    for (qsizetype i = 0; i < listed.size(); ++i)
        EXPECT_EQ(listed[i]["com"].toInt(), present[std::size_t(i)].comNumber);
}

namespace {

// A list of three units.
const QByteArray kList = "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n"
                         "001;+79990000011;+79990000012;+79990000013;+79990000014\n"
                         "002;+79990000021;+79990000022;+79990000023;+79990000024\n"
                         "003;+79990000031;+79990000032;+79990000033;+79990000034\n";

QString writeList(const QTemporaryDir &dir)
{
    return testsupport::writeFile(dir, "list.csv", kList);
}

// A bench: every time the program waits for a unit, one is powered: the same unit again after it
// asked for that, a new one from the factory otherwise.
struct Bench
{
    static vdev::Behaviour needingPower()
    {
        vdev::Behaviour behaviour;
        behaviour.needsPower = true;
        return behaviour;
    }
    // Powers a unit for each wait the program has shown so far: its search line, said once a
    // wait (at a terminal the waiting line itself is drawn again every second).
    void power(const QString &shown)
    {
        const int waits = int(shown.count(QStringLiteral("Выполняется поиск устройства")));
        const int again = int(shown.count(QStringLiteral("подайте его снова")));
        for (; powered < waits && powered < maxPowers; ++powered) {
            if (again == readBacks && powered > 0)
                nextUnit();
            readBacks = again;
            device->powerOn();
        }
    }
    std::function<void(const QString &, QProcess &)> powering(
        std::function<void(const QString &, QProcess &)> also = nullptr)
    {
        // What the test does comes first: a unit it changes is changed before it is powered.
        return [this, also](const QString &err, QProcess &program) {
            if (also)
                also(err, program);
            power(err);
        };
    }
    QStringList batch(const QStringList &more) const
    {
        return QStringList {"batch", slave(*device), "--list", list, "--record", record} + more;
    }
    // The unit on the bench goes onto the shelf, a new one from the factory takes its place.
    void nextUnit()
    {
        shelf.push_back(device->stored());
        device->setStored(factory);
    }
    // The units, on the shelf and on the bench, whose object number is object.
    int unitsHolding(const QString &object) const
    {
        int units = 0;
        for (const auto &unit : shelf)
            units += objectIn(unit) == object;
        return units + (objectIn(device->stored()) == object);
    }
    static QString objectIn(const vdev::VirtualDevice::Data &unit)
    {
        return QString::fromLatin1(reinterpret_cast<const char *>(unit.data()) + 48, 3);
    }
    // After a kill -9: the lock the program left goes, and the adapter is plugged in again, a
    // terminal of its own (one a killed program held keeps its exclusive mode), the same unit on
    // it, powered as a new adapter comes.
    void replug()
    {
        QFile::remove(lockFile(device->slavePath()));
        const vdev::VirtualDevice::Data unit = device->stored();
        device = std::make_unique<vdev::VirtualDevice>(needingPower());
        device->setStored(unit);
        powered = 1;
        readBacks = 0;
    }

    std::unique_ptr<vdev::VirtualDevice> device
        = std::make_unique<vdev::VirtualDevice>(needingPower());
    QTemporaryDir dir;
    QString list = writeList(dir);
    QString record = dir.filePath("record.csv");
    const vdev::VirtualDevice::Data factory = device->stored();
    // Waits powered so far. The device comes powered, and that power serves the first wait:
    // powering it again there could leave a power unused, and the unit it would answer for
    // later might answer before the bench has put a new one in its place. A test that runs the
    // program again sets it to 0: that power is spent.
    int powered = 1;
    int readBacks = 0;
    // How many waits are powered at most.
    int maxPowers = 1000;
    std::vector<vdev::VirtualDevice::Data> shelf;
};

// A unit that never answers.
vdev::Behaviour silentUnit()
{
    vdev::Behaviour behaviour;
    behaviour.silent = true;
    return behaviour;
}

// Starts velris-cli with arguments and returns once it is waiting for the unit on device.
void startWaiting(
    QProcess &program, const vdev::VirtualDevice &device, const QStringList &arguments)
{
    program.setProgram(QStringLiteral(VELRIS_CLI));
    program.setArguments(arguments);
    program.start();
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(testsupport::waitUntil([&] { return device.setupRequests() > 0; }));
}

QStringList recordResults(const QString &path)
{
    QStringList results;
    const QStringList rows = read(path).split("\r\n", Qt::SkipEmptyParts);
    for (const QString &row : rows.mid(1))
        results << row.section(';', 3, 3) + ' ' + row.section(';', 8, 8);
    return results;
}

} // namespace

TEST(CliBatch, WritesEveryRowOfTheListAndChecksEachUnit)
{
    Bench bench;
    const CliRun run = runCli(bench.batch({"--json"}), bench.powering());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // One JSON object a unit, and one for the run.
    const QStringList lines = run.outLines();
    ASSERT_EQ(lines.size(), 4);
    const QJsonObject totals = QJsonDocument::fromJson(lines[3].toUtf8()).object();
    EXPECT_EQ(totals["exitCode"].toInt(-1), 0);
    EXPECT_EQ(totals["verified"].toInt(), 3);
    EXPECT_EQ(totals["left"].toInt(-1), 0);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject unit = QJsonDocument::fromJson(lines[i].toUtf8()).object();
        EXPECT_EQ(unit["row"].toInt(), i + 1);
        EXPECT_EQ(unit["line"].toInt(), i + 2);
        EXPECT_EQ(unit["object"].toString(), QString("00%1").arg(i + 1));
        EXPECT_TRUE(unit["verified"].toBool());
        EXPECT_EQ(unit["state"].toString(), "проверен");
    }
    EXPECT_TRUE(run.err.contains("Объект 3 из 3: 003\n"));
    EXPECT_TRUE(run.err.contains("Все объекты списка записаны (3 из 3)\n"));
    EXPECT_EQ(recordResults(bench.record),
        QStringList({"=\"001\" \"записано\"", "=\"001\" \"совпадают\"", "=\"002\" \"записано\"",
            "=\"002\" \"совпадают\"", "=\"003\" \"записано\"", "=\"003\" \"совпадают\""}));

    // As a terminal shows both streams: each unit's result, then the next row.
    Bench again;
    const CliRun shown = runCli(again.batch({}), again.powering(), QProcess::MergedChannels);
    EXPECT_EQ(shown.exitCode, 0) << shown.err.toStdString();
    EXPECT_EQ(shown.errLines().filter(QRegularExpression("^(Объект|Все)")),
        QStringList({"Объект 1 из 3: 001", "Объект 1 из 3 (строка 2): 001 — проверен",
            "Объект 2 из 3: 002", "Объект 2 из 3 (строка 3): 002 — проверен", "Объект 3 из 3: 003",
            "Объект 3 из 3 (строка 4): 003 — проверен", "Все объекты списка записаны (3 из 3)"}));
}

TEST(CliBatch, AMismatchStopsSkipsOrWritesTheRowAgainAsToldWithoutATerminal)
{
    struct Row
    {
        const char *action;
        int exitCode;
        QStringList lines; // stdout
        QStringList shown; // the rows put into the new settings, on stderr
    };
    const QStringList allShown {"Объект 1 из 3: 001", "Объект 2 из 3: 002", "Объект 3 из 3: 003"};
    const Row rows[] = {
        {"stop", 1, {"Объект 1 из 3 (строка 2): 001 — не совпадают"}, {"Объект 1 из 3: 001"}},
        {"skip", 1,
            {"Объект 1 из 3 (строка 2): 001 — не совпадают",
                "Объект 2 из 3 (строка 3): 002 — проверен",
                "Объект 3 из 3 (строка 4): 003 — проверен"},
            allShown},
        {"retry", 0,
            {"Объект 1 из 3 (строка 2): 001 — не совпадают",
                "Объект 1 из 3 (строка 2): 001 — проверен",
                "Объект 2 из 3 (строка 3): 002 — проверен",
                "Объект 3 из 3 (строка 4): 003 — проверен"},
            allShown},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.action);
        Bench bench;
        // The first unit keeps something else in number 4; the units after it are sound.
        vdev::Behaviour faulty;
        faulty.needsPower = true;
        faulty.storesInstead = storedBytes("+79990000011+79990000012+79990000013+70000000000"
                                           "001");
        bench.device->setBehaviour(faulty);
        bool mended = false;
        const CliRun run = runCli(bench.batch({"--on-mismatch", row.action}),
            bench.powering([&](const QString &err, QProcess &) {
                if (!mended && err.contains(QStringLiteral("не совпадают с записанными"))) {
                    mended = true;
                    vdev::Behaviour sound;
                    sound.needsPower = true;
                    bench.device->setBehaviour(sound);
                }
            }));
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err.toStdString();
        QStringList shown;
        for (const QString &line : run.outLines()) {
            if (line.startsWith(QStringLiteral("Объект ")))
                shown << line;
        }
        EXPECT_EQ(shown, row.lines);
        // Each row once, in order: nothing goes back to a row passed over.
        EXPECT_EQ(run.errLines().filter(QRegularExpression("^Объект \\d+ из 3: ")), row.shown);
        EXPECT_TRUE(run.err.contains("Прошитые настройки не совпадают с записанными: НОМЕР 4"));
    }
}

// --claim-timeout is read as --wait is: whole seconds, here from 1, or the run is refused.
TEST(CliBatch, AClaimTimeoutIsWholeSecondsFromOne)
{
    QTemporaryDir dir;
    const QString list = writeList(dir);
    for (const QString value : {"x", "0", "-5", "1.5", "", "99999999999"}) {
        SCOPED_TRACE(value.toStdString());
        const CliRun run = runCli(
            {"batch", "/dev/ttyUSB999", "--list", list, "--claim-timeout", value, "--json"});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.errLines(),
            QStringList({"--claim-timeout: нужно целое число секунд от 1",
                "Подробнее: velris-cli batch --help"}));
        EXPECT_EQ(QJsonDocument::fromJson(run.out.toUtf8())["exitCode"].toInt(-1), 2);
    }
    // A value it takes: on to the port.
    const CliRun run = runCli({"batch", "/dev/ttyUSB999", "--list", list, "--claim-timeout", "5"});
    EXPECT_EQ(run.exitCode, 3) << run.err.toStdString();
}

// What keeps one list from putting one object number into two units: the lines a run works, the
// writes a faulty unit gets, one run a record, a stop at the first row no record took.
TEST(CliBatch, ARunKeepsToItsLinesItsWritesItsRecordAndItsDisk)
{
    {
        SCOPED_TRACE("--from-row counts the file's lines and ends at the list's end");
        Bench bench;
        const CliRun run = runCli(bench.batch({"--from-row", "3"}), bench.powering());
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(recordResults(bench.record),
            QStringList({"=\"002\" \"записано\"", "=\"002\" \"совпадают\"", "=\"003\" \"записано\"",
                "=\"003\" \"совпадают\""}));
        EXPECT_TRUE(run.err.contains("Строк до строки 3, ещё не проверенных: 1\n"));
        EXPECT_FALSE(run.err.contains("Объект 1 из 3"));
    }
    {
        SCOPED_TRACE("--to-row ends the run at its line");
        Bench bench;
        const CliRun run = runCli(bench.batch({"--to-row", "3"}), bench.powering());
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(recordResults(bench.record),
            QStringList({"=\"001\" \"записано\"", "=\"001\" \"совпадают\"", "=\"002\" \"записано\"",
                "=\"002\" \"совпадают\""}));
    }
    {
        SCOPED_TRACE("a unit that keeps differing is written three times");
        Bench bench;
        vdev::Behaviour faulty = Bench::needingPower();
        faulty.storesInstead = storedBytes("+79990000011+79990000012+79990000013+70000000000"
                                           "001");
        bench.device->setBehaviour(faulty);
        const CliRun run = runCli(bench.batch({"--on-mismatch", "retry"}), bench.powering());
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        EXPECT_EQ(bench.device->framesStored(), 3);
        EXPECT_TRUE(run.err.contains("Строка записана 3 раза")) << run.err.toStdString();
    }
    {
        SCOPED_TRACE("a second run on the record another run works from");
        vdev::VirtualDevice waiting(silentUnit());
        Bench bench;
        QProcess first;
        startWaiting(first, waiting,
            {"batch", slave(waiting), "--list", bench.list, "--record", bench.record, "--wait",
                "5"});
        const CliRun second = runCli(bench.batch({}));
        EXPECT_EQ(second.exitCode, 2) << second.err.toStdString();
        EXPECT_TRUE(second.err.contains("уже ведёт другой запуск записи по списку"))
            << second.err.toStdString();
        EXPECT_EQ(bench.device->setupRequests(), 0);
        // Asked to stop, as at the end of a day: its port closed and its lock gone.
        first.terminate();
        EXPECT_TRUE(first.waitForFinished());
        EXPECT_FALSE(QFile::exists(lockFile(waiting.slavePath())));
    }
    {
        SCOPED_TRACE("a disk that takes no row more stops the run at once");
        Bench bench;
        // The header goes in, and no row after it.
        const CliRun run = runCli(
            bench.batch({}), bench.powering(), QProcess::SeparateChannels, [](QProcess &program) {
                program.setChildProcessModifier([] {
                    const rlimit size {500, 500};
                    ::setrlimit(RLIMIT_FSIZE, &size);
                });
            });
        EXPECT_EQ(run.exitCode, 7) << run.err.toStdString();
        EXPECT_EQ(bench.device->framesStored(), 1);
        EXPECT_TRUE(run.err.contains("Записано, но протокол записи не дополнен"));
    }
    {
        SCOPED_TRACE("--journal is not one of the command's own files");
        Bench bench;
        const CliRun run = runCli(bench.batch({"--journal", bench.record}));
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(bench.device->setupRequests(), 0);
        const CliRun list = runCli(bench.batch({"--journal", bench.list}));
        EXPECT_EQ(list.exitCode, 2);
    }
}

TEST(CliBatch, StoppedItGoesOnAtTheFirstRowNotDone)
{
    Bench bench;
    // The first unit is written and checked; Ctrl+C while the program waits for the second.
    bench.maxPowers = 2;
    bool stopped = false;
    const CliRun first
        = runCli(bench.batch({}), bench.powering([&](const QString &err, QProcess &p) {
              // The text shows that row 2 has begun, so row 1 is finished and in the record.
              if (!stopped && err.contains(QStringLiteral("Объект 2 из 3"))) {
                  stopped = true;
                  ::kill(static_cast<pid_t>(p.processId()), SIGINT);
              }
          }));
    EXPECT_EQ(first.exitCode, 130) << first.err.toStdString();
    EXPECT_FALSE(QFile::exists(lockFile(bench.device->slavePath())));

    // The next morning, a new unit on the bench.
    bench.powered = bench.readBacks = 0;
    bench.maxPowers = 1000;
    // Needed here because the bench does not change the contents at the first wait after a reset:
    // the device would still hold unit 001.
    bench.device->setStored(bench.factory);
    const CliRun again = runCli(bench.batch({}), bench.powering());
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    // No starting row is given: with the same list and record the program finds by itself that row
    // 2 is the first not done.
    EXPECT_TRUE(again.err.contains("Объект 2 из 3: 002\n"));
    EXPECT_FALSE(again.err.contains("Объект 1 из 3"));
    EXPECT_EQ(again.outLines().filter(QStringLiteral("Объект ")),
        QStringList({"Объект 2 из 3 (строка 3): 002 — проверен",
            "Объект 3 из 3 (строка 4): 003 — проверен"}));
    // The record was appended to, not begun anew, and row 1 was not done a second time.
    EXPECT_EQ(recordResults(bench.record).count("=\"001\" \"совпадают\""), 1);
}

TEST(CliBatch, AUnitAlreadyWrittenFromTheListIsNotWrittenAgainUnlessAsked)
{
    Bench bench;
    // 001 is done, and the unit on the bench holds it.
    // The first unit only, written and checked; the second never comes.
    bench.maxPowers = 2;
    bool sent = false;
    // This run only prepares the state for the next two: row 1 done and the program ended in the
    // wait for row 2. It is asserted, since without that state the rest means nothing.
    ASSERT_EQ(runCli(bench.batch({"--from-row", "1"}),
                  bench.powering([&](const QString &err, QProcess &p) {
                      if (!sent && err.contains(QStringLiteral("Объект 2 из 3"))) {
                          sent = true;
                          ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
                      }
                  }))
                  .exitCode,
        143);
    // Put in place by hand so that the unit surely holds row 1's values. As powered is set to 0,
    // the bench leaves them there for the first wait.
    bench.device->setStored(storedBytes("+79990000011+79990000012+79990000013+79990000014"
                                        "001"));
    bench.powered = bench.readBacks = 0;
    bench.maxPowers = 1000;
    const CliRun refused = runCli(bench.batch({}), bench.powering());
    // A code of its own, 6, tells a unit refused as already done from a mismatch, which gives 1.
    EXPECT_EQ(refused.exitCode, 6) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("Прибор уже прошит как объект 001 (строка 2)\n"));
    // Only the first run's unit was written.
    EXPECT_EQ(bench.device->framesStored(), 1);

    // The refused run changed nothing in the unit, so it still holds 001 and meets the same check
    // again.
    bench.powered = bench.readBacks = 0;
    const CliRun overwritten = runCli(bench.batch({"--overwrite-done"}), bench.powering());
    EXPECT_EQ(overwritten.exitCode, 0) << overwritten.err.toStdString();
    // The option lets the write go on but does not silence the warning.
    EXPECT_TRUE(overwritten.err.contains("Прибор уже прошит как объект 001 (строка 2)\n"));
}

// velris-cli as a person runs it: stdin, stdout and stderr on a terminal of its own. watch is
// called with what the terminal has shown so far (line ends without their CR) and may type into
// it; the result is all it showed, in err.
CliRun runAtTerminal(const QStringList &arguments,
    const std::function<void(const QString &shown, int terminal)> &watch)
{
    std::vector<std::string> strings {VELRIS_CLI};
    for (const QString &argument : arguments)
        strings.push_back(argument.toStdString());
    std::vector<char *> argv;
    for (std::string &string : strings)
        argv.push_back(string.data());
    argv.push_back(nullptr);

    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::execv(VELRIS_CLI, argv.data());
        ::_exit(127);
    }
    CliRun run;
    if (pid < 0) {
        ADD_FAILURE() << "forkpty: " << std::strerror(errno);
        return run;
    }
    QByteArray shown;
    const auto readShown = [&](int timeoutMs) {
        pollfd ready {terminal, POLLIN, 0};
        char buffer[4096];
        while (::poll(&ready, 1, timeoutMs) > 0) {
            const ssize_t got = ::read(terminal, buffer, sizeof buffer);
            if (got <= 0)
                break;
            shown.append(buffer, got);
            timeoutMs = 0;
        }
    };
    int status = 0;
    bool exited = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!exited && std::chrono::steady_clock::now() < deadline) {
        readShown(20);
        watch(QString::fromUtf8(shown).remove(u'\r'), terminal);
        exited = ::waitpid(pid, &status, WNOHANG) == pid;
    }
    if (!exited) {
        testsupport::killChild(pid, &status);
        ADD_FAILURE() << "velris-cli did not finish";
    }
    readShown(0);
    ::close(terminal);
    run.err = QString::fromUtf8(shown).remove(u'\r');
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A column a spreadsheet changed is named at load; at a terminal the operator says whether to go
// on, before any port is opened.
TEST(CliBatch, AtATerminalAListThatLooksChangedIsWorkedOnlyWhenTheOperatorSaysSo)
{
    QTemporaryDir dir;
    const QString list = testsupport::writeFile(dir, "list.csv",
        "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n"
        "001;+79990000011;;;\n002;+79990000021;;;\n3;+79990000031;;;\n");
    const QString question
        = QStringLiteral("Значения списка выглядят изменёнными таблицей. Работать по нему? [д/н] ");
    for (const QByteArray &typed : {QByteArray("н\n"), QByteArray("д\n")}) {
        SCOPED_TRACE(typed.toStdString());
        vdev::Behaviour silent;
        silent.silent = true;
        vdev::VirtualDevice device(silent);
        bool answered = false;
        const CliRun run = runAtTerminal({"batch", slave(device), "--list", list, "--wait", "1"},
            [&](const QString &shown, int terminal) {
                if (!answered && shown.endsWith(question)) {
                    answered = true;
                    ASSERT_EQ(::write(terminal, typed.constData(), std::size_t(typed.size())),
                        typed.size());
                }
            });
        EXPECT_TRUE(answered) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("короче остальных")) << run.err.toStdString();
        if (typed == "н\n") {
            EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
            EXPECT_EQ(device.setupRequests(), 0);
        } else {
            // Gone on: the silent unit ends the wait.
            EXPECT_EQ(run.exitCode, 4) << run.err.toStdString();
            EXPECT_GE(device.setupRequests(), 1);
        }
    }
}

TEST(CliBatch, AtATerminalItAsksAndDoesAsAnswered)
{
    const QString overwrite = QStringLiteral("Записать в него строку 3? [д/н] ");
    const QString mismatch = QStringLiteral("Записать эту строку ещё раз (п), перейти к следующей "
                                            "(с) или остановиться (о)? ");
    const QString yesNo = QStringLiteral("Ответьте «д» (да) или «н» (нет)");
    const QString threeWays = QStringLiteral(
        "Ответьте «п» (записать ещё раз), «с» (к следующей строке) или «о» (остановиться)");
    struct Row
    {
        const char *what;
        bool alreadyDone; // the unit on the bench holds row 1, done; else its first unit is faulty
        std::vector<QByteArray> typed; // at the question, each time it is asked
        int exitCode;
        QStringList results;
        QString hint; // said before the question is asked again
    };
    const QStringList writtenOn {
        "Объект 2 из 3 (строка 3): 002 — проверен", "Объект 3 из 3 (строка 4): 003 — проверен"};
    const QStringList again {"Объект 1 из 3 (строка 2): 001 — не совпадают",
        "Объект 1 из 3 (строка 2): 001 — проверен", "Объект 2 из 3 (строка 3): 002 — проверен",
        "Объект 3 из 3 (строка 4): 003 — проверен"};
    const QStringList next {"Объект 1 из 3 (строка 2): 001 — не совпадают",
        "Объект 2 из 3 (строка 3): 002 — проверен", "Объект 3 из 3 (строка 4): 003 — проверен"};
    const QStringList stopped {"Объект 1 из 3 (строка 2): 001 — не совпадают"};
    const Row rows[] = {
        {"yes to writing a unit done", true, {"д\n"}, 0, writtenOn, {}},
        {"yes in capitals", true, {"Д\n"}, 0, writtenOn, {}},
        {"yes as a word", true, {" ДА \n"}, 0, writtenOn, {}},
        {"yes in Latin", true, {"Yes\n"}, 0, writtenOn, {}},
        {"no", true, {"н\n"}, 6, {}, {}},
        {"no in Latin capitals", true, {"N\n"}, 6, {}, {}},
        {"an answer it does not take, then no", true, {"s\n", "нет\n"}, 6, {}, yesNo},
        {"input ends", true, {"\x04"}, 6, {}, {}},
        {"Ctrl+C at the question", true, {"\x03"}, 130, {}, {}},
        {"write the row again", false, {"п\n"}, 0, again, {}},
        {"write it again in capitals", false, {"П\n"}, 0, again, {}},
        {"go on to the next", false, {"с\n"}, 1, next, {}},
        {"go on as a word", false, {"skip\n"}, 1, next, {}},
        {"stop", false, {"о\n"}, 1, stopped, {}},
        {"a Latin c, then stop", false, {"c\n", "О\n"}, 1, stopped, threeWays},
        {"yes to three ways, then the next", false, {"y\n", "с\n"}, 1, next, threeWays},
        {"s, then nothing, then again", false, {"s\n", "\n", "п\n"}, 0, again, threeWays},
        {"Ctrl+C at the mismatch question", false, {"\x03"}, 130, stopped, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Bench bench;
        if (row.alreadyDone) {
            // Row 1 written and checked; stopped while waiting for the next unit.
            bench.maxPowers = 2;
            bool stopped = false;
            ASSERT_EQ(runCli(bench.batch({}), bench.powering([&](const QString &err, QProcess &p) {
                if (!stopped && err.contains(QStringLiteral("Объект 2 из 3"))) {
                    stopped = true;
                    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
                }
            })).exitCode,
                143);
            bench.powered = bench.readBacks = 0;
            bench.maxPowers = 1000;
        } else {
            vdev::Behaviour faulty;
            faulty.needsPower = true;
            faulty.storesInstead = storedBytes("+79990000011+79990000012+79990000013+70000000000"
                                               "001");
            bench.device->setBehaviour(faulty);
        }
        const QString question = row.alreadyDone ? overwrite : mismatch;
        std::size_t typed = 0;
        const CliRun run = runAtTerminal(bench.batch({}), [&](const QString &shown, int terminal) {
            bench.power(shown);
            if (typed < row.typed.size() && shown.endsWith(question)
                && std::size_t(shown.count(question)) > typed) {
                if (!row.alreadyDone) {
                    vdev::Behaviour sound;
                    sound.needsPower = true;
                    bench.device->setBehaviour(sound);
                }
                const QByteArray &answer = row.typed[typed++];
                ASSERT_EQ(::write(terminal, answer.constData(), std::size_t(answer.size())),
                    answer.size());
            }
        });
        EXPECT_EQ(typed, row.typed.size()) << run.err.toStdString();
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err.toStdString();
        // Asked once, and once more after each answer it did not take.
        EXPECT_EQ(run.err.count(question), qsizetype(row.typed.size())) << run.err.toStdString();
        EXPECT_EQ(run.err.count(yesNo) + run.err.count(threeWays), qsizetype(row.typed.size()) - 1);
        if (!row.hint.isEmpty()) {
            EXPECT_EQ(run.err.count(row.hint), qsizetype(row.typed.size()) - 1);
        }
        // Interrupted: "Прервано", behind it at most the tip of the rows this run put in the
        // record (on stdout).
        if (row.exitCode == 130) {
            const QString after = run.err.mid(run.err.lastIndexOf("Прервано\n") + 9);
            EXPECT_TRUE(after.isEmpty()
                || kTipLine.match(after.chopped(1)).captured(2)
                    == read(bench.record).section(u'"', -2, -2))
                << run.err.toStdString();
        }
        const QStringList lines = run.err.split(u'\n');
        EXPECT_EQ(lines.filter(QRegularExpression("^Объект .* — ")), row.results);
        // Whatever the answer, the lines after the question start lines of their own.
        QStringList echoed {QString(), "^C"};
        for (const QByteArray &answer : row.typed)
            echoed << QString::fromUtf8(answer).trimmed();
        for (const QString &line : lines) {
            if (line.startsWith(question.trimmed())) {
                EXPECT_TRUE(echoed.contains(line.mid(question.size()).trimmed()))
                    << line.toStdString();
            }
        }
    }
}

namespace {

// A list of six units, for benches of several ports.
const QByteArray kSixRows = "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n"
                            "001;+79990000011;+79990000012;+79990000013;+79990000014\n"
                            "002;+79990000021;+79990000022;+79990000023;+79990000024\n"
                            "003;+79990000031;+79990000032;+79990000033;+79990000034\n"
                            "004;+79990000041;+79990000042;+79990000043;+79990000044\n"
                            "005;+79990000051;+79990000052;+79990000053;+79990000054\n"
                            "006;+79990000061;+79990000062;+79990000063;+79990000064\n";

const QString kPowerAll = QStringLiteral("Отключите питание приборов на ");

// A row of the record: its port, object and result.
struct RecordRow
{
    QString port;
    QString object;
    QString result;
};

// The record's rows after its header; a row that is not whole fails the test.
std::vector<RecordRow> recordRows(const QString &path)
{
    const QString text = read(path);
    EXPECT_TRUE(text.endsWith("\r\n")) << text.toStdString();
    EXPECT_EQ(text.count(u'\n'), text.count("\r\n")) << text.toStdString();
    std::vector<RecordRow> rows;
    const QStringList lines = text.split("\r\n", Qt::SkipEmptyParts);
    for (const QString &line : lines.mid(1)) {
        EXPECT_EQ(line.count(u';'), 17) << line.toStdString();
        rows.push_back({line.section(';', 2, 2).remove(u'"'),
            line.section(';', 3, 3).remove(u'"').remove(u'='),
            line.section(';', 8, 8).remove(u'"')});
    }
    return rows;
}

// The objects the record says a read-back matched.
QStringList verifiedIn(const QString &path)
{
    QStringList objects;
    for (const RecordRow &row : recordRows(path)) {
        if (row.result == QStringLiteral("совпадают"))
            objects << row.object;
    }
    objects.sort();
    return objects;
}

// The objects whose last row in the record is a frame with no check after it, or a mismatch: a
// unit may hold them.
QStringList openIn(const QString &path)
{
    std::map<QString, QString> last;
    for (const RecordRow &row : recordRows(path))
        last[row.object] = row.result;
    QStringList objects;
    for (const auto &[object, result] : last) {
        if (result != QStringLiteral("совпадают"))
            objects << object;
    }
    return objects;
}

// A bench of several ports, a unit on each, powered as the program asks: the line for all names
// the ports whose units are powered again; every other wait of a port is for its next unit, from
// the factory.
struct ManyBench
{
    explicit ManyBench(int count, vdev::Behaviour behaviour = Bench::needingPower())
    {
        for (int i = 0; i < count; ++i)
            devices.push_back(std::make_unique<vdev::VirtualDevice>(behaviour));
        waits.assign(std::size_t(count), 0);
        again.assign(std::size_t(count), false);
        factory = devices.front()->stored();
    }
    QString port(std::size_t i) const { return slave(*devices[i]); }
    QStringList ports() const
    {
        QStringList names;
        for (std::size_t i = 0; i < devices.size(); ++i)
            names << port(i);
        return names;
    }
    QStringList batch(const QStringList &more, QStringList names = {}) const
    {
        if (names.isEmpty())
            names = ports();
        return QStringList {"batch"} + names + QStringList {"--list", list, "--record", record}
        + more;
    }
    // Acts on each whole line printed since the last call.
    void power(const QString &err)
    {
        const QStringList lines = err.split(u'\n');
        for (; seen + 1 < lines.size(); ++seen) {
            const QString &line = lines[seen];
            if (line.startsWith(kPowerAll)) {
                const QStringList named = line.mid(kPowerAll.size())
                                              .section(QStringLiteral(" и подайте"), 0, 0)
                                              .split(QStringLiteral(", "));
                for (std::size_t i = 0; i < devices.size(); ++i)
                    again[i] = again[i] || named.contains(port(i));
            }
            for (std::size_t i = 0; i < devices.size(); ++i) {
                if (line != port(i) + ": Выполняется поиск устройства")
                    continue;
                // The first wait takes the power the device came with.
                const bool first = waits[i]++ == 0;
                if (!first && !(instead && instead(i, waits[i]))) {
                    if (!again[i])
                        nextUnit(i);
                    devices[i]->powerOn();
                }
                again[i] = false;
            }
        }
    }
    std::function<void(const QString &, QProcess &)> powering(
        std::function<void(const QString &, QProcess &)> also = nullptr)
    {
        return [this, also](const QString &err, QProcess &program) {
            if (also)
                also(err, program);
            power(err);
        };
    }
    // The rows each port's lines took, "Объект 3 из 6: 003", in order.
    QStringList taken(const QString &err, std::size_t i) const
    {
        return err.split(u'\n').filter(
            QRegularExpression("^" + QRegularExpression::escape(port(i)) + ": Объект \\d из 6: "));
    }
    int framesStored() const
    {
        int frames = 0;
        for (const auto &device : devices)
            frames += device->framesStored();
        return frames;
    }
    // Starts again the next morning: the devices' lines so far are not read again.
    void anew()
    {
        seen = 0;
        std::fill(waits.begin(), waits.end(), 1);
        std::fill(again.begin(), again.end(), false);
        for (std::size_t i = 0; i < devices.size(); ++i)
            nextUnit(i);
    }
    void nextUnit(std::size_t i)
    {
        shelf.push_back(devices[i]->stored());
        devices[i]->setStored(factory);
    }
    int unitsHolding(const QString &object) const
    {
        int units = 0;
        for (const auto &unit : shelf)
            units += Bench::objectIn(unit) == object;
        for (const auto &device : devices)
            units += Bench::objectIn(device->stored()) == object;
        return units;
    }
    // After a kill -9, as Bench::replug, for every port; the next run starts as the first did,
    // each adapter's own power serving its first wait.
    void replug()
    {
        for (auto &device : devices) {
            QFile::remove(lockFile(device->slavePath()));
            const vdev::VirtualDevice::Data unit = device->stored();
            device = std::make_unique<vdev::VirtualDevice>(Bench::needingPower());
            device->setStored(unit);
        }
        seen = 0;
        std::fill(waits.begin(), waits.end(), 0);
        std::fill(again.begin(), again.end(), false);
    }

    std::vector<std::unique_ptr<vdev::VirtualDevice>> devices;
    QTemporaryDir dir;
    QString list = testsupport::writeFile(dir, "list.csv", kSixRows);
    QString record = dir.filePath("record.csv");
    vdev::VirtualDevice::Data factory {};
    // Instead of powering port i for its wait-th wait, the test does something else: true.
    std::function<bool(std::size_t i, int wait)> instead;
    std::vector<vdev::VirtualDevice::Data> shelf;
    qsizetype seen = 0;
    std::vector<int> waits;
    std::vector<bool> again;
};

// Lines of the run as a whole, with no port in front.
bool runWide(const QString &line)
{
    return line.startsWith(QStringLiteral("Протокол записи ведётся в файл"))
        || line.startsWith(QStringLiteral("Загружен список объектов")) || line.startsWith(kPowerAll)
        || line.startsWith(QStringLiteral("Итого: "));
}

} // namespace

TEST(CliBatchPorts, ThreePortsWorkOneListEachRowOnceWithThePortInFrontOfEveryLine)
{
    ManyBench bench(3);
    const CliRun run = runCli(bench.batch({"--json"}), bench.powering());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList ports = bench.ports();
    // Each row written once, to one unit.
    EXPECT_EQ(bench.framesStored(), 6);
    for (const auto &device : bench.devices)
        EXPECT_GE(device->framesStored(), 1);

    // One record of twelve rows: each unit's write, then its check, on the port that wrote it.
    const std::vector<RecordRow> rows = recordRows(bench.record);
    ASSERT_EQ(rows.size(), 12u);
    std::map<QString, QString> writtenOn;
    for (const RecordRow &row : rows) {
        SCOPED_TRACE(row.object.toStdString());
        EXPECT_TRUE(ports.contains(row.port)) << row.port.toStdString();
        if (row.result == QStringLiteral("записано")) {
            EXPECT_EQ(writtenOn.count(row.object), 0u);
            writtenOn[row.object] = row.port;
        } else {
            EXPECT_EQ(row.result, QStringLiteral("совпадают"));
            EXPECT_EQ(writtenOn[row.object], row.port);
        }
    }
    EXPECT_EQ(verifiedIn(bench.record), QStringList({"001", "002", "003", "004", "005", "006"}));

    // Every line of a port begins with it, as given.
    for (const QString &line : run.errLines()) {
        const bool ported = std::any_of(ports.begin(), ports.end(),
            [&](const QString &port) { return line.startsWith(port + ": "); });
        EXPECT_TRUE(ported || runWide(line)) << line.toStdString();
    }
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_FALSE(bench.taken(run.err, i).isEmpty()) << bench.port(i).toStdString();

    // JSON Lines: a unit a line, with its port, and the counts at the end.
    const QStringList lines = run.outLines();
    ASSERT_EQ(lines.size(), 7);
    QStringList objects;
    for (const QString &line : lines.mid(0, 6)) {
        const QJsonObject unit = QJsonDocument::fromJson(line.toUtf8()).object();
        const QString object = unit["object"].toString();
        objects << object;
        EXPECT_EQ(unit["port"].toString(), writtenOn[object]) << line.toStdString();
        EXPECT_TRUE(unit["verified"].toBool()) << line.toStdString();
        EXPECT_EQ(unit["row"].toInt(), object.toInt()) << line.toStdString();
    }
    objects.sort();
    EXPECT_EQ(objects, QStringList({"001", "002", "003", "004", "005", "006"}));
    const QJsonObject totals = QJsonDocument::fromJson(lines[6].toUtf8()).object();
    EXPECT_EQ(totals["exitCode"].toInt(-1), 0);
    EXPECT_EQ(totals["verified"].toInt(), 6);
    EXPECT_EQ(totals["failed"].toInt(-1), 0);
    EXPECT_EQ(totals["skipped"].toInt(-1), 0);
    EXPECT_EQ(totals["left"].toInt(-1), 0);
    const QJsonArray perPort = totals["ports"].toArray();
    ASSERT_EQ(perPort.size(), 3);
    int verified = 0;
    for (qsizetype i = 0; i < perPort.size(); ++i) {
        EXPECT_EQ(perPort[i]["port"].toString(), ports[i]);
        EXPECT_EQ(perPort[i]["exitCode"].toInt(-1), 0);
        verified += perPort[i]["verified"].toInt();
    }
    EXPECT_EQ(verified, 6);
}

// A port whose adapter goes while its unit is awaited gives its row to another port. One that goes
// after its write leaves a unit that may hold the row's number: named, to be set aside, and the row
// goes to no other unit; a run without a terminal passes it over until that unit reports.
TEST(CliBatchPorts, APortLostGivesItsRowToAnotherUnlessItsUnitMayHoldIt)
{
    struct Row
    {
        const char *when;
        bool afterWrite; // else while its second unit is awaited
    };
    for (const Row &row :
        {Row {"while its unit is awaited", false}, Row {"after its write", true}}) {
        SCOPED_TRACE(row.when);
        ManyBench bench(3);
        const std::size_t lost = 1;
        const QString port = bench.port(lost);
        if (!row.afterWrite) {
            bench.instead = [&](std::size_t i, int wait) {
                // Its second unit: the adapter goes instead of the power.
                if (i != lost || wait != 3)
                    return false;
                bench.devices[i]->hangUp();
                return true;
            };
        }
        bool hungUp = false;
        QString held;
        const CliRun run
            = runCli(bench.batch({"--json"}), bench.powering([&](const QString &err, QProcess &) {
                  if (hungUp)
                      return;
                  const QStringList taken = bench.taken(err, lost);
                  if (row.afterWrite
                      && err.contains(port + ": Передача настроек устройству завершена\n")) {
                      hungUp = true;
                      held = taken.value(taken.size() - 1);
                      bench.devices[lost]->hangUp();
                  } else if (!row.afterWrite && bench.devices[lost]->hungUp()) {
                      hungUp = true;
                      held = taken.value(taken.size() - 1);
                  }
              }));
        ASSERT_TRUE(hungUp);
        EXPECT_EQ(run.exitCode, 5) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(port + ": Связь с прибором на " + port
            + " потеряна: адаптер отключён или обесточен. Порт закрыт\n"))
            << run.err.toStdString();
        const QString object = held.section(u' ', -1);
        ASSERT_FALSE(object.isEmpty()) << run.err.toStdString();
        const QString line = QString::number(object.toInt() + 1);
        QStringList all {"001", "002", "003", "004", "005", "006"};
        const QString setAside = port + ": Прибор на этом порту записан как объект " + object
            + " (строка " + line + "), но не проверен: отложите его и проверьте отдельно\n";
        bool elsewhere = false;
        for (const RecordRow &recorded : recordRows(bench.record)) {
            if (recorded.object == object && recorded.result == QStringLiteral("совпадают"))
                elsewhere = recorded.port != port;
        }
        if (!row.afterWrite) {
            // No frame left: its row went to another port and was verified there.
            EXPECT_TRUE(elsewhere) << object.toStdString() << '\n' << run.err.toStdString();
            EXPECT_EQ(verifiedIn(bench.record), all);
            EXPECT_FALSE(run.err.contains("отложите")) << run.err.toStdString();
        } else {
            // Its unit may hold the row: named once, by the file's line, the row in no other unit,
            // and listed at the end; its JSON line says so.
            EXPECT_EQ(run.err.count(setAside), 1) << run.err.toStdString();
            all.removeOne(object);
            EXPECT_EQ(verifiedIn(bench.record), all);
            EXPECT_EQ(bench.framesStored(), 6);
            EXPECT_TRUE(run.err.contains("Пропущено строк, номер которых может быть в приборе: 1\n"
                                         "Строка "
                + line + " (" + object + ") записана в прибор в "))
                << run.err.toStdString();
            int lines = 0;
            for (const QString &out : run.outLines()) {
                const QJsonObject unit = QJsonDocument::fromJson(out.toUtf8()).object();
                if (unit["object"].toString() != object)
                    continue;
                ++lines;
                EXPECT_EQ(unit["state"].toString(), "записан") << out.toStdString();
                EXPECT_FALSE(unit["verified"].toBool(true));
            }
            EXPECT_EQ(lines, 2) << run.out.toStdString(); // set aside, and passed over at the end
            const QJsonObject totals
                = QJsonDocument::fromJson(run.outLines().constLast().toUtf8()).object();
            EXPECT_EQ(totals["mayHold"].toInt(-1), 1);
            EXPECT_EQ(totals["left"].toInt(-1), 1);
        }

        // Run again on the ports left: nothing is written; a unit that may hold a number is passed
        // over without a terminal, with a code of its own.
        const int frames = bench.framesStored();
        const vdev::VirtualDevice::Data setAsideUnit = bench.devices[lost]->stored();
        bench.anew();
        const CliRun again
            = runCli(bench.batch({}, {bench.port(0), bench.port(2)}), bench.powering());
        EXPECT_EQ(again.exitCode, row.afterWrite ? 9 : 0) << again.err.toStdString();
        EXPECT_EQ(again.err.contains("Все объекты списка записаны (6 из 6)\n"), !row.afterWrite);
        EXPECT_EQ(bench.framesStored(), frames);
        if (!row.afterWrite)
            continue;
        // The unit set aside, on the bench of a run that takes such rows: its report of the row's
        // values is the row's check, and nothing is written into it.
        bench.anew();
        bench.instead = [&](std::size_t i, int wait) {
            if (i != 0 || wait != 2)
                return false;
            bench.devices[0]->setStored(setAsideUnit);
            bench.devices[0]->powerOn();
            return true;
        };
        const CliRun found = runCli(
            bench.batch({"--rewrite-unchecked"}, {bench.port(0), bench.port(2)}), bench.powering());
        EXPECT_EQ(found.exitCode, 0) << found.err.toStdString();
        EXPECT_TRUE(found.err.contains("Прибор прошит по строке " + line + " (" + object
            + "), записанной без проверки: прошитые настройки совпадают с записанными, строка "
              "проверена\n"))
            << found.err.toStdString();
        EXPECT_EQ(bench.framesStored(), frames);
        EXPECT_EQ(
            verifiedIn(bench.record), QStringList({"001", "002", "003", "004", "005", "006"}));
    }
}

TEST(CliBatchPorts, APortThatDoesNotOpenLeavesTheWholeListToTheOthers)
{
    seriallink::TAfComPort holder(nullptr, seriallink::PortNaming());
    vdev::VirtualDevice held;
    holder.SetDevicePath(held.slavePath());
    holder.SetComNumber(0);
    holder.Open();
    ASSERT_TRUE(holder.Active());
    struct Row
    {
        const char *name;
        QString port;
        QString error;
        QString shownPort = {}; // the port's name in JSON, when not the port as given
    };
    const Row rows[] = {
        {"no such device", "/dev/ttyUSB999",
            "Ошибка открытия COM-порта: Устройства /dev/ttyUSB999 нет"},
        {"no such number, written as one may", "com250",
            "Ошибка открытия COM-порта: Invalid port number (COM250)", "COM250"},
        {"a port another program holds", slave(held),
            "Ошибка открытия COM-порта: Порт " + slave(held) + " занят программой cli_tests "
                + "(процесс " + QString::number(QCoreApplication::applicationPid())
                + "). Закройте её и откройте порт снова"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ManyBench bench(2);
        const CliRun run = runCli(
            bench.batch({"--json"}, {bench.port(0), row.port, bench.port(1)}), bench.powering());
        EXPECT_EQ(run.exitCode, 3) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(row.port + ": " + row.error + "\n")) << run.err.toStdString();
        EXPECT_EQ(
            verifiedIn(bench.record), QStringList({"001", "002", "003", "004", "005", "006"}));
        EXPECT_EQ(bench.framesStored(), 6);
        EXPECT_EQ(held.setupRequests(), 0);
        // The closing line names the port that did not open, with its own code.
        const QJsonArray perPort
            = QJsonDocument::fromJson(run.outLines().value(6).toUtf8())["ports"].toArray();
        ASSERT_EQ(perPort.size(), 3) << run.out.toStdString();
        EXPECT_EQ(
            perPort[1]["port"].toString(), row.shownPort.isEmpty() ? row.port : row.shownPort);
        EXPECT_EQ(perPort[1]["exitCode"].toInt(-1), 3);
        EXPECT_EQ(perPort[0]["exitCode"].toInt(-1), 0);
    }
}

TEST(CliBatchPorts, APortThatPassesOverARowEndsWithItsOwnCode)
{
    ManyBench bench(2);
    // The first unit on the second port keeps something else in number 4.
    vdev::Behaviour faulty = Bench::needingPower();
    faulty.storesInstead = storedBytes("+79990000011+79990000012+79990000013+70000000000001");
    bench.devices[1]->setBehaviour(faulty);
    bool mended = false;
    const CliRun run = runCli(bench.batch({"--on-mismatch", "skip", "--json"}),
        bench.powering([&](const QString &err, QProcess &) {
            if (!mended && err.contains(bench.port(1) + ": Прошитые настройки не совпадают")) {
                mended = true;
                bench.devices[1]->setBehaviour(Bench::needingPower());
            }
        }));
    ASSERT_TRUE(mended) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    const QJsonObject totals
        = QJsonDocument::fromJson(run.outLines().constLast().toUtf8()).object();
    EXPECT_EQ(totals["exitCode"].toInt(-1), 1);
    EXPECT_EQ(totals["skipped"].toInt(-1), 1);
    const QJsonArray perPort = totals["ports"].toArray();
    ASSERT_EQ(perPort.size(), 2);
    EXPECT_EQ(perPort[0]["skipped"].toInt(-1), 0);
    EXPECT_EQ(perPort[0]["exitCode"].toInt(-1), 0);
    EXPECT_EQ(perPort[1]["skipped"].toInt(-1), 1);
    EXPECT_EQ(perPort[1]["exitCode"].toInt(-1), 1);
}

TEST(CliBatchPorts, TwoNamesOfOneDeviceAreAUsageErrorAndNothingIsSent)
{
    ManyBench bench(2);
    const QString link = bench.dir.filePath("ttyUSB0");
    ASSERT_TRUE(QFile::link(bench.port(0), link));
    struct Row
    {
        const char *name;
        QStringList ports;
        QString error;
    };
    const Row rows[] = {
        {"the same path twice", {bench.port(0), bench.port(1), bench.port(0)},
            "порт " + bench.port(0) + " указан дважды"},
        {"a path and a link to it", {bench.port(0), bench.port(1), link},
            bench.port(0) + " и " + link + " — один и тот же порт"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const CliRun run = runCli(bench.batch({}, row.ports));
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.errLines(), QStringList({row.error, "Подробнее: velris-cli batch --help"}));
        EXPECT_EQ(run.out, QString());
        EXPECT_FALSE(QFile::exists(bench.record));
        for (const auto &device : bench.devices) {
            EXPECT_EQ(device->setupRequests(), 0);
            EXPECT_EQ(device->bytesReceived(), 0u);
        }
    }
}

TEST(CliBatchPorts, CtrlCStopsEveryPortWithTheLocksGoneAndTheRecordWhole)
{
    struct Row
    {
        const char *when;
        bool paced; // the units read at the line's pace: a frame takes its 80 ms
    };
    const Row rows[] = {
        {"while the frames go out", true},
        {"while the written units are awaited", false},
        {"while the next units are awaited", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.when);
        vdev::Behaviour behaviour = Bench::needingPower();
        behaviour.pacedReading = row.paced;
        ManyBench bench(3, behaviour);
        const std::string when = row.when;
        // Nothing is powered after the first round's write or check.
        bench.instead = [&](std::size_t, int wait) {
            return when == "while the written units are awaited" ? wait >= 2 : wait >= 3;
        };
        bool sent = false;
        const CliRun run
            = runCli(bench.batch({}), bench.powering([&](const QString &err, QProcess &p) {
                  bool now = when != "while the frames go out";
                  for (std::size_t i = 0; i < 3; ++i) {
                      const vdev::VirtualDevice &device = *bench.devices[i];
                      if (when == "while the frames go out") {
                          // A frame begun on some port: its bytes past the requests it answered.
                          now = now
                              || (device.framesStored() == 0
                                  && err.contains(bench.port(i) + ": Настройки прибора получены\n")
                                  && device.bytesReceived()
                                      > std::size_t(6 * device.setupRequests() + 6));
                      } else {
                          // Every port waits: for its read-back, or for its next unit.
                          const int waits = when == "while the written units are awaited" ? 2 : 3;
                          now = now
                              && err.count(bench.port(i) + ": Выполняется поиск устройства\n")
                                  == waits;
                      }
                  }
                  if (now && !sent) {
                      sent = true;
                      ::kill(static_cast<pid_t>(p.processId()), SIGINT);
                  }
              }));
        ASSERT_TRUE(sent) << run.err.toStdString();
        EXPECT_EQ(run.exitCode, 130) << run.err.toStdString();
        // Said once, for every port.
        EXPECT_EQ(run.errLines().filter(QRegularExpression("Прервано$")), QStringList {"Прервано"});
        for (const auto &device : bench.devices)
            EXPECT_FALSE(QFile::exists(lockFile(device->slavePath())));
        // Whole rows only, each ending with CR LF (recordRows checks). A unit written and not
        // checked when the signal came is named, to be set aside, before the run's last word; the
        // tip of the record's last row is on stdout, to keep elsewhere as at the end of any run.
        const QStringList verified = verifiedIn(bench.record);
        const QStringList open = openIn(bench.record);
        QString tip = read(bench.record).section(u'"', -2, -2);
        if (tip == "Хеш")
            tip.clear();
        EXPECT_TRUE(when == "while the frames go out" || !tip.isEmpty());
        EXPECT_EQ(kTipLine.match(run.outLines().value(run.outLines().size() - 1)).captured(2), tip)
            << run.out.toStdString();
        QStringList left;
        for (const QString object : {"001", "002", "003", "004", "005", "006"}) {
            if (!verified.contains(object) && !open.contains(object))
                left << object;
        }
        if (when == "while the written units are awaited") {
            EXPECT_EQ(open, QStringList({"001", "002", "003"}));
            EXPECT_EQ(run.err.count("отложите его и проверьте отдельно\n"), 3);
        }
        if (when == "while the next units are awaited") {
            EXPECT_EQ(open, QStringList());
        }

        // Run again: the rows not written, and only those, are written; those a unit may hold
        // are passed over, named, and the run ends with its code for them. A frame that left just
        // before the end is still being read by a unit that reads at the line's pace: counted
        // once it is in.
        for (const auto &device : bench.devices) {
            device->waitFor([&device] {
                return device->bytesReceived()
                    == std::size_t(6 * device->setupRequests()
                        + 80 * (device->framesStored() + device->framesCut()));
            });
        }
        const int frames = bench.framesStored();
        bench.anew();
        bench.instead = nullptr;
        const CliRun again = runCli(bench.batch({}), bench.powering());
        EXPECT_EQ(again.exitCode, open.isEmpty() ? 0 : 9) << again.err.toStdString();
        QStringList taken;
        for (std::size_t i = 0; i < 3; ++i) {
            for (const QString &line : bench.taken(again.err, i))
                taken << line.section(u' ', -1);
        }
        taken.sort();
        EXPECT_EQ(taken, left) << again.err.toStdString();
        EXPECT_EQ(bench.framesStored() - frames, left.size());
        EXPECT_EQ(openIn(bench.record), open);
        for (const QString &object : open)
            EXPECT_TRUE(again.err.contains(" (" + object + ") записана в прибор в "))
                << again.err.toStdString();
    }
}

TEST(CliBatchPorts, OneLineAsksForPowerOnceARoundAfterEveryPortHasWritten)
{
    ManyBench bench(2);
    const CliRun run = runCli(bench.batch({}), bench.powering());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString powerLine
        = kPowerAll + bench.port(0) + ", " + bench.port(1) + " и подайте его снова";
    ASSERT_EQ(run.errLines().filter(kPowerAll), QStringList({powerLine, powerLine, powerLine}));
    // Each round: both ports wrote before the line.
    const QStringList rounds = run.err.split(powerLine);
    ASSERT_EQ(rounds.size(), 4);
    for (qsizetype round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_EQ(
                rounds[round].count(bench.port(i) + ": Передача настроек устройству завершена\n"),
                1);
    }
}

TEST(CliBatchPorts, AUnitThatNeverAnswersHoldsTheOtherPortNoLongerThanItsWait)
{
    ManyBench bench(1);
    vdev::Behaviour silentBehaviour;
    silentBehaviour.silent = true;
    vdev::VirtualDevice silent(silentBehaviour);
    const CliRun run
        = runCli(bench.batch({"--wait", "2"}, {bench.port(0), slave(silent)}), bench.powering());
    EXPECT_EQ(run.exitCode, 4) << run.err.toStdString();
    const QString noUnit = slave(silent) + ": Прибор не ответил за 2 с\n";
    const QString powerLine = kPowerAll + bench.port(0) + " и подайте его снова\n";
    EXPECT_TRUE(run.err.contains(noUnit)) << run.err.toStdString();
    EXPECT_EQ(run.err.count(powerLine), 6) << run.err.toStdString();
    EXPECT_LT(run.err.indexOf(noUnit), run.err.indexOf(powerLine));
    EXPECT_EQ(verifiedIn(bench.record), QStringList({"001", "002", "003", "004", "005", "006"}));
}

int main(int argc, char **argv)
{
    // One application object for all the tests, made before any of them runs: QProcess and the
    // event loop that runCli waits in depend on it.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

namespace {

// A list of ten units: a morning at a bench.
QByteArray tenUnits()
{
    QByteArray list = "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n";
    for (int i = 1; i <= 10; ++i) {
        const QByteArray n = QByteArray::number(i).rightJustified(3, '0');
        list += n + ";+7999000" + n + "1;+7999000" + n + "2;;+7999000" + n + "4\n";
    }
    return list;
}

// A record's lines as a spreadsheet saves them again, every value kept: no quotes but where a
// separator needs them, numbers as their text, in Windows-1251 with ',' between the cells, as a
// Russian Excel's "CSV (разделители — запятые)" does.
QByteArray resavedBySpreadsheet(const QString &record)
{
    QStringList saved;
    // Windows-1251 has no byte-order mark (reading the record as text took it off).
    for (const QString &line : record.split("\r\n", Qt::SkipEmptyParts)) {
        QStringList cells;
        for (QString cell : line.split(';')) {
            if (cell.startsWith("=\""))
                cell = cell.mid(2, cell.size() - 3);
            else if (cell.startsWith('"'))
                cell = cell.mid(1, cell.size() - 2).replace("\"\"", "\"");
            cells << (cell.contains(',') || cell.contains('"')
                    ? '"' + QString(cell).replace("\"", "\"\"") + '"'
                    : cell);
        }
        saved << cells.join(',');
    }
    const std::u16string text = (saved.join("\r\n") + "\r\n").toStdU16String();
    const std::string bytes = protocol::ToWindows1251(text);
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

} // namespace

// A morning of ten units in a batch: every row says who wrote it on which PC and version, and
// what the unit held before; the chain passes verify-record, and each damage a hand or a
// spreadsheet can do is found at its line, with the exit code that says so.
TEST(CliVerifyRecord, AMorningOfTenUnitsVerifiesAndEachDamageIsFoundAtItsLine)
{
    Bench bench;
    testsupport::writeFile(bench.dir, "list.csv", tenUnits());
    const CliRun run = runCli(bench.batch({"--json", "--operator", "Петров"}), bench.powering());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject totals = QJsonDocument::fromJson(run.outLines().last().toUtf8()).object();
    EXPECT_EQ(totals["verified"].toInt(), 10);
    const QString tip = totals["recordTip"].toString();
    EXPECT_TRUE(tip.startsWith("20:")) << tip.toStdString();
    const QString record = read(bench.record);
    const QStringList lines = record.split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 21);
    EXPECT_EQ(lines[0], kRecordHeader.chopped(2));
    for (int i = 1; i <= 20; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(
            unlinked(lines[i]).endsWith(";" + who("Петров") + ";" + kFactoryCells + ";\"LINK\""))
            << lines[i].toStdString();
    }
    EXPECT_TRUE(lines[20].endsWith(";\"" + tip + "\""));

    const QString path = bench.record;
    CliRun verified = runCli({"verify-record", path});
    EXPECT_EQ(verified.exitCode, 0) << verified.err.toStdString();
    EXPECT_EQ(verified.out,
        "Протокол записи не изменён: строк в цепочке 20, хеш последней строки " + tip + "\n");
    verified = runCli({"verify-record", path, "--tip", tip});
    EXPECT_EQ(verified.exitCode, 0) << verified.err.toStdString();
    EXPECT_TRUE(
        verified.out.endsWith("Хеш --tip — у последней строки: с конца ничего не удалено\n"))
        << verified.out.toStdString();

    const auto edited = [&](const std::function<void(QStringList &)> &change) {
        QStringList changed = lines;
        change(changed);
        return (changed.join("\r\n") + "\r\n").toUtf8();
    };
    const QString broken = "Протокол записи изменён: ";
    struct Damage
    {
        const char *name;
        QByteArray bytes;
        QStringList arguments;
        int exitCode;
        QString said;
        const char *kind; // in the JSON; nullptr when intact
        int line;
    };
    const Damage damages[] = {
        {"one cell edited", edited([](QStringList &l) { l[6].replace("=\"003\"", "=\"013\""); }),
            {}, 1, broken + "строка 7 изменена", "edited", 7},
        {"a row removed", edited([](QStringList &l) { l.removeAt(6); }), {}, 1,
            broken + "перед строкой 7 удалено строк: 1", "removed", 7},
        {"a row inserted, copied from another", edited([](QStringList &l) { l.insert(7, l[3]); }),
            {}, 1, broken + "строка 8 вставлена", "inserted", 8},
        {"a row typed in, with no hash",
            edited([](QStringList &l) { l.insert(7, l[7].left(l[7].lastIndexOf(';')) + ";\"\""); }),
            {}, 1, broken + "строка 8 вставлена", "inserted", 8},
        {"a row's number in its hash changed",
            edited([](QStringList &l) { l[6].replace("\"6:", "\"7:"); }), {}, 1,
            broken + "строка 7 изменена", "edited", 7},
        {"a row's last cell cut off: no whole row",
            edited([](QStringList &l) { l[6] = l[6].left(l[6].lastIndexOf(';')); }), {}, 1,
            broken + "строка 7 изменена", "edited", 7},
        {"another record joined behind it, its header and all",
            testsupport::readFile(bench.record) + testsupport::readFile(bench.record), {}, 1,
            broken + "строка 22 вставлена", "inserted", 22},
        {"two rows swapped", edited([](QStringList &l) { l.swapItemsAt(6, 7); }), {}, 1,
            broken + "строка 7 не на своём месте: строка, которой место здесь, стоит в строке 8",
            "moved", 7},
        {"the last row cut", edited([](QStringList &l) { l.removeLast(); }), {}, 0,
            "Протокол записи не изменён: строк в цепочке 19, хеш последней строки "
                + lines[19].section('"', -2, -2),
            nullptr, 0},
        {"the last row cut, found with the tip kept",
            edited([](QStringList &l) { l.removeLast(); }), {"--tip", tip}, 1,
            broken + "с конца удалено строк: 1 (по хешу --tip)", "cut", 21},
        {"the header changed",
            edited([](QStringList &l) { l[0].replace("Оператор", "Монтажник"); }), {}, 1,
            broken + "строка 1 (названия столбцов) изменена", "header", 1},
        {"a spreadsheet's re-save that keeps every value", resavedBySpreadsheet(record),
            {"--tip", tip}, 0,
            "Протокол записи не изменён: строк в цепочке 20, хеш последней строки " + tip, nullptr,
            0},
        {"a spreadsheet's empty rows after the last", edited([](QStringList &l) {
             l << ";;;;;;;;;;;;;;;;;"
               << ";;;;;;;;;;;;;;;;;";
         }),
            {"--tip", tip}, 0,
            "Протокол записи не изменён: строк в цепочке 20, хеш последней строки " + tip, nullptr,
            0},
        {"a second byte-order mark before the first",
            "\xEF\xBB\xBF" + testsupport::readFile(bench.record), {"--tip", tip}, 0,
            "Протокол записи не изменён: строк в цепочке 20, хеш последней строки " + tip, nullptr,
            0},
        {"a spreadsheet's re-save that dropped a zero",
            resavedBySpreadsheet(record).replace(",003,", ",3,"), {}, 1,
            broken + "строка 6 изменена", "edited", 6},
    };
    for (const Damage &damage : damages) {
        SCOPED_TRACE(damage.name);
        const QString file = testsupport::writeFile(bench.dir, "damaged.csv", damage.bytes);
        const CliRun checked = runCli(QStringList {"verify-record", file} + damage.arguments);
        EXPECT_EQ(checked.exitCode, damage.exitCode) << checked.out.toStdString();
        EXPECT_EQ(checked.outLines().value(0), damage.said) << checked.err.toStdString();
        const CliRun json
            = runCli(QStringList {"verify-record", file, "--json"} + damage.arguments);
        EXPECT_EQ(json.exitCode, damage.exitCode);
        const QJsonObject verdict = QJsonDocument::fromJson(json.out.toUtf8()).object();
        EXPECT_EQ(verdict["exitCode"].toInt(-1), damage.exitCode);
        EXPECT_EQ(verdict["intact"].toBool(), damage.kind == nullptr);
        EXPECT_EQ(verdict["file"].toString(), file);
        if (damage.kind) {
            EXPECT_EQ(verdict["break"]["kind"].toString(), damage.kind);
            EXPECT_EQ(verdict["break"]["line"].toInt(), damage.line);
        } else {
            EXPECT_TRUE(verdict["break"].isNull());
        }
    }

    // No record to check: wrong usage, a file that is no record, one of the earlier form without
    // a chain, one that is not there; each ends with 2 and says why.
    const QString plain = testsupport::writeFile(bench.dir, "plain.csv",
        "\xEF\xBB\xBF\"Дата\";\"Время\";\"Порт\";\"Номер объекта\";\"НОМЕР 1\";\"НОМЕР 2\";"
        "\"НОМЕР 3\";\"НОМЕР 4\";\"Результат\"\r\n");
    struct Refusal
    {
        QStringList arguments;
        QString said;
    };
    const Refusal refusals[] = {
        {{"verify-record"}, "не указан файл протокола записи"},
        {{"verify-record", path, "--tip", "9f86"},
            "--tip: нужен хеш в том виде, как его выводит программа: номер строки, двоеточие и 64 "
            "шестнадцатеричные цифры"},
        {{"verify-record", bench.list},
            "Протокол записи не прочитан: файл " + bench.list + " — не протокол записи"},
        {{"verify-record", plain},
            "Протокол записи не проверен: в файле " + plain
                + " нет столбца «Хеш» (протокол прежнего вида)"},
        {{"verify-record", bench.dir.filePath("none.csv")},
            "Протокол записи не прочитан: файл " + bench.dir.filePath("none.csv")
                + " — файл или папка не найдены"},
    };
    for (const Refusal &refusal : refusals) {
        SCOPED_TRACE(refusal.arguments.join(' ').toStdString());
        const CliRun refused = runCli(refusal.arguments);
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_EQ(refused.errLines().value(0), refusal.said) << refused.err.toStdString();
        const CliRun json = runCli(refusal.arguments + QStringList {"--json"});
        EXPECT_EQ(json.exitCode, 2);
        EXPECT_EQ(QJsonDocument::fromJson(json.out.toUtf8())["error"].toString(), refusal.said);
    }
}

// A record of the earlier form, without the new columns: a run resumes from it, its rows go on in
// its own columns, and it is said once that it has no chain to check.
TEST(CliBatch, ARecordOfTheEarlierFormIsResumedAndKeepsItsColumns)
{
    Bench bench;
    const QByteArray plainHeader
        = "\xEF\xBB\xBF\"Дата\";\"Время\";\"Порт\";\"Номер объекта\";\"НОМЕР 1\";\"НОМЕР 2\";"
          "\"НОМЕР 3\";\"НОМЕР 4\";\"Результат\"\r\n";
    const QByteArray done = "\"2026-12-15\";\"21:00:00\";\"COM1\";=\"001\";=\"+79990000011\";"
                            "=\"+79990000012\";=\"+79990000013\";=\"+79990000014\";";
    testsupport::writeFile(bench.dir, "record.csv",
        plainHeader + done + "\"записано\"\r\n" + done + "\"совпадают\"\r\n");
    const CliRun run = runCli(bench.batch({}), bench.powering());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.err.count("без столбца «Хеш»"), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("Объект 2 из 3: 002\n")) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("Объект 1 из 3: 001\n"));
    // Its own nine columns, and no tip to keep: there is no chain.
    const QStringList rows = read(bench.record).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 7);
    for (const QString &row : rows)
        EXPECT_EQ(row.count(';'), 8) << row.toStdString();
    EXPECT_EQ(recordResults(bench.record).mid(2),
        QStringList({"=\"002\" \"записано\"", "=\"002\" \"совпадают\"", "=\"003\" \"записано\"",
            "=\"003\" \"совпадают\""}));
    EXPECT_FALSE(run.out.contains("Хеш последней строки"));
    EXPECT_EQ(runCli({"verify-record", bench.record}).exitCode, 2);
}

// A unit taken from one site and written for another leaves a trace: said on stderr whatever
// --quiet says, and its old values in the row's "Было" cells.
TEST(Cli, AUnitThatWasAnotherSitesIsSaidAndItsOldValuesRecorded)
{
    vdev::Behaviour behaviour;
    behaviour.needsPower = true;
    vdev::VirtualDevice device(behaviour);
    device.setStored(storedBytes("+79160000001+79160000002"
                                 "\0\0\0\0\0\0\0\0\0\0\0\0"
                                 "+79160000004"
                                 "045"));
    QTemporaryDir dir;
    const QString record = dir.filePath("record.csv");
    const CliRun run
        = runCli(QStringList {"write", slave(device), "--record", record, "--quiet"} + kNewValues,
            powerWhenAsked(device));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.errLines().contains("Прибор был объектом 045; записывается 007"))
        << run.err.toStdString();
    const QStringList rows = read(record).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 3);
    const QString was = ";=\"045\";=\"+79160000001\";=\"+79160000002\";=\"\";=\"+79160000004\";";
    for (const QString &row : rows.mid(1))
        EXPECT_TRUE(row.contains(was)) << row.toStdString();
}

namespace {

// A record of one unit's write and check, made on the bench's own port, to size a disk by: how
// many bytes the record holds once its first row is in.
qint64 firstRowEnd(Bench &bench)
{
    const QString probe = bench.dir.filePath("probe.csv");
    const CliRun run = runCli(
        {"batch", slave(*bench.device), "--list", bench.list, "--record", probe, "--to-row", "2"},
        bench.powering());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QByteArray bytes = testsupport::readFile(probe);
    QFile::remove(probe);
    // The unit it wrote goes, and the next run starts afresh.
    bench.nextUnit();
    bench.shelf.clear();
    bench.powered = bench.readBacks = 0;
    return bytes.indexOf("\r\n", bytes.indexOf("\r\n") + 2) + 2;
}

// The object numbers the batch named as passed over, because a unit may hold them.
QStringList passedOverIn(const QString &err)
{
    QStringList objects;
    const QRegularExpression named(
        "^Строка \\d+ \\((\\d+)\\) записана в прибор в .*Строка пропущена");
    for (const QString &line : err.split(u'\n')) {
        if (const QRegularExpressionMatch match = named.match(line); match.hasMatch())
            objects << match.captured(1);
    }
    objects.sort();
    return objects;
}

void expectOneUnitEach(const std::function<int(const QString &)> &unitsHolding)
{
    for (const QString object : {"001", "002", "003", "004", "005", "006"})
        EXPECT_LE(unitsHolding(object), 1) << object.toStdString();
}

} // namespace

// The routes by which velris-cli put one object number into two units, each as a bench takes it:
// each ends with every number in at most one unit, or with its refusal and exit code; the record
// read back holds as open exactly the rows a unit may hold, and a resume passes over them without
// a terminal, naming them.
TEST(CliOneUnit, EveryRouteEndsWithEachNumberInOneUnitOrWithItsRefusal)
{
    struct Route
    {
        const char *what;
        std::function<void()> steps;
    };
    const Route routes[] = {
        {"7: a check the record could not take is said as such, and its unit is not re-written",
            [] {
                Bench bench;
                const qint64 limit = firstRowEnd(bench) + 20;
                const CliRun run = runCli(bench.batch({}), bench.powering(),
                    QProcess::SeparateChannels, [limit](QProcess &program) {
                        program.setChildProcessModifier([limit] {
                            const rlimit size {rlim_t(limit), rlim_t(limit)};
                            ::setrlimit(RLIMIT_FSIZE, &size);
                        });
                    });
                EXPECT_EQ(run.exitCode, 7) << run.err.toStdString();
                EXPECT_TRUE(run.err.contains(
                    "Прошитые настройки совпадают с записанными, но строка протокола не записана: "
                    "файл больше, чем разрешает система\n"))
                    << run.err.toStdString();
                EXPECT_FALSE(run.err.contains("не проверен")) << run.err.toStdString();
                EXPECT_FALSE(run.err.contains("отложите")) << run.err.toStdString();
                // The row owed, printed as the record's row, before the run's last word.
                const QStringList lines = run.errLines();
                const qsizetype owed = lines.indexOf(QRegularExpression("^Строки протокола, не "
                                                                        "записанные в файл .*"));
                ASSERT_GE(owed, 0) << run.err.toStdString();
                EXPECT_TRUE(lines.value(owed + 1).contains(";=\"001\";"));
                EXPECT_TRUE(lines.value(owed + 1).contains(";\"совпадают\";"));
                EXPECT_TRUE(lines.last().startsWith("Записано, но протокол записи не дополнен"));
                EXPECT_EQ(bench.device->framesStored(), 2); // the probe's and this run's
                // The record has 001 written with no check: a resume with another unit passes
                // it over, names it, and ends with its own code.
                EXPECT_EQ(openIn(bench.record), QStringList({"001"}));
                bench.nextUnit();
                bench.powered = bench.readBacks = 0;
                const CliRun again = runCli(bench.batch({}), bench.powering());
                EXPECT_EQ(again.exitCode, 9) << again.err.toStdString();
                EXPECT_EQ(passedOverIn(again.err), QStringList({"001"}));
                EXPECT_EQ(openIn(bench.record), QStringList({"001"}));
                EXPECT_EQ(verifiedIn(bench.record), QStringList({"002", "003"}));
                expectOneUnitEach([&](const QString &o) { return bench.unitsHolding(o); });
            }},
        {"8: a kill between write and check leaves open rows the resume passes over",
            [] {
                ManyBench bench(2);
                bool killed = false;
                runCli(bench.batch({}), bench.powering([&](const QString &err, QProcess &p) {
                    if (!killed && err.contains(kPowerAll)) {
                        killed = true;
                        ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
                    }
                }));
                ASSERT_TRUE(killed);
                EXPECT_EQ(openIn(bench.record), QStringList({"001", "002"}));
                // The adapters again, other units on them.
                bench.replug();
                bench.nextUnit(0);
                bench.nextUnit(1);
                const CliRun again = runCli(bench.batch({}), bench.powering());
                EXPECT_EQ(again.exitCode, 9) << again.err.toStdString();
                EXPECT_EQ(passedOverIn(again.err), QStringList({"001", "002"}));
                EXPECT_EQ(verifiedIn(bench.record), QStringList({"003", "004", "005", "006"}));
                EXPECT_EQ(openIn(bench.record), QStringList({"001", "002"}));
                expectOneUnitEach([&](const QString &o) { return bench.unitsHolding(o); });
            }},
        {"9: a unit that differs on one of several ports is set aside, its row kept from others",
            [] {
                ManyBench bench(3);
                // The unit on the second port cuts НОМЕР 2 short.
                vdev::Behaviour cuts = Bench::needingPower();
                cuts.storesInstead = storedBytes("+79990000021+7999000002\0+79990000023"
                                                 "+79990000024"
                                                 "002");
                bench.devices[1]->setBehaviour(cuts);
                const CliRun run = runCli(bench.batch({"--json"}), bench.powering());
                EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
                const QString port = bench.port(1);
                EXPECT_EQ(run.err.count(port
                              + ": Прибор на этом порту записан как объект 002 "
                                "(строка 3), но прошитые настройки не совпали с "
                                "записанными: отложите его и проверьте отдельно\n"),
                    1)
                    << run.err.toStdString();
                EXPECT_EQ(
                    verifiedIn(bench.record), QStringList({"001", "003", "004", "005", "006"}));
                EXPECT_EQ(openIn(bench.record), QStringList({"002"}));
                QStringList states;
                for (const QString &line : run.outLines()) {
                    const QJsonObject unit = QJsonDocument::fromJson(line.toUtf8()).object();
                    if (unit["object"].toString() == "002")
                        states << unit["state"].toString() + (unit["setAside"].toBool() ? "!" : "");
                }
                EXPECT_EQ(states, QStringList({"не совпадают", "не совпадают!", "не совпадают"}));
                expectOneUnitEach([&](const QString &o) { return bench.unitsHolding(o); });
            }},
        {"10: a second batch on the same lines of one list is refused before any port opens",
            [] {
                vdev::VirtualDevice waiting(silentUnit());
                Bench bench;
                QProcess first;
                startWaiting(first, waiting,
                    {"batch", slave(waiting), "--list", bench.list, "--to-row", "3", "--wait",
                        "10"});
                const QString other = bench.dir.filePath("other.csv");
                for (const QStringList &more : {QStringList {"--record", other},
                         QStringList {"--from-row", "3"}, QStringList {}}) {
                    SCOPED_TRACE(more.join(' ').toStdString());
                    const CliRun second = runCli(
                        QStringList {"batch", slave(*bench.device), "--list", bench.list} + more);
                    EXPECT_EQ(second.exitCode, 2) << second.err.toStdString();
                    EXPECT_TRUE(second.err.contains(
                        "Строки списка объектов " + bench.list + " уже записывает другой запуск"))
                        << second.err.toStdString();
                    EXPECT_EQ(bench.device->setupRequests(), 0);
                }
                // Lines apart run side by side.
                const CliRun apart = runCli(bench.batch({"--from-row", "4"}), bench.powering());
                EXPECT_EQ(apart.exitCode, 0) << apart.err.toStdString();
                EXPECT_EQ(verifiedIn(bench.record), QStringList({"003"}));
                first.terminate();
                first.waitForFinished();
                // A list that gives one number to two rows is the centre's to confirm.
                const QString twice = testsupport::writeFile(bench.dir, "twice.csv",
                    "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР "
                    "4\n001;+7;;;\n002;+7;;;\n001;+8;;;\n");
                const int requests = bench.device->setupRequests();
                const CliRun refused
                    = runCli({"batch", slave(*bench.device), "--list", twice, "--json"});
                EXPECT_EQ(refused.exitCode, 2) << refused.err.toStdString();
                const QString why
                    = "Список объектов не взят в работу: Номер объекта 001 встречается в строках "
                      "2 и 4. Если пульт так и задумал, укажите --allow-repeated-objects";
                EXPECT_TRUE(refused.errLines().contains(why)) << refused.err.toStdString();
                EXPECT_EQ(QJsonDocument::fromJson(refused.out.toUtf8())["error"].toString(), why);
                EXPECT_EQ(bench.device->setupRequests(), requests);
                const CliRun allowed = runCli({"batch", slave(waiting), "--list", twice,
                    "--allow-repeated-objects", "--wait", "1"});
                EXPECT_EQ(allowed.exitCode, 4) << allowed.err.toStdString();
            }},
    };
    for (const Route &route : routes) {
        SCOPED_TRACE(route.what);
        route.steps();
    }
}

// A kill -9 (a power cut) at each step of a unit, then a resume. The record read back holds as
// open exactly the unit the kill left written and unchecked; a resume with another unit on the
// bench passes that row over without a terminal, naming it, and one with that unit on the bench
// completes its check without writing it again.
TEST(CliOneUnit, AKillAtEachStepOfAUnitIsResumedWithoutASecondUnitForItsNumber)
{
    struct Row
    {
        const char *step;
        bool open; // the unit on the bench may hold 001 after the kill
    };
    for (const Row &row : {Row {"before the frame", false}, Row {"after the frame", true},
             Row {"during the check", true}}) {
        SCOPED_TRACE(row.step);
        Bench bench;
        const std::string step = row.step;
        if (step == "before the frame") {
            vdev::Behaviour silent;
            silent.silent = true;
            bench.device->setBehaviour(silent);
        }
        bool killed = false;
        runCli(bench.batch({}), bench.powering([&](const QString &err, QProcess &p) {
            if (killed)
                return;
            // The check's report comes in pieces, so that the kill falls inside it.
            if (step == "during the check" && err.contains("подайте его снова")
                && bench.device->powerCycles() == 0) {
                vdev::Behaviour slow = Bench::needingPower();
                slow.reportPieceSize = 30;
                slow.pieceGap = std::chrono::milliseconds(400);
                bench.device->setBehaviour(slow);
            }
            const bool now = step == "before the frame" ? err.contains("Ожидание прибора")
                : step == "after the frame" ? err.contains("Передача настроек устройству завершена")
                                            : err.count("Обнаружен прибор") == 2;
            if (now) {
                killed = true;
                ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
            }
        }));
        ASSERT_TRUE(killed);
        const QStringList open = row.open ? QStringList({"001"}) : QStringList();
        EXPECT_EQ(openIn(bench.record), open);
        EXPECT_EQ(bench.device->framesStored(), row.open ? 1 : 0);
        const vdev::VirtualDevice::Data held = bench.device->stored();

        // The adapter again, another unit on it.
        bench.replug();
        bench.nextUnit();
        const CliRun again = runCli(bench.batch({}), bench.powering());
        EXPECT_EQ(again.exitCode, row.open ? 9 : 0) << again.err.toStdString();
        EXPECT_EQ(passedOverIn(again.err), open) << again.err.toStdString();
        EXPECT_EQ(openIn(bench.record), open);
        EXPECT_EQ(verifiedIn(bench.record),
            row.open ? QStringList({"002", "003"}) : QStringList({"001", "002", "003"}));
        expectOneUnitEach([&](const QString &o) { return bench.unitsHolding(o); });
        if (!row.open)
            continue;

        // The unit the kill left, back on the bench of a run that takes such rows: its report is
        // its check, and nothing is written into it.
        const int frames = bench.device->framesStored();
        bench.shelf.erase(std::find(bench.shelf.begin(), bench.shelf.end(), held));
        bench.device->setStored(held);
        bench.powered = bench.readBacks = 0;
        const CliRun found = runCli(bench.batch({"--rewrite-unchecked"}), bench.powering());
        EXPECT_EQ(found.exitCode, 0) << found.err.toStdString();
        EXPECT_EQ(bench.device->framesStored(), frames);
        EXPECT_EQ(openIn(bench.record), QStringList());
        EXPECT_EQ(verifiedIn(bench.record), QStringList({"001", "002", "003"}));
        expectOneUnitEach([&](const QString &o) { return bench.unitsHolding(o); });
    }
}

namespace {

// The program's files may not grow past limit bytes.
std::function<void(QProcess &)> fileLimit(qint64 limit)
{
    return [limit](QProcess &program) {
        program.setChildProcessModifier([limit] {
            const rlimit size {rlim_t(limit), rlim_t(limit)};
            ::setrlimit(RLIMIT_FSIZE, &size);
        });
    };
}

} // namespace

// Each of these was a fault planted in the code that no test caught.
TEST(CliOneUnit, TheLinesARunWorksAreRefusedOutsideTheList)
{
    Bench bench;
    for (const QStringList &range : {QStringList {"--from-row", "0"}, {"--to-row", "0"},
             {"--from-row", "5"}, {"--from-row", "99"}, {"--from-row", "4", "--to-row", "3"}}) {
        SCOPED_TRACE(range.join(' ').toStdString());
        const CliRun run = runCli(bench.batch(range));
        EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
        EXPECT_EQ(run.errLines().last(), "Подробнее: velris-cli batch --help");
        EXPECT_TRUE(run.errLines().value(run.errLines().size() - 2).startsWith("--"));
        EXPECT_EQ(bench.device->setupRequests(), 0);
    }
}

TEST(CliOneUnit, AWriteWhoseRowNoRecordTookEndsWithSevenWhateverEndsIt)
{
    vdev::VirtualDevice device;
    QTemporaryDir dir;
    const QString record = dir.filePath("record.csv");
    // The header goes in, no row; the check never comes (the unit is not powered again).
    vdev::Behaviour once;
    once.needsPower = true;
    device.setBehaviour(once);
    const CliRun run
        = runCli(QStringList {"write", slave(device), "--record", record, "--wait", "1", "--json"}
                + kNewValues,
            nullptr, QProcess::SeparateChannels, fileLimit(600));
    EXPECT_EQ(run.exitCode, 7) << run.err.toStdString();
    EXPECT_EQ(device.framesStored(), 1);
    const QJsonObject object = QJsonDocument::fromJson(run.out.toUtf8()).object();
    EXPECT_FALSE(object["recorded"].toBool(true)) << run.out.toStdString();
    EXPECT_EQ(object["owedRows"].toArray().size(), 1) << run.out.toStdString();
}

TEST(CliOneUnit, ANextObjectTheSettingsFileCannotTakeEndsWithTwo)
{
    vdev::Behaviour behaviour;
    behaviour.needsPower = true;
    vdev::VirtualDevice device(behaviour);
    QTemporaryDir dir;
    const QByteArray ini = "; the settings of the bench by the window, for the units of the new "
                           "block of the centre's list, kept here since May\n"
                           "; ask the office before changing them\n"
                           "[Velris-M]\nObjectNumber=007\nNumber1=+79990000001\nNumber2=\n"
                           "Number3=\nNumber4=\n";
    const QString file = testsupport::writeFile(dir, "unit.ini", ini);
    // The file is read whole, and written anew beside it: the disk takes no file that long (the
    // port's lock file, shorter, it takes).
    const CliRun run = runCli({"write", slave(device), "--from", file, "--next-object"},
        powerWhenAsked(device), QProcess::SeparateChannels, fileLimit(ini.size() - 10));
    EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
    EXPECT_TRUE(run.outLines().contains("Результат: совпадают")) << run.out.toStdString();
    EXPECT_EQ(testsupport::readFile(file), ini);
}

// --journal replaces its file whole: never over a file the command reads or writes; several
// ports cannot share one journal.
TEST(CliOneUnit, AJournalIsNeverAFileOfTheCommandNorOneForSeveralPorts)
{
    vdev::VirtualDevice device;
    QTemporaryDir dir;
    const QString ini = testsupport::writeFile(
        dir, "unit.ini", "[Velris-M]\nObjectNumber=007\nNumber1=\nNumber2=\nNumber3=\nNumber4=\n");
    // Files the command is to make: not there yet.
    const QString saved = dir.filePath("saved.ini");
    const QString record = dir.filePath("record.csv");
    const QString list = writeList(dir);
    struct Row
    {
        const char *what;
        QStringList arguments;
        QString untouched;
    };
    const Row rows[] = {
        {"read --save's file", {"read", slave(device), "--save", saved, "--journal", saved}, saved},
        {"write --from's settings", {"write", slave(device), "--from", ini, "--journal", ini}, ini},
        {"write --record's record",
            QStringList {"write", slave(device), "--record", record, "--journal", record}
                + kNewValues,
            record},
        {"batch with two ports",
            {"batch", slave(device), "/dev/ttyUSB999", "--list", list, "--journal",
                dir.filePath("journal.txt")},
            dir.filePath("journal.txt")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QByteArray before
            = QFile::exists(row.untouched) ? testsupport::readFile(row.untouched) : QByteArray();
        const CliRun run = runCli(row.arguments);
        EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
        EXPECT_TRUE(run.err.startsWith("--journal: ")) << run.err.toStdString();
        EXPECT_EQ(
            QFile::exists(row.untouched) ? testsupport::readFile(row.untouched) : QByteArray(),
            before);
        EXPECT_EQ(device.setupRequests(), 0);
    }
}

// What the operator is warned of is never the JSON's error, which says why the command failed.
TEST(CliOneUnit, AWarningIsNeverTheJsonError)
{
    vdev::Behaviour once;
    once.needsPower = true;
    vdev::VirtualDevice device(once);
    QTemporaryDir dir;
    const QString list = writeList(dir);
    const QString noUnit = "Прибор не ответил за 1 с";
    // The power line said, then no unit.
    const CliRun write
        = runCli(QStringList {"write", slave(device), "--wait", "1", "--json"} + kNewValues);
    EXPECT_EQ(write.exitCode, 4) << write.err.toStdString();
    EXPECT_TRUE(write.err.contains("Отключите питание прибора и подайте его снова"));
    EXPECT_EQ(QJsonDocument::fromJson(write.out.toUtf8())["error"].toString(), noUnit);
    // "No record" said at the batch's start, then no unit.
    const CliRun batch = runCli({"batch", slave(device), "--list", list, "--wait", "1", "--json"});
    EXPECT_EQ(batch.exitCode, 4) << batch.err.toStdString();
    EXPECT_TRUE(batch.err.contains("Протокол записи не задан"));
    EXPECT_EQ(
        QJsonDocument::fromJson(batch.outLines().constLast().toUtf8())["error"].toString(), noUnit);
    // The read-back line of a unit that differs.
    vdev::Behaviour faulty;
    faulty.storesInstead = storedBytes("+79990000001+7999000000289990000003\0+70000000000"
                                       "007");
    vdev::VirtualDevice differs(faulty);
    const CliRun differing = runCli(QStringList {"write", slave(differs), "--json"} + kNewValues);
    EXPECT_EQ(differing.exitCode, 1) << differing.err.toStdString();
    EXPECT_TRUE(differing.err.contains("Прошитые настройки не совпадают с записанными"));
    EXPECT_FALSE(QJsonDocument::fromJson(differing.out.toUtf8())["error"].toString().contains(
        "Прошитые настройки"));
}

// A port that stops while its check is awaited leaves a unit that may hold its row's number: said
// with the file's line, and the row goes to no other port.
TEST(CliOneUnit, APortThatStopsWhileItsCheckIsAwaitedNamesItsUnitByTheFilesLine)
{
    ManyBench bench(2);
    // A sum row above the first: the rows' lines are not their places in the list.
    testsupport::writeFile(bench.dir, "list.csv",
        "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n;;;;\n"
            + kSixRows.mid(kSixRows.indexOf('\n') + 1));
    // The second port's first unit never answers its check.
    bench.instead = [](std::size_t i, int wait) { return i == 1 && wait == 2; };
    const CliRun run = runCli(bench.batch({"--wait", "2", "--json"}), bench.powering());
    EXPECT_EQ(run.exitCode, 4) << run.err.toStdString();
    const QString port = bench.port(1);
    EXPECT_TRUE(run.err.contains(port + ": Прибор не ответил за 2 с\n")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(port
        + ": Прибор на этом порту записан как объект 002 (строка 4), "
          "но не проверен: отложите его и проверьте отдельно\n"))
        << run.err.toStdString();
    EXPECT_EQ(openIn(bench.record), QStringList({"002"}));
    EXPECT_EQ(verifiedIn(bench.record), QStringList({"001", "003", "004", "005", "006"}));
    expectOneUnitEach([&](const QString &o) { return bench.unitsHolding(o); });
}

// A record made anew at its path, after the one a run held was deleted, is held as the first: a
// second run on it is refused.
TEST(CliOneUnit, ARecordMadeAnewAfterItWasDeletedIsHeldLikeTheFirst)
{
    Bench bench;
    bool deleted = false;
    bool tried = false;
    CliRun second;
    const QString copy = testsupport::writeFile(bench.dir, "copy.csv", kList);
    const CliRun first
        = runCli(bench.batch({}), bench.powering([&](const QString &err, QProcess &p) {
              if (!deleted && err.contains("Объект 2 из 3: 002")) {
                  deleted = true;
                  QFile::remove(bench.record);
              }
              if (!tried && err.contains("удалён или заменён")) {
                  tried = true;
                  second = runCli(
                      {"batch", "/dev/ttyUSB999", "--list", copy, "--record", bench.record});
                  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
              }
          }));
    ASSERT_TRUE(tried) << first.err.toStdString();
    EXPECT_EQ(second.exitCode, 2) << second.err.toStdString();
    EXPECT_TRUE(second.err.contains("уже ведёт другой запуск записи по списку"))
        << second.err.toStdString();
}

// After a row no record took, no port writes one more unit: one already waiting for its next
// unit stops there, so that a resume has only the units written to do again.
TEST(CliOneUnit, AfterARowNoRecordTookNoPortWritesOneMoreUnit)
{
    ManyBench bench(2);
    // The disk takes the header, the two writes and one check. The first port's unit answers its
    // check late, so the second port's check goes in and it waits for its next unit.
    const QString probe = bench.dir.filePath("probe.csv");
    ASSERT_EQ(runCli({"batch", bench.port(0), bench.port(1), "--list", bench.list, "--record",
                         probe, "--to-row", "3"},
                  bench.powering())
                  .exitCode,
        0);
    const QByteArray probed = testsupport::readFile(probe);
    QFile::remove(probe);
    qint64 end = 0;
    for (int row = 0; row < 4; ++row)
        end = probed.indexOf("\r\n", end) + 2;
    const qint64 limit = end + 50;
    bench.anew();
    const int frames = bench.framesStored();
    // The first port's check comes once the second port waits for its next unit; that unit
    // comes once the record failed.
    bool checkHeld = false;
    bool failed = false;
    // (A run after anew() counts its first wait as the second.)
    bench.instead = [&](std::size_t i, int wait) {
        if (i == 0 && wait == 3)
            return checkHeld = true;
        return i == 1 && wait == 4;
    };
    const CliRun run = runCli(bench.batch({}), bench.powering([&](const QString &err, QProcess &) {
        if (checkHeld && err.contains(bench.port(1) + ": Объект 3 из 6: 003\n")) {
            checkHeld = false;
            bench.devices[0]->powerOn();
        }
        if (!failed && err.contains("но строка протокола не записана")) {
            failed = true;
            bench.nextUnit(1);
            bench.devices[1]->powerOn();
        }
    }),
        QProcess::SeparateChannels, fileLimit(limit));
    EXPECT_TRUE(failed) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 7) << run.err.toStdString();
    EXPECT_EQ(bench.framesStored() - frames, 2) << run.err.toStdString();
}
