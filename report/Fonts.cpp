#include "Fonts.h"

#include "ReportError.h"
#include "Texts.h"
#include "provision/Messages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>

namespace report {

namespace {

const QString kFamily = QStringLiteral("DejaVu Sans");
const QStringList kFiles {QStringLiteral("DejaVuSans.ttf"), QStringLiteral("DejaVuSans-Bold.ttf")};

// The family's name once both faces are loaded; throws when they are not found.
const QString &family()
{
    static const QString loaded = [] {
        QStringList folders {QCoreApplication::applicationDirPath() + QStringLiteral("/fonts")};
        if (!QStringLiteral(VELRIS_FONT_DIR).isEmpty())
            folders << QStringLiteral(VELRIS_FONT_DIR);
        for (const QString &file : kFiles) {
            bool found = false;
            for (const QString &folder : folders) {
                const QString path = QDir(folder).filePath(file);
                if (QFile::exists(path) && QFontDatabase::addApplicationFont(path) >= 0) {
                    found = true;
                    break;
                }
            }
            if (!found) {
                throw ReportError(ReportError::Kind::NotWritten,
                    kNoFont.arg(provision::ShownPath(QDir(folders.last()).filePath(file))));
            }
        }
        return kFamily;
    }();
    return loaded;
}

} // namespace

QFont ReportFont(double points, bool bold)
{
    QFont font(family());
    font.setPointSizeF(points);
    font.setBold(bold);
    // Every glyph from this font, which the PDF embeds; none from another the system has.
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferOutline));
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    // No ligatures: "ff" or "fi" in a name or a hash would read back from the PDF as one sign of
    // its own ("oﬃce-pc"), which no search or copy finds. Qt leaves them out once letters are
    // spaced at all; a sixty-fourth of a dot is nothing on paper.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.0 / 64);
    return font;
}

} // namespace report
