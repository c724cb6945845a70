// Loads a list of objects as the window and velris-cli batch load it, and prints its rows, or why
// it was refused. scripts/list-check.sh feeds it lists a spreadsheet wrote.
#include "provision/Messages.h"
#include "provision/ObjectList.h"

#include <QCoreApplication>

#include <cstdio>
#include <stdexcept>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s LIST.csv\n", argv[0]);
        return 2;
    }
    try {
        const QString path = QString::fromLocal8Bit(argv[1]);
        const provision::ObjectList list = provision::ObjectList::Load(path);
        std::printf(
            "%s\n", qPrintable(provision::ListLoadedLine(path, list.size(), list.SkippedRows())));
        for (const QString &line : list.DuplicateLines() + list.Warnings())
            std::printf("%s\n", qPrintable(line));
        for (const provision::ListRow &row : list.rows()) {
            QStringList values;
            for (const protocol::SettingsField field : protocol::kSettingsFields)
                values << QString::fromStdU16String(row.packedValues().Text(field));
            std::printf("%d: %s\n", row.line, qPrintable(values.join(u' ')));
        }
    } catch (const std::runtime_error &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
