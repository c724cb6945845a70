/*
 * Connects to the shared database with the address, password and operator typed into the dialog,
 * shows the lists stored there, loads list files into it and hands a chosen list over to be
 * worked. Check, LoadFile and WorkChosen each open a store of their own through openStore, so the
 * fields as they stand at that moment decide where they connect. A store opened by Check or
 * LoadFile is gone when the call ends, while the one WorkChosen opens passes to the work callback.
 * What happened goes to the status line, and updateWork then matches the work button to the
 * current list item.
 */
#include "SharedStoreDialog.h"

#include "Guard.h"
#include "Texts.h"
#include "provision/Messages.h"
#include "provision/ObjectList.h"
#include "provision/WhoWorks.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <optional>

namespace ui {

using provision::SharedStore;
using provision::StoreError;

namespace {

// The list's name, kept beside its line.
constexpr int kNameRole = Qt::UserRole;

} // namespace

SharedStoreDialog::SharedStoreDialog(PortFn port, WorkFn work, FileFn file, QWidget *parent)
    : QDialog(parent)
    , m_portFn(std::move(port))
    , m_workFn(std::move(work))
    , m_fileFn(std::move(file))
    , m_address(new QLineEdit(this))
    , m_password(new QLineEdit(this))
    , m_operator(new QLineEdit(this))
    , m_check(new QPushButton(ToQString(kCheckStoreButton), this))
    , m_load(new QPushButton(ToQString(kLoadStoredListButton), this))
    , m_status(new QLabel(this))
    , m_lists(new QListWidget(this))
{
    setObjectName(QStringLiteral("SharedStoreDialog"));
    // The title is the action's text without its last character, the "…".
    setWindowTitle(ToQString(kSharedStoreAction).chopped(1));
    setModal(false);
    m_address->setObjectName(QStringLiteral("address"));
    m_address->setPlaceholderText(ToQString(kStoreAddressHint));
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(ToQString(kStorePasswordHint));
    m_operator->setObjectName(QStringLiteral("operator"));
    m_operator->setText(provision::SystemUserName());
    m_check->setObjectName(QStringLiteral("check"));
    m_load->setObjectName(QStringLiteral("load"));
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_lists->setObjectName(QStringLiteral("lists"));
    m_lists->setSelectionMode(QAbstractItemView::SingleSelection);

    auto *fields = new QFormLayout;
    fields->addRow(ToQString(kStoreAddressLabel), m_address);
    fields->addRow(ToQString(kStorePasswordLabel), m_password);
    fields->addRow(ToQString(kStoreOperatorLabel), m_operator);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_check);
    // Without a work callback m_work stays null, so code that uses the button tests it first.
    if (m_workFn) {
        m_work = new QPushButton(ToQString(kWorkStoredListButton), this);
        m_work->setObjectName(QStringLiteral("work"));
        buttons->addWidget(m_work);
    }
    buttons->addWidget(m_load);
    buttons->addStretch();
    auto *listsLabel = new QLabel(ToQString(kStoredListsLabel), this);
    listsLabel->setBuddy(m_lists);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    layout->addWidget(m_status);
    layout->addWidget(listsLabel);
    layout->addWidget(m_lists);
    resize(560, 360);

    connect(m_check, &QPushButton::clicked, this, [this] { Guarded([this] { Check(); }); });
    connect(m_address, &QLineEdit::returnPressed, this, [this] { Guarded([this] { Check(); }); });
    connect(m_password, &QLineEdit::returnPressed, this, [this] { Guarded([this] { Check(); }); });
    connect(m_load, &QPushButton::clicked, this, [this] { Guarded([this] { LoadFile(); }); });
    if (m_work) {
        // WorkChosen lets what the callback throws pass through, so it arrives at Guarded here.
        connect(m_work, &QPushButton::clicked, this, [this] { Guarded([this] { WorkChosen(); }); });
        connect(m_lists, &QListWidget::itemDoubleClicked, this,
            [this] { Guarded([this] { WorkChosen(); }); });
        connect(m_lists, &QListWidget::currentRowChanged, this, [this] { updateWork(); });
    }
    updateWork();
}

// Returns a store only once it is open: when Open throws, the pointer destroys the store on the
// way out and the caller gets the StoreError.
std::unique_ptr<SharedStore> SharedStoreDialog::openStore() const
{
    const provision::StoreAddress address
        = provision::StoreAddress::Parse(m_address->text().trimmed());
    const QString pc = provision::ComputerName();
    const QString who = m_operator->text().trimmed();
    auto store = std::make_unique<SharedStore>(address,
        SharedStore::Identity {who.isEmpty() ? provision::SystemUserName() : who, pc,
            provision::BenchName(pc, m_portFn ? m_portFn() : QString())});
    // Connecting may take the connection's timeout; the pointer says the window is busy.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Restores the pointer when Open throws too; each override needs its own restore.
    const auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    store->Open(m_password->text());
    return store;
}

void SharedStoreDialog::Check()
{
    // Lists from an earlier check go first, so they never stand beside the result of this one.
    m_lists->clear();
    try {
        const std::unique_ptr<SharedStore> store = openStore();
        const std::size_t lists = showLists(*store);
        m_status->setText(provision::StoreConnectedLine(store->address().ToString(), int(lists)));
    } catch (const StoreError &e) {
        showFailure(QString::fromUtf8(e.what()));
    }
    updateWork();
}

std::size_t SharedStoreDialog::showLists(SharedStore &store, const QString &chosen)
{
    // Read before the view is cleared, so a failed query leaves the shown lists as they were.
    const std::vector<SharedStore::ListInfo> lists = store.Lists();
    m_lists->clear();
    for (const SharedStore::ListInfo &info : lists) {
        auto *item = new QListWidgetItem(
            provision::StoredListLine(info.name, info.rows,
                info.loadedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                info.loadedBy, info.loadedOn),
            m_lists);
        // The visible line also holds the row count, time and who loaded it, so WorkChosen takes
        // the name from here instead of from the text.
        item->setData(kNameRole, info.name);
        if (info.name == chosen)
            m_lists->setCurrentItem(item);
    }
    // With no name given, or one that matches no list, the first row becomes current. For lists A
    // and B, chosen "B" keeps row 1 and an empty chosen gives row 0.
    if (!lists.empty() && !m_lists->currentItem())
        m_lists->setCurrentRow(0);
    return lists.size();
}

void SharedStoreDialog::LoadFile()
{
    const QString path = m_fileFn ? m_fileFn() : QString();
    if (path.isEmpty())
        return;
    // The file first: a list refused never reaches the database.
    std::optional<provision::ObjectList> list;
    try {
        list = provision::ObjectList::Load(path);
    } catch (const std::runtime_error &e) {
        m_status->setText(QString::fromUtf8(e.what()));
        return;
    }
    // Only the last suffix is cut: "north.v2.csv" becomes "north.v2", while ".csv" leaves nothing
    // and is refused below.
    const QString name = QFileInfo(path).completeBaseName().trimmed();
    if (name.isEmpty()) {
        m_status->setText(ToQString(kListFileUnnamed).arg(QFileInfo(path).fileName()));
        return;
    }
    try {
        const std::unique_ptr<SharedStore> store = openStore();
        const int rows = store->LoadList(name, *list);
        showLists(*store, name);
        const QStringList said = QStringList {provision::StoreListLoadedLine(
                                     name, store->address().ToString(), rows, 0)}
            + list->DuplicateLines() + list->Warnings();
        m_status->setText(said.join(u'\n'));
    } catch (const StoreError &e) {
        // Unlike a failed Check, this keeps the lists already shown.
        m_status->setText(QString::fromUtf8(e.what()));
    }
    updateWork();
}

void SharedStoreDialog::WorkChosen()
{
    const QListWidgetItem *item = m_lists->currentItem();
    if (!item || !m_workFn)
        return;
    // Shared because the callback takes shared ownership and may keep the store after this dialog
    // hides.
    std::shared_ptr<SharedStore> store;
    try {
        store = openStore();
    } catch (const StoreError &e) {
        showFailure(QString::fromUtf8(e.what()));
        updateWork();
        return;
    }
    // Outside the try on purpose of order: if the callback throws, hide is not reached and the
    // dialog stays open with its list still chosen.
    m_workFn(std::move(store), item->data(kNameRole).toString());
    // The work goes on in the window, its rows in "Список объектов…".
    hide();
}

void SharedStoreDialog::showFailure(const QString &why)
{
    // An emptied view leaves no list to work; both callers run updateWork afterwards to disable
    // the button.
    m_lists->clear();
    m_status->setText(why);
}

void SharedStoreDialog::updateWork()
{
    if (m_work)
        m_work->setEnabled(m_lists->currentItem() != nullptr);
}

} // namespace ui
