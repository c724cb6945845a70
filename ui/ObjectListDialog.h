#pragma once

#include "provision/UnitWork.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QDialog>
#include <QRect>

#include <functional>

class QLabel;
class QLineEdit;
class QSortFilterProxyModel;
class QTableView;

namespace ui {

// A state's colour as it is seen on base: wanted itself where it stands out from base enough to
// read (a contrast of 4.5 to 1), or else wanted taken toward black on a light base, toward white
// on a dark one, until it does. So the colours stay readable in high-contrast themes too.
QColor ReadableOn(const QColor &wanted, const QColor &base);

// Where the list dialog goes, and how big, on a screen whose free room is screen: beside window,
// on the right or else on the left where it fits whole, or else on the roomier side, narrower
// down to smallest; where neither side has that room, over the log: below keepClear (the buttons
// and the settings' fields), as high as the screen lets it be down to smallest. A window too low
// for that has it above itself, or else as low on the screen as it goes. All are frames: size,
// smallest and the result include the window system's border.
QRect PlaceBeside(
    const QRect &window, const QRect &keepClear, QSize size, QSize smallest, const QRect &screen);

// The rows of the list of objects as a table: the mark of the row in the new settings (also in
// bold), the row's line, its state (in colour as well as words), its five values and then the
// centre's other columns, as the file has them.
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

    // "Проверено 3 из 5, не совпадают 1, осталось 1"
    QString CountLine() const;
    // Why the new settings hold no row of the list; empty while they hold one.
    QString WhyLine() const { return m_work.NoRowWhy(); }
    // The list's row, while one is loaded and has it.
    const provision::ListRow *RowAt(int row) const;

    // The mark of the row in the new settings.
    static constexpr int kNextColumn = 0;
    // The row's state comes before its values, so that it stays in view however wide they are.
    static constexpr int kStateColumn = 2;
    // The column of the object numbers, which the filter looks in.
    static constexpr int kObjectColumn = 3;
    // The first of the centre's other columns.
    static constexpr int kOtherColumns = kObjectColumn + 5;

private:
    // As the state's cell shows it: its word, and the bench that did it when another one did.
    QString stateText(int row) const;
    // The same as a screen reader hears it in each cell of the row.
    QString spokenState(int row, bool next) const;

    const provision::UnitWork &m_work;
    // Asked for at every cell a view draws.
    QStringList m_columns;
    int m_rows = 0;
};

// "Список объектов…": the list's rows, a box that finds an object number as it is typed, and the
// count of rows done under them. Enter or a double click puts a row into the new settings; a row
// already verified only once the operator says yes to ask. It stays open beside the window, and
// works by keyboard alone: Down goes from the box to the table, Enter picks, Escape closes.
class ObjectListDialog : public QDialog
{
    Q_OBJECT

public:
    // ask is given the question's text.
    ObjectListDialog(ObjectListModel &model, std::function<void(int row)> pick,
        std::function<bool(const QString &question)> ask, QWidget *parent);

    QLineEdit *filterBox() const { return m_filter; }
    QTableView *table() const { return m_table; }
    QLabel *countLine() const { return m_count; }
    // Why the new settings hold no row, shown under the count while they hold none.
    QLabel *whyLine() const { return m_why; }

    // Moves the dialog beside window, or over its log clear of keepClear (in global coordinates),
    // on window's screen, made narrower or lower where it must be.
    void PlaceBeside(const QWidget &window, const QRect &keepClear);

    // The narrowest the dialog is made.
    static constexpr int kNarrowest = 420;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void pickCurrent();
    // The columns sized to what they hold, the state's to its widest word; the dialog as wide as
    // they are, within the screen.
    void fitColumns();

    ObjectListModel &m_model;
    QLineEdit *m_filter;
    QTableView *m_table;
    QLabel *m_count;
    QLabel *m_why;
    QSortFilterProxyModel *m_proxy;
    std::function<void(int row)> m_pick;
    std::function<bool(const QString &question)> m_ask;
};

} // namespace ui
