// The shell: help text and box, the error box and its full-stop rule.

#include "UiTestSupport.h"
#include "protocol/DeviceExchange.h"
#include "provision/QtTranslations.h"
#include "ui/Application.h"
#include "ui/Texts.h"
#include "ui/Unit1.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

TEST(Help, TextHasItsExactCharactersAndLineEnds)
{
    const QString expected = QStringLiteral(
        "1. Выберите нужный порт и нажмите кнопку \"Открыть порт\"\r\n"
        "2. Подайте питание на прибор и нажмите кнопку \"Перевод прибора в режим настройки\"\r\n"
        "3. Дождитесь появления сообщения \"Настройки прибора получены\"\n\r"
        "4. Нажмите кнопку \"Записать настройки\"\n\r"
        "5. Для проверки того, что настройки записаны корректно \n\r"
        "    используйте кнопку \"Перевод прибора в режим настройки\"\n\r"
        "\n\r"
        "Программатор ЛОРК \"Велрис-М\"\n\r");
    const QString text = ui::ToQString(ui::kHelpText);
    ASSERT_TRUE(text.startsWith(expected)) << text.toStdString();

    // Lines 9 and 10: the notice and the contact line, LF CR between them, nothing after.
    const QString tail = text.mid(expected.size());
    const QStringList lastTwo = tail.split(QStringLiteral("\n\r"));
    ASSERT_EQ(lastTwo.size(), 2);
    for (const QString &line : lastTwo) {
        EXPECT_FALSE(line.trimmed().isEmpty());
        // The split takes out whole LF CR pairs only, so a stray CR or LF, or a pair in the other
        // order, would still sit inside a part.
        EXPECT_FALSE(line.contains(u'\r') || line.contains(u'\n'));
    }
}

TEST(Help, ShowsAsTenLinesWithTheSeventhEmpty)
{
    const QStringList lines = ui::DisplayLines(ui::ToQString(ui::kHelpText)).split(u'\n');
    // Eight line ends in the fixed part plus the one between the last two lines make nine, hence
    // ten lines. Counting CR and LF apart would give about twice as many.
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines[0], "1. Выберите нужный порт и нажмите кнопку \"Открыть порт\"");
    EXPECT_EQ(lines[4], "5. Для проверки того, что настройки записаны корректно ");
    EXPECT_EQ(lines[5], "    используйте кнопку \"Перевод прибора в режим настройки\"");
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7], "Программатор ЛОРК \"Велрис-М\"");
    for (int i : {0, 1, 2, 3, 4, 5, 7, 8, 9})
        EXPECT_FALSE(lines[i].isEmpty()) << i;
}

TEST(Help, BoxHasTheCaptionOkAndNoIconAndKeepsTheLinesWhole)
{
    TForm1 window;
    // The box has both a parent and a unique_ptr. That works because it is declared after the
    // window: it is deleted first and takes itself off the window's list of children, so the
    // window does not delete it again.
    const std::unique_ptr<QMessageBox> box(ui::CreateMessageBox(
        &window, ui::ToQString(ui::kHelpText), "Справка", ui::MessageIcon::None));
    EXPECT_EQ(box->windowTitle(), "Справка");
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    EXPECT_EQ(box->parentWidget(), &window);
    EXPECT_EQ(box->text().split(u'\n').size(), 10);
    // This is the object name QMessageBox gives its own text label. The label is looked up because
    // the box itself does not tell whether its text is wrapped.
    auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), ui::DisplayLines(ui::ToQString(ui::kHelpText)));
    // With word wrap on, a long line would be broken in two and the help would no longer stand in
    // its ten lines.
    EXPECT_FALSE(label->wordWrap());
}

TEST(MessageBoxes, IconsMatchWhatTheBoxIsFor)
{
    struct Row
    {
        const char *name;
        ui::MessageIcon icon;
        QMessageBox::Icon shown;
    };
    const Row rows[] = {
        {"none", ui::MessageIcon::None, QMessageBox::NoIcon},
        {"information", ui::MessageIcon::Information, QMessageBox::Information},
        {"warning", ui::MessageIcon::Warning, QMessageBox::Warning},
        {"stop", ui::MessageIcon::Stop, QMessageBox::Critical},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // There is no parent here, so the unique_ptr is the sole owner of the box.
        const std::unique_ptr<QMessageBox> box(
            ui::CreateMessageBox(nullptr, "a\r\nb", "caption", row.icon));
        EXPECT_EQ(box->icon(), row.shown);
        EXPECT_EQ(box->text(), "a\nb");
        EXPECT_EQ(box->windowTitle(), "caption");
    }
}

TEST(Help, DisplayLinesTreatsEitherPairAsOneLineEnd)
{
    struct Row
    {
        const char *name;
        QString text;
        QString shown;
    };
    // A pair counts once, in either order, and a character left over counts by itself.
    // "a\r\n\n\rb" is CR LF and then LF CR: two line ends with one empty line between them, not
    // four ends. "a\r\rb" is no pair, so each CR ends a line.
    const Row rows[] = {
        {"CR LF", "a\r\nb", "a\nb"},
        {"LF CR", "a\n\rb", "a\nb"},
        {"two LF CR make an empty line", "a\n\r\n\rb", "a\n\nb"},
        {"CR LF then LF CR", "a\r\n\n\rb", "a\n\nb"},
        {"lone LF", "a\nb", "a\nb"},
        {"lone CR", "a\rb", "a\nb"},
        {"CR CR", "a\r\rb", "a\n\nb"},
        {"none", "ab", "ab"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ui::DisplayLines(row.text), row.shown);
    }
}

TEST(Help, ButtonShowsTheHelpBoxEachTimeAndLeavesTheLogAlone)
{
    TForm1 window;
    uitest::BoxRecorder boxes;
    // The recorder returns at once, where a modal box would hold up the first click until somebody
    // closed it.
    window.setMessageBoxes(boxes.fn());
    uitest::showActive(window);
    QTest::mouseClick(window.btnHelp, Qt::LeftButton);
    QTest::mouseClick(window.btnHelp, Qt::LeftButton);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    for (const uitest::Box &box : boxes.boxes) {
        EXPECT_EQ(box.text, ui::ToQString(ui::kHelpText));
        EXPECT_EQ(box.caption, "Справка");
        EXPECT_EQ(box.icon, ui::MessageIcon::None);
    }
    EXPECT_TRUE(uitest::logLines(window).isEmpty());
}

TEST(Titles, WindowCaptionHasTwoBlanksAndTheApplicationTitleOne)
{
    const QString product = QStringLiteral("Конфигуратор ЛОРК \"Велрис-М\"");
    const QString caption = ui::ToQString(ui::kWindowCaption);
    const QString title = ui::ToQString(ui::kApplicationTitle);
    // These two are fatal because the comparison further down cuts both strings at fixed offsets:
    // product plus two characters for the caption, plus one for the title. Both cuts must land on
    // the opening parenthesis.
    ASSERT_TRUE(caption.startsWith(product + "  ("));
    ASSERT_TRUE(title.startsWith(product + " ("));
    EXPECT_TRUE(caption.endsWith(u')'));
    // The same attribution in both.
    EXPECT_EQ(caption.mid(product.size() + 2), title.mid(product.size() + 1));
    EXPECT_EQ(ui::ApplicationTitle(), title);
}

TEST(ErrorBox, AddsAFullStopOnlyAfterCharactersAboveIt)
{
    struct Row
    {
        const char *name;
        QString message;
        QString shown;
    };
    // The rule goes by the code of the last character against the full stop, U+002E. The slash is
    // U+002F, one above, so "a/" becomes "a/."; the minus U+002D, the comma U+002C, the
    // parenthesis U+0029 and the blank U+0020 are below, so nothing is added. An empty message has
    // no last character and stays empty.
    const Row rows[] = {
        {"letter", "Can't open device COM4", "Can't open device COM4."},
        {"digit", "Error 5", "Error 5."},
        {"full stop", "Done.", "Done."},
        {"closing parenthesis", "Invalid port number (COM9)", "Invalid port number (COM9)"},
        {"blank", " Error setting EventMask ", " Error setting EventMask "},
        {"comma (below the full stop)", "a,", "a,"},
        {"minus (below the full stop)", "a-", "a-"},
        {"slash (above the full stop)", "a/", "a/."},
        {"Cyrillic letter", "Ошибка", "Ошибка."},
        {"empty", "", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ui::WithFullStop(row.message), row.shown);
    }
}

TEST(ErrorBox, ShowsWhatEscapesAHandlerAndTheProgramGoesOn)
{
    // The recorder has to be in place before the first throw, since Guarded() hands what it
    // catches to the reporter in force at that time.
    uitest::ErrorBoxes errors;
    ui::Guarded([] { throw std::runtime_error("Ошибка записи в порт"); });
    // A thrown int carries no message. The operator still gets a box, with an empty text to which
    // no full stop is added.
    ui::Guarded([] { throw 42; });
    ui::Guarded([] { throw std::logic_error("Stopped."); });

    ASSERT_EQ(errors.boxes.size(), 3u);
    EXPECT_EQ(errors.boxes[0].text, "Ошибка записи в порт.");
    EXPECT_EQ(errors.boxes[1].text, "");
    EXPECT_EQ(errors.boxes[2].text, "Stopped.");
    for (const uitest::Box &box : errors.boxes) {
        EXPECT_EQ(box.caption, ui::ApplicationTitle());
        EXPECT_EQ(box.icon, ui::MessageIcon::Stop);
    }
}

TEST(Shell, QtsOwnTextsAreRussianAsTheWindowsAre)
{
    QTranslator *translator = provision::LoadQtTranslations();
    ASSERT_NE(translator, nullptr) << "qtbase_ru.qm not found";
    // The translator works on the whole application, so it is taken down even when an ASSERT
    // leaves the test early. The guard is declared before the window, the menu and the dialog and
    // therefore runs after they are destroyed.
    const auto unload = qScopeGuard([&] {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    });
    const QRegularExpression cyrillic(QStringLiteral("[А-Яа-я]"));
    TForm1 window;
    // The editing items of a field's context menu, above the window's own.
    std::unique_ptr<QMenu> menu(window.Edit5->createStandardContextMenu());
    QStringList items;
    for (QAction *action : menu->actions()) {
        // A separator has no text and would fail the search for Cyrillic letters.
        if (!action->isSeparator())
            items << action->text();
    }
    // An empty list would let the loop below pass without having checked anything.
    ASSERT_FALSE(items.isEmpty());
    for (const QString &item : items)
        EXPECT_TRUE(item.contains(cyrillic)) << item.toStdString();
    // The file dialog's labels and buttons ("OK" is "OK" in Russian too).
    QFileDialog dialog(&window);
    // A native dialog has no Qt child widgets to search; Qt's own dialog builds its labels and
    // buttons as widgets that findChildren() can reach.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    QStringList texts;
    for (const QLabel *label : dialog.findChildren<QLabel *>())
        texts << label->text();
    for (const QPushButton *button : dialog.findChildren<QPushButton *>())
        texts << button->text();
    // Labels and buttons without a text say nothing about the language, so they go before the
    // count, which in turn makes sure that something is left to check.
    texts.removeAll(QString());
    ASSERT_GE(texts.size(), 4);
    for (const QString &text : texts)
        EXPECT_TRUE(text.contains(cyrillic)) << text.toStdString();
}

TEST(ErrorBox, TheShellSendsAHandlersErrorToTheBoxOfTheRunningApplication)
{
    const QFont font = QApplication::font();
    const ui::ErrorReporter previous = ui::SetUpApplication();
    // The error reporter and the font belong to the application, not to this test, so both are put
    // back on every way out.
    const auto restore = qScopeGuard([&] {
        ui::SetErrorReporter(previous);
        QApplication::setFont(font);
    });

    // The box is modal: take down what it shows and close it, as the operator would.
    struct Shown
    {
        QString text;
        QString title;
        QMessageBox::Icon icon;
    };
    std::vector<Shown> shown;
    QTimer watcher;
    // The click below does not return while the box is open. The timer still ticks inside the
    // box's own event loop, which is how the test gets to read the box and close it.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        // Ticks without an open message box yield null here and do nothing. Once accepted, the box
        // is no longer the active modal widget, so a later tick does not record it twice.
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shown.push_back({box->text(), box->windowTitle(), box->icon()});
            box->accept();
        }
    });
    watcher.start(10);

    // No serial device at all: opening COM1 fails inside the button's handler.
    uitest::DeviceDir dir;
    TForm1 window(dir.naming());
    uitest::showActive(window);
    QTest::mouseClick(window.btnOpenPort, Qt::LeftButton);

    ASSERT_EQ(shown.size(), 1u);
    // The message ends in a parenthesis, which is below the full stop, so the box shows it
    // unchanged.
    EXPECT_EQ(shown[0].text, "Invalid port number (COM1)");
    EXPECT_EQ(shown[0].title, ui::ToQString(ui::kApplicationTitle));
    EXPECT_EQ(shown[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(window.isVisible()) << "the program goes on";
}

} // namespace
