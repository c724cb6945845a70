#pragma once

#include "provision/SharedStore.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace ui {

// "Общая база списков…": the shared database's address, as velris-cli's --db takes it, its
// password and who works; "Проверить подключение" connects and says here whether it did (or
// why not), listing the lists in the database. "Загрузить список в базу…" loads a list file into
// it under the file's name, read and refused as velris-cli list-load reads and refuses it. With
// work given, a list chosen there is worked through the store. Nothing of it is kept between
// runs; the password stays in its field and in the store it opens, never in the log.
class SharedStoreDialog : public QDialog
{
    Q_OBJECT

public:
    // The bench's port now ("COM3"), for the name of the bench that works the list.
    using PortFn = std::function<QString()>;
    // Works the list name from store; throws std::runtime_error with the whole message.
    using WorkFn
        = std::function<void(std::shared_ptr<provision::SharedStore> store, const QString &name)>;
    // The list file the operator chooses; empty when they cancelled.
    using FileFn = std::function<QString()>;

    SharedStoreDialog(PortFn port, WorkFn work, FileFn file, QWidget *parent);

    QLineEdit *addressField() const { return m_address; }
    QLineEdit *passwordField() const { return m_password; }
    QLineEdit *operatorField() const { return m_operator; }
    QPushButton *checkButton() const { return m_check; }
    // Nullptr when no work was given.
    QPushButton *workButton() const { return m_work; }
    QPushButton *loadButton() const { return m_load; }
    // What the last check said: connected, with the lists, or why not.
    QLabel *statusLine() const { return m_status; }
    QListWidget *listsView() const { return m_lists; }

    // "Проверить подключение".
    void Check();
    // "Работать по этому списку": the list chosen, through a store of its own for this bench.
    void WorkChosen();
    // "Загрузить список в базу…": the file chosen, loaded, and the lists shown with it chosen;
    // what the reader warned of follows the line that says so.
    void LoadFile();

private:
    // The store for the fields as they are now; throws StoreError.
    std::unique_ptr<provision::SharedStore> openStore() const;
    void showFailure(const QString &why);
    // The lists of store, the one named chosen (else the first).
    std::size_t showLists(provision::SharedStore &store, const QString &chosen = {});
    void updateWork();

    PortFn m_portFn;
    WorkFn m_workFn;
    FileFn m_fileFn;
    QLineEdit *m_address;
    QLineEdit *m_password;
    QLineEdit *m_operator;
    QPushButton *m_check;
    QPushButton *m_work = nullptr;
    QPushButton *m_load;
    QLabel *m_status;
    QListWidget *m_lists;
};

} // namespace ui
