#pragma once

#include "provision/UnitWork.h"

#include <QAbstractTableModel>
#include <QDialog>

#include <functional>

class QLineEdit;
class QSortFilterProxyModel;
class QTableView;

namespace ui {

// The rows of the list of objects as a table: the row's line, its five values and its state; the
// row in the new settings in bold.
class ObjectListModel : public QAbstractTableModel
{
public:
    explicit ObjectListModel(const provision::UnitWork &work, QObject *parent = nullptr);

    // The list was loaded, closed, or a row of it changed.
    void Refresh();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The column of the object numbers, which the filter looks in.
    static constexpr int kObjectColumn = 1;

private:
    const provision::UnitWork &m_work;
    // Asked for at every cell a view draws.
    const QStringList m_columns;
    int m_rows = 0;
};

// "Список объектов…": the list's rows and a box that finds an object number as it is typed. Enter
// or a double click puts a row into the new settings. It stays open beside the window, and works
// by keyboard alone: Down goes from the box to the table, Enter picks, Escape closes.
class ObjectListDialog : public QDialog
{
    Q_OBJECT

public:
    ObjectListDialog(ObjectListModel &model, std::function<void(int row)> pick, QWidget *parent);

    QLineEdit *filterBox() const { return m_filter; }
    QTableView *table() const { return m_table; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void pickCurrent();

    QLineEdit *m_filter;
    QTableView *m_table;
    QSortFilterProxyModel *m_proxy;
    std::function<void(int row)> m_pick;
};

} // namespace ui
