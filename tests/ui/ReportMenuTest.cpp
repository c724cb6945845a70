// The reports from the window, offscreen: the log's context menu offers them while a record is on,
// and each writes a PDF of the record and the list loaded, opened for the operator when ticked.

#include "UiTestSupport.h"
#include "tests/support/PrintText.h"
#include "tests/support/Reports.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

namespace {

using uitest::logLines;

// Whether the log's context menu, opened now, has the item, and whether it is on.
std::optional<bool> logMenuItem(TForm1 &w, const QString &text)
{
    // Emitting the signal directly opens the menu without a mouse event; what comes back is the
    // menu the window's own handler built.
    emit w.memoLog->customContextMenuRequested(QPoint(5, 5));
    QMenu *menu = uitest::openMenu();
    if (!menu)
        return std::nullopt;
    // Stays empty when no action has the text, so a check against false also fails when the item
    // is missing, not just when it is enabled.
    std::optional<bool> enabled;
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            enabled = action->isEnabled();
    }
    // Closed before returning, so that a second call finds its own menu and not this one.
    uitest::closeMenu(menu);
    return enabled;
}

// Runs the whole path: the two items are off until a record is on, then each report is written,
// logged and, if ticked, handed to the viewer. The dialogs are callbacks that read the test's
// maps, so changing a map entry changes the next answer.
TEST(ReportMenu, TheLogsMenuMakesBothDocumentsFromTheRecordThatIsOnAndTheListLoaded)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString record = dir.filePath(QStringLiteral("units.csv"));
    // Ten units with 5 and 8 set apart; the texts expected below agree with that: 10 units in the
    // report, 8 of them checked, 8 sheets.
    testsupport::writeMorningRecord(record, 10, {5}, {8});
    const QString list = testsupport::writeMorningList(dir, QStringLiteral("centre.csv"), 10);

    TForm1 w;
    uitest::showActive(w);
    std::map<ui::FileChoice, QString> files {
        {ui::FileChoice::Record, record}, {ui::FileChoice::LoadList, list}};
    w.setFileDialogs([&](ui::FileChoice choice) { return files[choice]; });
    // The second value is the tick: the report for the console is to be opened, the sheets are
    // not.
    std::map<ui::FileChoice, ui::ReportFile> reports {
        {ui::FileChoice::Protocol, {dir.filePath(QStringLiteral("protocol.pdf")), true}},
        {ui::FileChoice::Sheets, {dir.filePath(QStringLiteral("sites.pdf")), false}}};
    QStringList opened;
    bool viewer = true;
    // The first callback stands in for the save dialog, the second for the viewer. The second
    // notes the path before it returns, so a refused opening is noted as well.
    w.setReportDialogs([&](ui::FileChoice choice) { return reports[choice]; },
        [&](const QString &path) {
            opened << path;
            return viewer;
        });

    // Nothing to report from until the record is on.
    EXPECT_EQ(logMenuItem(w, QStringLiteral("Отчёт для пульта…")), false);
    EXPECT_EQ(logMenuItem(w, QStringLiteral("Листы объектов…")), false);
    w.actRecord->trigger();
    ASSERT_TRUE(w.actRecord->isChecked());
    w.actLoadList->trigger();
    EXPECT_EQ(logMenuItem(w, QStringLiteral("Отчёт для пульта…")), true);
    EXPECT_EQ(logMenuItem(w, QStringLiteral("Листы объектов…")), true);

    w.actProtocolReport->trigger();
    const QString protocol = reports[ui::FileChoice::Protocol].path;
    EXPECT_EQ(logLines(w).last(),
        QStringLiteral("Отчёт для пульта записан в файл %1: приборов 10, страниц 1").arg(protocol));
    const QString text = testsupport::pdfText(protocol);
    EXPECT_TRUE(text.contains(QStringLiteral("Список: ") + list)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Проверено: 8"))) << text.toStdString();
    EXPECT_TRUE(text.contains(testsupport::morningSite(10))) << text.toStdString();
    // Ticked: handed to the system's viewer.
    EXPECT_EQ(opened, QStringList {protocol});
    // With no viewer on the system, the log says so.
    viewer = false;
    // The tick is still set, so the viewer is tried again; its refusal must be logged after
    // anything said about the file.
    w.actProtocolReport->trigger();
    EXPECT_EQ(logLines(w).last(),
        QStringLiteral("Файл %1 не открыт: в системе нет программы для просмотра PDF")
            .arg(protocol));
    // The refused opening left its path here too; without the clearing, the empty check after the
    // sheets would fail.
    opened.clear();

    w.actSiteSheets->trigger();
    const QString sheets = reports[ui::FileChoice::Sheets].path;
    EXPECT_EQ(logLines(w).last(),
        QStringLiteral("Листы объектов записаны в файл %1: листов 8").arg(sheets));
    EXPECT_TRUE(testsupport::pdfText(sheets, 1, 1).contains(QStringLiteral("Объект 007")));
    EXPECT_TRUE(opened.isEmpty());

    // A report never goes over the record: said in the error box, the record as it was.
    const QByteArray before = testsupport::readFile(record);
    // The tick is set on purpose: an empty list of opened files then shows that the refusal also
    // stops the opening.
    reports[ui::FileChoice::Protocol] = {record, true};
    // Created just before the refused report, so the one box counted belongs to it.
    uitest::ErrorBoxes boxes;
    w.actProtocolReport->trigger();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text.toStdString(),
        QStringLiteral("Отчёт для пульта не составлен: файл %1 — протокол записи или список: "
                       "отчёт записывается в другой файл.")
            .arg(record)
            .toStdString());
    EXPECT_EQ(testsupport::readFile(record), before);
    EXPECT_TRUE(opened.isEmpty());
}

// AskForReportFile runs a real modal dialog, so each answer is queued before the call and given
// from inside the dialog's event loop. The tick set for one kind of report must be found again for
// the other. Since it is kept for the run, the first check needs a process in which nobody has
// ticked it yet.
TEST(ReportMenu, TheSaveDialogHasTheTickAndKeepsItForTheRun)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QWidget owner;
    const auto answer = [&](const QString &name, std::optional<bool> tick, bool *wasTicked) {
        // A zero timer waits for an event loop, which here is the dialog's. The three arguments
        // are copied because answer has returned by the time the timer fires.
        QTimer::singleShot(0, [&, name, tick, wasTicked] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            auto *box = dialog->findChild<QCheckBox *>(QStringLiteral("openReport"));
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), QStringLiteral("Открыть в программе просмотра PDF"));
            *wasTicked = box->isChecked();
            // With nullopt the box stays as the dialog showed it, so the result tells what was
            // remembered.
            if (tick)
                box->setChecked(*tick);
            dialog->selectFile(dir.filePath(name));
            // QFileDialog's accept is protected while QDialog's is public; the call is virtual, so
            // the file dialog's own version still runs.
            static_cast<QDialog *>(dialog)->accept();
        });
    };
    // Starts as the opposite of what the first dialog must show, so the check also fails if the
    // queued answer never ran.
    bool wasTicked = true;
    answer(QStringLiteral("first"), true, &wasTicked);
    const auto first = ui::AskForReportFile(&owner, ui::FileChoice::Protocol);
    EXPECT_FALSE(wasTicked);
    ASSERT_TRUE(first);
    // The name was given as "first"; the ending .pdf is added on the way back.
    EXPECT_EQ(first->path, dir.filePath(QStringLiteral("first.pdf")));
    EXPECT_TRUE(first->open);
    // As the operator left it; the same folder.
    answer(QStringLiteral("second.pdf"), std::nullopt, &wasTicked);
    const auto second = ui::AskForReportFile(&owner, ui::FileChoice::Sheets);
    EXPECT_TRUE(wasTicked);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->open);
}

} // namespace
