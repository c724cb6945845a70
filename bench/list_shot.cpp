// Makes docs/object-list.png: the list dialog after a morning's first three units, worked in the
// real window against the virtual device (010 checked, 011 on a unit that keeps another number 4,
// 012 checked), with 013 written and not yet read back.
//
//   list_shot OUT.png      (under an X server, as scripts/screenshot.sh runs, or offscreen)
//
// The picture is of a screen with room beside the window for the whole dialog, 1920 × 1080
// (xvfb-run -a -s "-screen 0 1920x1080x24 -dpi 96"); on a narrower one the dialog is narrower.

#include "WindowRig.h"
#include "ui/Application.h"
#include "ui/ObjectListDialog.h"

#include <QApplication>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>

namespace {

const char kList[] = "Объект;Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4;Адрес\n"
                     "Склад;010;+79990000101;+79990000102;+79990000103;+79990000104;ул. Лесная, 1\n"
                     "Магазин \"Уют\";011;+79990000111;+79990000112;+79990000113;+79990000114;"
                     "пр. Мира, 15\n"
                     "Аптека;012;+79990000121;+79990000122;+79990000123;+79990000124;"
                     "ул. Садовая, 3\n"
                     "Гараж;013;+79990000131;+79990000132;+79990000133;+79990000134;"
                     "ул. Полевая, 7\n"
                     "Школа № 2;014;+79990000141;+79990000142;+79990000143;+79990000144;"
                     "ул. Школьная, 2\n";

bool write(bench::WindowRig &rig)
{
    const int before = rig.device().framesStored();
    rig.window().Button2->click();
    return bench::waitUntil([&] { return rig.device().framesStored() > before; }, 3000);
}

bool readBack(bench::WindowRig &rig)
{
    const int mark = rig.logMark();
    rig.window().btnDetectDevice->click();
    return bench::waitUntil(
        [&] { return rig.logSince(mark, QStringLiteral("Настройки прибора получены")) > 0; }, 3000);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: list_shot OUT.png\n");
        return 2;
    }
    QApplication application(argc, argv);
    // The program's names, font and Qt's Russian texts, as it starts for the operator.
    ui::SetUpApplication();
    QTemporaryDir files;
    const QString listPath = files.filePath(QStringLiteral("sites.csv"));
    QFile list(listPath);
    if (!list.open(QIODevice::WriteOnly) || list.write(kList) != qint64(std::strlen(kList)))
        return 1;
    list.close();

    bench::WindowRig rig;
    TForm1 &w = rig.window();
    w.setFileDialogs([&](ui::FileChoice) { return listPath; });
    if (!rig.openPort())
        return 1;
    w.actLoadList->trigger();
    w.actShowList->trigger();
    ui::ObjectListDialog *dialog = w.objectListDialog();

    bool done = write(rig) && readBack(rig);
    vdev::Behaviour faulty;
    vdev::VirtualDevice::Data kept {};
    std::memcpy(kept.data(), "+79990000111+79990000112+79990000113+70000000000011", kept.size());
    faulty.storesInstead = kept;
    rig.device().setBehaviour(faulty);
    done = done && write(rig) && readBack(rig);
    rig.device().setBehaviour(vdev::Behaviour());
    dialog->table()->setFocus();
    dialog->table()->selectRow(2);
    QTest::keyClick(dialog->table(), Qt::Key_Return);
    done = done && write(rig) && readBack(rig) && write(rig);
    if (!done) {
        std::fprintf(stderr, "list_shot: the units were not worked through\n");
        return 1;
    }
    // The operator on the last row, the states' colours all in view.
    dialog->table()->selectRow(4);
    QTest::qWait(200);
    if (!dialog->grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "list_shot: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("wrote %s (%dx%d)\n", argv[1], dialog->width(), dialog->height());
    return 0;
}
