/*
 * Shows the loaded list as a filterable table and hands the picked row's number to a callback. The
 * model copies no rows: it reads them from the UnitWork at every request and keeps only the row
 * count it last announced, so Refresh has to follow each change of the list. The dialog puts a
 * filtering proxy between model and table, which is why a picked row is mapped back before it is
 * reported.
 */
#include "ObjectListDialog.h"

#include "Texts.h"
#include "provision/Messages.h"

#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

namespace ui {

// Keeps a reference to work, which must outlive the model.
ObjectListModel::ObjectListModel(const provision::UnitWork &work, QObject *parent)
    : QAbstractTableModel(parent)
    , m_work(work)
    , m_columns(provision::ListColumns())
{
    Refresh();
}

void ObjectListModel::Refresh()
{
    const int rows = m_work.List() != nullptr ? m_work.List()->size() : 0;
    // A reset makes views drop their selection and current row, so it is kept for a changed count;
    // with the same count the cells are only announced as changed.
    if (rows != m_rows) {
        beginResetModel();
        m_rows = rows;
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

QVariant ObjectListModel::data(const QModelIndex &index, int role) const
{
    const provision::ObjectList *list = m_work.List();
    // Until Refresh runs, a view may still ask for rows of a list that has since been closed or
    // become shorter.
    if (list == nullptr || !index.isValid() || index.row() >= list->size())
        return {};
    const provision::ListRow &row = list->rows()[std::size_t(index.row())];
    if (role == Qt::FontRole && m_work.CurrentRow() == index.row()) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    if (role != Qt::DisplayRole)
        return {};
    const int column = index.column();
    if (column == 0)
        return row.line;
    // Column 0 is the line, so column 1 shows field 0; with five fields, columns 1 to 5 are values
    // and column 6 falls through to the state.
    if (column <= int(protocol::kSettingsFields.size()))
        return QString::fromStdU16String(
            protocol::FieldText(row.values, protocol::kSettingsFields[std::size_t(column - 1)]));
    return provision::RowStateText(int(row.state));
}

QVariant ObjectListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    return m_columns.value(section);
}

ObjectListDialog::ObjectListDialog(
    ObjectListModel &model, std::function<void(int row)> pick, QWidget *parent)
    : QDialog(parent)
    , m_filter(new QLineEdit(this))
    , m_table(new QTableView(this))
    , m_proxy(new QSortFilterProxyModel(this))
    , m_pick(std::move(pick))
{
    setObjectName(QStringLiteral("ObjectListDialog"));
    setWindowTitle(ToQString(kShowListAction).chopped(1));
    setModal(false);
    auto *label = new QLabel(ToQString(kListFilterLabel), this);
    label->setBuddy(m_filter);
    m_filter->setObjectName(QStringLiteral("filter"));
    m_filter->setClearButtonEnabled(true);
    m_proxy->setSourceModel(&model);
    // The proxy would otherwise look in column 0, the line. A fixed string matches anywhere in the
    // number, so "12" also finds "5123".
    m_proxy->setFilterKeyColumn(ObjectListModel::kObjectColumn);
    m_table->setObjectName(QStringLiteral("rows"));
    m_table->setModel(m_proxy);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    // Tab then leaves the table instead of stepping through its cells.
    m_table->setTabKeyNavigation(false);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_filter);
    layout->addWidget(m_table);
    resize(620, 420);

    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_proxy->setFilterFixedString(text);
        // Selecting a row also makes it current, so Enter in the box picks the first match at
        // once.
        if (m_proxy->rowCount() > 0)
            m_table->selectRow(0);
    });
    connect(m_table, &QTableView::doubleClicked, this, [this] { pickCurrent(); });
    m_filter->installEventFilter(this);
    m_table->installEventFilter(this);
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
    // With no current row, as after a model reset, the first visible row is taken; with no visible
    // rows nothing is picked.
    if (!current.isValid() && m_proxy->rowCount() > 0)
        current = m_proxy->index(0, 0);
    if (!current.isValid())
        return;
    // Proxy rows count only what the filter lets through: if list rows 4 and 9 remain, the second
    // is proxy row 1 but is reported as 9.
    m_pick(m_proxy->mapToSource(current).row());
}

} // namespace ui
