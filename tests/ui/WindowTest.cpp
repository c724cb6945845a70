// The fresh window: texts, enabling, limits, read-only fields, tab order, layout, log.

#include "UiTestSupport.h"
#include "ui/Fonts.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

using uitest::logLines;
using uitest::typeInto;

namespace {

// Twelve characters, plus sign included, exactly the limit of the number fields, so it also serves
// as the widest text when the layout checks measure those fields.
const QString kNumber = QStringLiteral("+79990000000");

// Searches by object name through the whole widget tree, so fields inside the group boxes are
// found from the window too. An unknown name is recorded as a failure but does not stop the test:
// null comes back, and a caller must check it before using the widget.
QWidget *control(TForm1 &window, const char *name)
{
    auto *widget = window.findChild<QWidget *>(QLatin1String(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Tries each widget type in turn and reads the property that type shows its text through. The
// widget must not be null: the casts would all pass it by, and the failure message at the end
// reads its object name.
QString textOf(QWidget *widget)
{
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->text();
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return button->text();
    if (auto *group = qobject_cast<QGroupBox *>(widget))
        return group->title();
    if (auto *field = qobject_cast<QLineEdit *>(widget))
        return field->text();
    if (auto *memo = qobject_cast<QPlainTextEdit *>(widget))
        return memo->toPlainText();
    // The failure has to be recorded here because the empty string returned next would otherwise
    // match a row that expects empty text, such as the one for memoLog.
    ADD_FAILURE() << "no text for " << widget->objectName().toStdString();
    return {};
}

// One expectation: the object name to look up and the text that widget must show.
struct TextRow
{
    const char *name;
    QString text;
};

TEST(FreshWindow, ShowsTheStartTexts)
{
    TForm1 window;
    // QString decodes these plain literals as UTF-8, so the Cyrillic rows depend on the compiler
    // emitting them in that encoding.
    const TextRow rows[] = {
        {"Label15", "№ COM-порта"},
        {"cspePortNum", "1"},
        {"btnOpenPort", "Открыть порт"},
        {"btnHelp", "Инструкция по работе с программой"},
        {"btnDetectDevice", "Перевод прибора в режим настройки"},
        {"Button2", "Записать настройки"},
        {"GroupBox1", "Текущие настройки прибора"},
        {"GroupBox2", "Новые настройки прибора"},
        {"Label9",
            "НОМЕР 1 - номер, на который будут осуществляться вызовы, когда задействована SIM1"},
        {"Label10",
            "НОМЕР 2 - номер, на который будут осуществляться вызовы, когда задействована SIM2"},
        {"Label11", "НОМЕР 3 - номер, на который будут отправлятся SMS, когда задействована SIM1"},
        {"Label12", "НОМЕР 4 - номер, на который будут отправлятся SMS, когда задействована SIM2"},
        {"memoLog", ""},
        {"Label14", "Номер объекта"},
        {"Edit10", "НоО"},
        {"Label1", "Прошитый НОМЕР 1"},
        {"Edit1", kNumber},
        {"Label2", "Прошитый НОМЕР 2"},
        {"Edit2", kNumber},
        {"Label3", "Прошитый НОМЕР 3"},
        {"Edit3", kNumber},
        {"Label4", "Прошитый НОМЕР 4"},
        {"Edit4", kNumber},
        {"Label13", "Номер объекта"},
        {"Edit9", "123"},
        {"Label5", "Новый НОМЕР 1"},
        {"Edit5", kNumber},
        {"Label8", "Новый НОМЕР 2"},
        {"Edit6", kNumber},
        {"Label6", "Новый НОМЕР 3"},
        {"Edit7", kNumber},
        {"Label7", "Новый НОМЕР 4"},
        {"Edit8", kNumber},
    };
    for (const TextRow &row : rows) {
        SCOPED_TRACE(row.name);
        // A missing widget was already reported by the lookup; skipping it lets the remaining rows
        // still be checked.
        if (QWidget *widget = control(window, row.name)) {
            EXPECT_EQ(textOf(widget), row.text);
        }
    }
    EXPECT_EQ(window.objectName(), "Form1");
    EXPECT_EQ(window.windowTitle(),
        QStringLiteral("Конфигуратор ЛОРК \"Велрис-М\"  (разработчик конфигуратора)"));
    // No lines at all, which differs from a log holding one empty line: the log test further down
    // expects an appended empty string to count as an entry.
    EXPECT_TRUE(logLines(window).isEmpty());
    EXPECT_EQ(window.exchange().state(), protocol::DetectState::Idle);
    EXPECT_FALSE(window.tmrDetectDevice.isActive());
    // Milliseconds, so eight seconds; the interval is already set while the timer is still
    // stopped.
    EXPECT_EQ(window.tmrDetectDevice.interval(), 8000);
    EXPECT_FALSE(window.afCom.Active());
    // The port object must agree with the start text "1" that the table expects in cspePortNum.
    EXPECT_EQ(window.afCom.ComNumber(), 1);
    EXPECT_EQ(window.afCom.BaudRate(), seriallink::br9600);
}

TEST(FreshWindow, OnlyOpenAndHelpAreUsableAmongTheButtons)
{
    TForm1 window;
    EXPECT_TRUE(window.btnOpenPort->isEnabled());
    EXPECT_TRUE(window.btnHelp->isEnabled());
    EXPECT_FALSE(window.btnDetectDevice->isEnabled());
    EXPECT_FALSE(window.Button2->isEnabled());
    EXPECT_TRUE(window.cspePortNum->isEnabled());
    EXPECT_FALSE(window.afCom.Active());
}

// Maximum number of characters that a line edit accepts.
struct LimitRow
{
    const char *name;
    int limit;
};

// Covers both groups: three characters for the object number fields and twelve for the phone
// numbers. The read-only fields are listed too, since their limit is checked even though nothing
// can be typed into them.
const LimitRow kLimits[] = {
    {"Edit10", 3},
    {"Edit1", 12},
    {"Edit2", 12},
    {"Edit3", 12},
    {"Edit4", 12},
    {"Edit9", 3},
    {"Edit5", 12},
    {"Edit6", 12},
    {"Edit7", 12},
    {"Edit8", 12},
};

TEST(FreshWindow, NewSettingsFieldsStopAtTheirLimitWhenTypingAndPasting)
{
    TForm1 window;
    uitest::showActive(window);
    const QString tooLong = QStringLiteral("12345678901234567890");
    for (const LimitRow &row : kLimits) {
        SCOPED_TRACE(row.name);
        auto *field = qobject_cast<QLineEdit *>(control(window, row.name));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->maxLength(), row.limit);
        // Typing and pasting would leave a read-only field as it was, so for those only the limit
        // itself is compared.
        if (field->isReadOnly())
            continue;
        typeInto(field, tooLong);
        // The surplus must be dropped from the end: of the twenty digits typed, a field limited to
        // 12 keeps 123456789012.
        EXPECT_EQ(field->text(), tooLong.left(row.limit));

        // The field is full after the typing, and a full line edit takes no more text. Selecting
        // everything makes the paste replace the old content instead.
        field->selectAll();
        QApplication::clipboard()->setText(QStringLiteral("98765432109876543210"));
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        // The pasted digits run the other way from the typed ones, so text left over from typing
        // cannot pass for a paste. A limit of 3 keeps 987, a limit of 12 keeps 987654321098.
        EXPECT_EQ(field->text(), QStringLiteral("98765432109876543210").left(row.limit));
    }
}

TEST(FreshWindow, CurrentSettingsFieldsCanBeCopiedButNotEdited)
{
    TForm1 window;
    uitest::showActive(window);
    // Taken from the window's own palette rather than written as a fixed colour, so the comparison
    // holds under whatever palette the test runs with.
    const QColor shadow = window.palette().color(QPalette::Dark);
    for (const char *name : {"Edit10", "Edit1", "Edit2", "Edit3", "Edit4"}) {
        SCOPED_TRACE(name);
        auto *field = qobject_cast<QLineEdit *>(control(window, name));
        ASSERT_NE(field, nullptr);
        const QString before = field->text();
        EXPECT_TRUE(field->isReadOnly());
        typeInto(field, QStringLiteral("555"));
        // Typing tests insertion and Backspace tests deletion; a read-only field must ignore both.
        QTest::keyClick(field, Qt::Key_Backspace);
        EXPECT_EQ(field->text(), before);

        // Edit1 to Edit4 start with the same number, so without clearing, the copy made from one
        // field would satisfy the check for the next even if its own copy did nothing.
        QApplication::clipboard()->clear();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), before);

        EXPECT_EQ(field->palette().color(QPalette::Text), shadow);
    }
    for (const char *name : {"Edit9", "Edit5", "Edit6", "Edit7", "Edit8"}) {
        SCOPED_TRACE(name);
        auto *field = qobject_cast<QLineEdit *>(control(window, name));
        ASSERT_NE(field, nullptr);
        EXPECT_FALSE(field->isReadOnly());
        // The editable fields must not share the greyed text colour, which is what tells the two
        // groups apart on screen.
        EXPECT_NE(field->palette().color(QPalette::Text), shadow);
    }
}

// Returns steps + 1 names, the starting widget first. The window must already be shown and active
// and the start widget enabled; otherwise there may be no focus widget, and the calls on it would
// go through a null pointer.
QStringList tabWalk(TForm1 &window, QWidget *start, int steps)
{
    start->setFocus();
    QStringList names;
    // Records where the focus really went, not the widget asked for, so a start that refuses focus
    // shows up in the comparison.
    names << QApplication::focusWidget()->objectName();
    for (int i = 0; i < steps; ++i) {
        // The key goes to whichever widget holds the focus at that moment, because each Tab moves
        // it on.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        names << QApplication::focusWidget()->objectName();
    }
    Q_UNUSED(window);
    return names;
}

TEST(FreshWindow, TabFollowsTheFixedOrderSkippingDisabledControls)
{
    TForm1 window;
    uitest::showActive(window);

    // The first name is repeated at the end to prove that the order wraps round: 15 names take 14
    // steps. The log is part of the walk because a read-only QPlainTextEdit passes Tab on as a
    // focus change instead of inserting it.
    const QStringList closed = {
        "cspePortNum",
        "btnOpenPort",
        "memoLog",
        "btnHelp",
        "Edit10",
        "Edit4",
        "Edit3",
        "Edit2",
        "Edit1",
        "Edit9",
        "Edit8",
        "Edit7",
        "Edit6",
        "Edit5",
        "cspePortNum",
    };
    EXPECT_EQ(tabWalk(window, window.cspePortNum, int(closed.size()) - 1), closed);

    // As the port's open state shows it.
    window.ShowPortState(seriallink::PortState::Open);
    // Now the two device buttons join the walk and cspePortNum drops out, so the walk starts from
    // Button2 and needs 15 steps to come back to it.
    const QStringList open = {
        "Button2",
        "btnDetectDevice",
        "btnOpenPort",
        "memoLog",
        "btnHelp",
        "Edit10",
        "Edit4",
        "Edit3",
        "Edit2",
        "Edit1",
        "Edit9",
        "Edit8",
        "Edit7",
        "Edit6",
        "Edit5",
        "Button2",
    };
    EXPECT_EQ(tabWalk(window, window.Button2, int(open.size()) - 1), open);
}

// Expected geometry in pixels at the base font, relative to the parent widget. A room of 0 means
// the width must match exactly; otherwise width is the minimum and room the maximum.
struct Place
{
    const char *name;
    int left, top, width, height;
    // A one-line label may grow to its text, up to here (its neighbour, less a gap).
    int room;
};

// Rows from Label14 on are relative to their group box, not to the window. Each room value stops 2
// px short of the neighbour: Label15 starts at 16 and may be 77 wide, ending at 93, with
// cspePortNum at 95.
const Place kPlaces[] = {
    {"Label15", 16, 16, 73, 13, 77},
    {"cspePortNum", 95, 13, 59, 22, 0},
    {"btnOpenPort", 160, 11, 121, 25, 0},
    {"btnHelp", 287, 11, 259, 25, 0},
    {"btnDetectDevice", 16, 42, 265, 25, 0},
    {"Button2", 287, 42, 259, 25, 0},
    {"GroupBox1", 16, 73, 265, 168, 0},
    {"GroupBox2", 288, 73, 252, 168, 0},
    {"Label9", 28, 247, 178, 52, 0},
    {"Label10", 28, 303, 165, 52, 0},
    {"Label11", 304, 247, 153, 52, 0},
    {"Label12", 304, 303, 153, 52, 0},
    {"memoLog", 14, 348, 526, 138, 0},
    {"Label14", 13, 23, 77, 13, 118},
    {"Edit10", 133, 20, 57, 21, 0},
    {"Label1", 13, 63, 100, 13, 118},
    {"Edit1", 133, 60, 121, 21, 0},
    {"Label2", 13, 90, 100, 13, 118},
    {"Edit2", 133, 87, 121, 21, 0},
    {"Label3", 13, 117, 100, 13, 118},
    {"Edit3", 133, 114, 121, 21, 0},
    {"Label4", 13, 144, 100, 13, 118},
    {"Edit4", 133, 141, 121, 21, 0},
    {"Label13", 16, 23, 77, 13, 101},
    {"Edit9", 119, 20, 57, 21, 0},
    {"Label5", 16, 56, 80, 13, 101},
    {"Edit5", 119, 53, 121, 21, 0},
    {"Label8", 16, 83, 80, 13, 101},
    {"Edit6", 119, 80, 121, 21, 0},
    {"Label6", 16, 110, 80, 13, 101},
    {"Edit7", 119, 107, 121, 21, 0},
    {"Label7", 16, 137, 80, 13, 101},
    {"Edit8", 119, 134, 121, 21, 0},
};

// Children expected in the left box; with the list after it, this fixes which box the relative
// coordinates in the table refer to.
const char *const kGroup1[] = {"Label14", "Edit10", "Label1", "Edit1", "Label2", "Edit2", "Label3",
    "Edit3", "Label4", "Edit4"};
const char *const kGroup2[] = {
    "Label13", "Edit9", "Label5", "Edit5", "Label8", "Edit6", "Label6", "Edit7", "Label7", "Edit8"};

// The base font: 8 pt at 96 dpi is 10.67 px, rounded to 11. Setting the size in pixels keeps the
// result independent of the screen's dpi.
QFont tahoma()
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    return font;
}

TEST(FreshWindow, HasTheFixedLayoutAtTheBaseFont)
{
    if (!ui::LoadTahoma())
        GTEST_SKIP() << "no Tahoma on this machine (Debian: fonts-wine)";
    TForm1 window(seriallink::PortNaming(), tahoma());
    // The table holds only at scale 1, so a different text height or scale ends the test here
    // instead of failing on every row.
    ASSERT_EQ(ui::TextHeight(window.font()), 13);
    ASSERT_EQ(window.layoutScale(), 1.0);

    EXPECT_EQ(window.size(), QSize(556, 497));
    // Minimum and maximum both equal the size, which is what makes the window impossible to
    // resize.
    EXPECT_EQ(window.minimumSize(), QSize(556, 497));
    EXPECT_EQ(window.maximumSize(), QSize(556, 497));
    EXPECT_TRUE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);

    for (const Place &place : kPlaces) {
        SCOPED_TRACE(place.name);
        QWidget *widget = control(window, place.name);
        // Fatal, because the geometry is read through this pointer on the next line.
        ASSERT_NE(widget, nullptr);
        const QRect rect = widget->geometry();
        EXPECT_EQ(rect.topLeft(), QPoint(place.left, place.top));
        EXPECT_EQ(rect.height(), place.height);
        if (place.room == 0) {
            EXPECT_EQ(rect.width(), place.width);
        } else {
            EXPECT_GE(rect.width(), place.width);
            EXPECT_LE(rect.width(), place.room);
        }
    }
    for (const char *name : kGroup1)
        EXPECT_EQ(control(window, name)->parentWidget(), window.GroupBox1) << name;
    for (const char *name : kGroup2)
        EXPECT_EQ(control(window, name)->parentWidget(), window.GroupBox2) << name;
}

TEST(Layout, TextHeightFollowsTheFontSize)
{
    if (!ui::LoadTahoma())
        GTEST_SKIP() << "no Tahoma on this machine (Debian: fonts-wine)";
    QFont font = tahoma();
    EXPECT_EQ(ui::TextHeight(font), 13);
    // 120 dpi: 8 pt is 13 px.
    font.setPixelSize(13);
    // In proportion, 13 px out of 11 gives 13 * 13 / 11 = 15.4, hence the range of 15 to 16.
    const int at120 = ui::TextHeight(font);
    EXPECT_GE(at120, 15);
    EXPECT_LE(at120, 16);
    font.setPixelSize(22);
    // Twice the base size should give about twice the height, 26, with one pixel of rounding
    // allowed either way.
    const int doubled = ui::TextHeight(font);
    EXPECT_GE(doubled, 25);
    EXPECT_LE(doubled, 27);
}

TEST(Layout, ScaledRoundsToTheNearestPixel)
{
    EXPECT_EQ(ui::Scaled(556, 1.0), 556);
    // The factor is a text height over the base height of 13, so the base height itself must come
    // out as exactly 15.
    EXPECT_EQ(ui::Scaled(13, 15.0 / 13), 15);
    EXPECT_EQ(ui::Scaled(73, 15.0 / 13), 84); // 84.23
    EXPECT_EQ(ui::Scaled(11, 1.5), 17); // 16.5 rounds up
    EXPECT_EQ(ui::Scaled(0, 2.0), 0);
}

// Where a control shows something: a wrapped label only as far down as its text goes (the
// lower labels' boxes reach under the log).
QRect occupied(QWidget *widget, const QFontMetrics &metrics)
{
    // Used only to compare siblings: the result is in the parent's coordinates, like geometry().
    auto *label = qobject_cast<QLabel *>(widget);
    if (label == nullptr || !label->wordWrap())
        return widget->geometry();
    // The very tall rectangle leaves only the width to constrain the text, so the height that
    // comes back is what the wrapped lines need.
    const QRect text = metrics.boundingRect(
        QRect(0, 0, widget->width(), 100000), Qt::AlignLeft | Qt::TextWordWrap, label->text());
    // Assumes the text starts at the top of the label. At the base font, three 13 px lines in
    // Label10 end at 303 + 39 = 342, clear of the log at 348; a fourth would end at 355 and count
    // as an overlap.
    return QRect(widget->pos(), QSize(widget->width(), text.height()));
}

// Nothing of a control's text may be cut off and no two controls may overlap.
void expectNothingClippedOrOverlapping(TForm1 &window)
{
    // One set of metrics measures every control, so this relies on the children using the window's
    // font.
    const QFontMetrics metrics(window.font());
    const int frame = window.style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const QList<QWidget *> parents = {&window, window.GroupBox1, window.GroupBox2};
    for (QWidget *parent : parents) {
        QList<QWidget *> children;
        for (QObject *object : parent->children()) {
            auto *widget = qobject_cast<QWidget *>(object);
            // Direct children also include objects that are not widgets, unnamed helper widgets
            // and separate top-level windows; none of these belongs to the layout being checked.
            if (widget != nullptr && !widget->objectName().isEmpty() && !widget->isWindow())
                children << widget;
        }
        // Guards against a check that passes because it looked at nothing. A fatal failure leaves
        // only this function, and the caller goes on with its next font.
        ASSERT_FALSE(children.isEmpty());
        for (int i = 0; i < children.size(); ++i) {
            QWidget *widget = children[i];
            SCOPED_TRACE(widget->objectName().toStdString());
            EXPECT_TRUE(parent->rect().contains(widget->geometry()));
            // Starting at i + 1 compares each pair once and never a widget with itself. Only
            // siblings are compared, as their rectangles share one coordinate system.
            for (int j = i + 1; j < children.size(); ++j)
                EXPECT_FALSE(occupied(widget, metrics).intersects(occupied(children[j], metrics)))
                    << "overlaps " << children[j]->objectName().toStdString();

            const QRect rect = widget->rect();
            if (auto *label = qobject_cast<QLabel *>(widget)) {
                // Without the wrap flag the text is measured as a single line, so a one-line label
                // that is too narrow fails on width, while a wrapped one usually fails on height.
                const int flags = Qt::AlignLeft | (label->wordWrap() ? Qt::TextWordWrap : 0);
                const QRect needed = metrics.boundingRect(rect, flags, label->text());
                EXPECT_LE(needed.width(), rect.width());
                EXPECT_LE(needed.height(), rect.height());
            } else if (auto *button = qobject_cast<QPushButton *>(widget)) {
                // The comparison is strict, so some space must remain beyond the frame allowance
                // on both sides of the caption.
                EXPECT_LT(metrics.horizontalAdvance(button->text()) + 4 * frame, rect.width());
                EXPECT_LT(metrics.height() + 2 * frame, rect.height());
            } else if (auto *group = qobject_cast<QGroupBox *>(widget)) {
                EXPECT_LT(metrics.horizontalAdvance(group->title()) + 4 * frame, rect.width());
            } else if (auto *field = qobject_cast<QLineEdit *>(widget)) {
                // Fields that do not take twelve characters are measured with three digits. With a
                // frame of 2 and no right text margin, a 121 px field leaves 121 - 4 - 4 = 113 px
                // for the number.
                const QString widest = field->maxLength() == 12 ? kNumber : QStringLiteral("256");
                // QLineEdit keeps 2 px of its own on either side of the text.
                EXPECT_LE(metrics.horizontalAdvance(widest),
                    rect.width() - 2 * frame - 4 - field->textMargins().right());
                EXPECT_LE(metrics.height() + 2 * frame, rect.height());
            }
        }
    }
}

TEST(Layout, NothingIsClippedOrOverlapsWithTahomaOrTheFallbackFonts)
{
    QList<QFont> fonts;
    // Here a missing Tahoma only shortens the list; the other fonts are still checked, so the test
    // does not skip.
    if (ui::LoadTahoma())
        fonts << tahoma();
    for (int pixels : {11, 13, 16}) {
        QFont fallback = QApplication::font();
        fallback.setPixelSize(pixels);
        fonts << fallback;
    }
    QFont wide(QStringLiteral("DejaVu Sans"));
    wide.setPixelSize(11);
    // Stretching widens the letters without making them taller, which tests a window whose scale
    // cannot be judged from text height alone.
    wide.setStretch(QFont::Expanded);
    fonts << wide;

    for (const QFont &font : fonts) {
        SCOPED_TRACE(
            QStringLiteral("%1 %2 px").arg(font.family()).arg(font.pixelSize()).toStdString());
        TForm1 window(seriallink::PortNaming(), font);
        const double scale = window.layoutScale();
        // Never smaller than the font's height asks for.
        EXPECT_GE(scale, double(ui::TextHeight(font)) / 13 - 1e-9);
        // All expected sizes derive from the scale the window reports. At 15/13, for example, 556
        // by 497 becomes 642 by 573.
        EXPECT_EQ(window.size(), QSize(ui::Scaled(556, scale), ui::Scaled(497, scale)));
        EXPECT_EQ(window.btnHelp->geometry(),
            QRect(ui::Scaled(287, scale), ui::Scaled(11, scale), ui::Scaled(259, scale),
                ui::Scaled(25, scale)));
        // Edit8 sits inside a group box, so this checks that nested positions scale relative to
        // the box, just as btnHelp does relative to the window.
        EXPECT_EQ(window.Edit8->geometry(),
            QRect(ui::Scaled(119, scale), ui::Scaled(134, scale), ui::Scaled(121, scale),
                ui::Scaled(21, scale)));
        expectNothingClippedOrOverlapping(window);
    }
}

TEST(Log, AppendsWholeLinesAndKeepsTheLastInView)
{
    TForm1 window;
    uitest::showActive(window);
    window.AppendLog(QString());
    window.AppendLog(QStringLiteral("первая"));
    EXPECT_EQ(logLines(window), QStringList({"", "первая"}));

    // Each line its own: the same line over and over is counted, not shown each time.
    for (int i = 0; i < 60; ++i)
        window.AppendLog(
            QStringLiteral("строка журнала %1, довольно длинная, чтобы переноситься по "
                           "ширине поля журнала и занимать несколько строк на экране")
                .arg(i));
    window.AppendLog(QStringLiteral("последняя"));
    const auto lastLineInView = [&] {
        QTextCursor end(window.memoLog->document());
        end.movePosition(QTextCursor::End);
        return window.memoLog->viewport()->rect().contains(window.memoLog->cursorRect(end));
    };
    EXPECT_TRUE(lastLineInView());
    QTest::qWait(20);
    EXPECT_TRUE(lastLineInView());
    EXPECT_GT(window.memoLog->verticalScrollBar()->value(), 0);
    EXPECT_EQ(logLines(window).size(), 63);
    EXPECT_EQ(logLines(window).back(), "последняя");
    // Wrapped at its width: no sideways scrolling.
    EXPECT_EQ(window.memoLog->horizontalScrollBar()->maximum(), 0);
    EXPECT_TRUE(window.memoLog->isReadOnly());

    // Copied as plain text, one line a line, the empty first line included.
    window.memoLog->setFocus();
    QTest::keyClick(window.memoLog, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window.memoLog, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), logLines(window).join(QLatin1Char('\n')));
    QTextCursor part(window.memoLog->document());
    part.setPosition(3);
    part.setPosition(
        window.memoLog->document()->findBlockByNumber(2).position() + 6, QTextCursor::KeepAnchor);
    window.memoLog->setTextCursor(part);
    QTest::keyClick(window.memoLog, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("рвая\nстрока"));
}

TEST(Log, KeepsTheNewestTenThousandLines)
{
    TForm1 window;
    uitest::showActive(window);
    // Going 250 past the limit makes the log drop lines from the front.
    const int total = TForm1::kLogLineLimit + 250;
    for (int i = 1; i <= total; ++i)
        window.AppendLog("строка " + QString::number(i));
    QTest::qWait(20);

    const QStringList lines = logLines(window);
    // The literal pins the limit itself, not just agreement with the constant. It is fatal because
    // the first and last entries are read next.
    ASSERT_EQ(lines.size(), 10000);
    // With a limit of 10000, the total is 10250 and the oldest line left is number 251.
    EXPECT_EQ(lines.front(), QStringLiteral("строка %1").arg(total - 9999));
    EXPECT_EQ(lines.back(), QStringLiteral("строка %1").arg(total));
    QTextCursor end(window.memoLog->document());
    end.movePosition(QTextCursor::End);
    // Dropping lines at the top shifts everything below them, and the end must still be in view
    // afterwards.
    EXPECT_TRUE(window.memoLog->viewport()->rect().contains(window.memoLog->cursorRect(end)));
    // Nothing is kept to undo either.
    EXPECT_FALSE(window.memoLog->document()->isUndoAvailable());
    EXPECT_EQ(window.memoLog->document()->availableUndoSteps(), 0);
}

} // namespace
