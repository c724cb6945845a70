#include "ObjectListDialog.h"

#include "Texts.h"
#include "provision/Messages.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QScreen>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

using provision::RowState;

double luminance(const QColor &colour)
{
    const auto linear
        = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF())
        + 0.0722 * linear(colour.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colours of the states that have one.
QColor stateColour(RowState state, const QColor &base)
{
    switch (state) {
    case RowState::Verified:
        return ReadableOn(QColor(0x00, 0x80, 0x00), base);
    case RowState::Differs:
        return ReadableOn(QColor(0xc0, 0x00, 0x00), base);
    case RowState::Written:
        return ReadableOn(QColor(0xe0, 0x90, 0x00), base);
    case RowState::None:
        break;
    }
    return {};
}

} // namespace

QColor ReadableOn(const QColor &wanted, const QColor &base)
{
    constexpr double kReadable = 4.5;
    const QColor toward = luminance(base) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    QColor colour = wanted;
    for (int step = 1; step <= 20 && contrast(colour, base) < kReadable; ++step) {
        const double t = step / 20.0;
        colour = QColor::fromRgbF(float(wanted.redF() + (toward.redF() - wanted.redF()) * t),
            float(wanted.greenF() + (toward.greenF() - wanted.greenF()) * t),
            float(wanted.blueF() + (toward.blueF() - wanted.blueF()) * t));
    }
    return colour;
}

QRect PlaceBeside(
    const QRect &window, const QRect &keepClear, QSize size, QSize smallest, const QRect &screen)
{
    constexpr int kGap = 8;
    const int height = std::min(size.height(), screen.height());
    const int top = std::clamp(
        window.top(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - height));
    // Beside it: whole on the side where it fits whole, else as wide as the roomier side allows.
    const int right = screen.right() - window.right() - kGap;
    const int left = window.left() - kGap - screen.left();
    const int room = right >= size.width() ? right
        : left >= size.width()             ? left
                                           : std::max(left, right);
    if (room >= smallest.width()) {
        const int width = std::min(size.width(), room);
        const bool onRight = room == right;
        return {
            onRight ? window.right() + 1 + kGap : window.left() - kGap - width, top, width, height};
    }
    // Over the log, under the buttons and the settings, as wide as it is within the screen.
    const int width = std::min(size.width(), screen.width());
    const int x = std::clamp(
        window.left(), screen.left(), std::max(screen.left(), screen.right() + 1 - width));
    const int below = keepClear.bottom() + 1 + kGap;
    if (screen.bottom() + 1 - below >= smallest.height())
        return {x, below, width, std::min(size.height(), screen.bottom() + 1 - below)};
    // A window low on the screen: above it, or else as low as the screen lets it be.
    const int above = window.top() - kGap - screen.top();
    if (above >= smallest.height()) {
        const int high = std::min(size.height(), above);
        return {x, window.top() - kGap - high, width, high};
    }
    const int low = std::min(height, std::max(smallest.height(), screen.bottom() + 1 - below));
    return {x, screen.bottom() + 1 - low, width, low};
}

ObjectListModel::ObjectListModel(const provision::UnitWork &work, QObject *parent)
    : QAbstractTableModel(parent)
    , m_work(work)
{
    Refresh();
}

void ObjectListModel::Refresh()
{
    const provision::ObjectList *list = m_work.List();
    const int rows = list != nullptr ? list->size() : 0;
    QStringList columns = provision::ListColumns();
    columns.prepend(QString());
    columns.move(columns.size() - 1, kStateColumn);
    if (list != nullptr)
        columns << list->otherColumns();
    if (rows != m_rows || columns != m_columns) {
        beginResetModel();
        m_rows = rows;
        m_columns = columns;
        endResetModel();
        return;
    }
    if (rows > 0)
        emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
}

int ObjectListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int ObjectListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

const provision::ListRow *ObjectListModel::RowAt(int row) const
{
    const provision::ObjectList *list = m_work.List();
    if (list == nullptr || row < 0 || row >= list->size() || row >= m_rows)
        return nullptr;
    return &list->rows()[std::size_t(row)];
}

QString ObjectListModel::stateText(int row) const
{
    const QString state = provision::RowStateText(int(RowAt(row)->state));
    const QString bench = m_work.List()->BenchOf(row);
    return bench.isEmpty() ? state : ToQString(kRowStateBench).arg(state, bench);
}

QString ObjectListModel::spokenState(int row, bool next) const
{
    QString spoken = stateText(row);
    if (next)
        spoken += QStringLiteral(", ") + ToQString(kNextRowSpoken);
    return spoken;
}

QVariant ObjectListModel::data(const QModelIndex &index, int role) const
{
    const provision::ListRow *row = index.isValid() ? RowAt(index.row()) : nullptr;
    if (row == nullptr || index.column() >= columnCount())
        return {};
    const int column = index.column();
    const bool next = m_work.CurrentRow() == index.row();
    QString text;
    if (column == kNextColumn)
        text = next ? ToQString(kNextRowMark) : QString();
    else if (column == kNextColumn + 1)
        text = QString::number(row->line);
    else if (column == kStateColumn)
        text = stateText(index.row());
    else if (column < kOtherColumns)
        text = QString::fromStdU16String(row->packedValues().Text(
            protocol::kSettingsFields[std::size_t(column - kObjectColumn)]));
    else
        text = row->others.value(column - kOtherColumns);

    switch (role) {
    case Qt::DisplayRole:
        return text;
    case Qt::FontRole:
        if (next) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::ForegroundRole:
        if (column == kStateColumn) {
            const QColor colour
                = stateColour(row->state, QGuiApplication::palette().color(QPalette::Base));
            if (colour.isValid())
                return colour;
        }
        return {};
    case Qt::TextAlignmentRole:
        return column == kNextColumn ? QVariant(Qt::AlignCenter) : QVariant();
    case Qt::AccessibleTextRole:
        // Each cell says its row's state, so that moving through the rows hears it.
        if (column == kNextColumn || column == kStateColumn)
            return spokenState(index.row(), next);
        return (text.isEmpty() ? ToQString(kEmptyCellSpoken) : text) + QStringLiteral(", ")
            + spokenState(index.row(), next);
    default:
        return {};
    }
}

QVariant ObjectListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The table shows no count of its own, and a screen reader hears the row's line as its name:
    // the line every message names.
    if (orientation == Qt::Vertical) {
        const provision::ListRow *row = RowAt(section);
        return role == Qt::DisplayRole && row != nullptr ? QVariant(QString::number(row->line))
                                                         : QVariant();
    }
    if (role == Qt::DisplayRole)
        return m_columns.value(section);
    if (role == Qt::AccessibleTextRole && section == kNextColumn)
        return ToQString(kNextRowColumn);
    return {};
}

QString ObjectListModel::CountLine() const
{
    int verified = 0;
    int differs = 0;
    for (int row = 0; row < m_rows; ++row) {
        const RowState state = RowAt(row)->state;
        verified += state == RowState::Verified;
        differs += state == RowState::Differs;
    }
    return ToQString(kListCount)
        .arg(QString::number(verified), QString::number(m_rows), QString::number(differs),
            QString::number(m_rows - verified - differs));
}

ObjectListDialog::ObjectListDialog(ObjectListModel &model, std::function<void(int row)> pick,
    std::function<bool(const QString &question)> ask, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
    , m_filter(new QLineEdit(this))
    , m_table(new QTableView(this))
    , m_count(new QLabel(this))
    , m_why(new QLabel(this))
    , m_proxy(new QSortFilterProxyModel(this))
    , m_pick(std::move(pick))
    , m_ask(std::move(ask))
{
    setObjectName(QStringLiteral("ObjectListDialog"));
    setWindowTitle(ToQString(kShowListAction).chopped(1));
    setModal(false);
    // A window of the main one's, which goes with it, but kept above it by no window system: a
    // click on the main window brings that forward. It keeps no program running by itself.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_QuitOnClose, false);
    winId();
    windowHandle()->setTransientParent(nullptr);
    auto *label = new QLabel(ToQString(kListFilterLabel), this);
    label->setBuddy(m_filter);
    m_filter->setObjectName(QStringLiteral("filter"));
    m_filter->setClearButtonEnabled(true);
    m_proxy->setSourceModel(&model);
    m_proxy->setFilterKeyColumn(ObjectListModel::kObjectColumn);
    m_table->setObjectName(QStringLiteral("rows"));
    m_table->setModel(m_proxy);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setTabKeyNavigation(false);
    m_count->setObjectName(QStringLiteral("count"));
    m_why->setObjectName(QStringLiteral("why"));
    m_why->setWordWrap(true);
    m_why->hide();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_filter);
    layout->addWidget(m_table);
    layout->addWidget(m_count);
    layout->addWidget(m_why);
    resize(620, 420);

    const auto refreshed = [this] {
        m_count->setText(m_model.CountLine());
        m_why->setText(m_model.WhyLine());
        m_why->setVisible(!m_why->text().isEmpty());
    };
    connect(&model, &QAbstractItemModel::modelReset, this, [this, refreshed] {
        refreshed();
        fitColumns();
    });
    connect(&model, &QAbstractItemModel::dataChanged, this, refreshed);
    refreshed();
    fitColumns();

    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_proxy->setFilterFixedString(text);
        if (m_proxy->rowCount() > 0)
            m_table->selectRow(0);
    });
    connect(m_table, &QTableView::doubleClicked, this, [this] { pickCurrent(); });
    m_filter->installEventFilter(this);
    m_table->installEventFilter(this);
}

void ObjectListDialog::fitColumns()
{
    m_table->resizeColumnsToContents();
    // The state's column is as wide as its widest word, bold, so that it never has to grow.
    QFont bold = m_table->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    int widest = m_table->horizontalHeader()->sectionSize(ObjectListModel::kStateColumn);
    const int margin = 2 * (m_table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1) + 8;
    for (int state = 0; state <= int(RowState::Differs); ++state)
        widest
            = std::max(widest, metrics.horizontalAdvance(provision::RowStateText(state)) + margin);
    m_table->setColumnWidth(ObjectListModel::kStateColumn, widest);

    int width = 0;
    for (int column = 0; column < m_proxy->columnCount(); ++column)
        width += m_table->columnWidth(column);
    width += m_table->verticalScrollBar()->sizeHint().width() + 2 * m_table->frameWidth();
    const QMargins margins = layout()->contentsMargins();
    width += margins.left() + margins.right();
    const QScreen *shown = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    const int room = shown != nullptr ? shown->availableGeometry().width() * 9 / 10 : 1000;
    resize(std::clamp(width, kNarrowest, std::max(kNarrowest, room)), height());
}

void ObjectListDialog::PlaceBeside(const QWidget &window, const QRect &keepClear)
{
    const QScreen *shown
        = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
    if (shown == nullptr)
        return;
    // The window system's border, where it has one; before the dialog was first shown, the main
    // window's border is the best guess of its own.
    const auto borderOf = [](const QWidget &widget) {
        const QRect frame = widget.frameGeometry();
        const QRect inside = widget.geometry();
        return QMargins(inside.left() - frame.left(), inside.top() - frame.top(),
            frame.right() - inside.right(), frame.bottom() - inside.bottom());
    };
    QMargins border = borderOf(*this);
    if (border.isNull())
        border = borderOf(window);
    const QSize borders(border.left() + border.right(), border.top() + border.bottom());
    // Narrower, it scrolls; lower, it still shows the box and a few rows.
    const QSize smallest(kNarrowest,
        minimumSizeHint().height() + 4 * m_table->verticalHeader()->defaultSectionSize());
    const QRect placed = ui::PlaceBeside(window.frameGeometry(), keepClear, size() + borders,
        smallest + borders, shown->availableGeometry());
    // Where its inside goes: a window system that frames a window only once it is shown puts what
    // it is given as the inside, not as the frame.
    setGeometry(placed.marginsRemoved(border));
}

bool ObjectListDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        pickCurrent();
        // Consumed even when there was nothing to pick, so the key does not go on to the dialog's
        // own Enter handling.
        return true;
    }
    if (watched == m_filter && key->key() == Qt::Key_Down && m_proxy->rowCount() > 0) {
        m_table->setFocus();
        // A row already current is kept, so going back to the table does not lose the place.
        if (!m_table->currentIndex().isValid())
            m_table->selectRow(0);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void ObjectListDialog::pickCurrent()
{
    QModelIndex current = m_table->currentIndex();
    if (!current.isValid() && m_proxy->rowCount() > 0)
        current = m_proxy->index(0, 0);
    if (!current.isValid())
        return;
    const int row = m_proxy->mapToSource(current).row();
    if (const provision::ListRow *listed = m_model.RowAt(row);
        listed != nullptr && listed->done()) {
        const QString question = ToQString(kPickDoneRowQuestion)
                                     .arg(QString::fromStdU16String(listed->objectNumber()),
                                         QString::number(listed->line));
        if (!m_ask || !m_ask(question))
            return;
    }
    m_pick(row);
}

} // namespace ui
