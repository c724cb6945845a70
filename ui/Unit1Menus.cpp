// The window's context menus and what their items do: settings carried from the current to the
// new fields, settings files, the record of units written and the log saved for support.
#include "Guard.h"
#include "Texts.h"
#include "Unit1.h"
#include "Widgets.h"
#include "provision/Messages.h"

#include <QDateTime>
#include <QDir>
#include <QMenu>
#include <QSysInfo>

#include <stdexcept>

namespace {

using ui::ToQString;

QAction *makeAction(QObject *parent, const char *name, std::u16string_view text, bool checkable)
{
    auto *action = new QAction(ToQString(text), parent);
    action->setObjectName(QLatin1String(name));
    action->setCheckable(checkable);
    return action;
}

QString shownPath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

QStringList TForm1::SupportLogHeader()
{
    return {ToQString(ui::kProductName) + QStringLiteral(" " VELRIS_VERSION),
        ToQString(ui::kSystemLine)
            .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion(),
                QSysInfo::currentCpuArchitecture(), QString::fromLatin1(qVersion())),
        QString()};
}

void TForm1::createMenus()
{
    using ui::Guarded;
    actTransfer = makeAction(this, "actTransfer", ui::kTransferAction, false);
    // Nothing to carry over until the unit has reported in this run.
    actTransfer->setEnabled(false);
    actSaveSettings = makeAction(this, "actSaveSettings", ui::kSaveSettingsAction, false);
    actLoadSettings = makeAction(this, "actLoadSettings", ui::kLoadSettingsAction, false);
    actStepObjectNumber
        = makeAction(this, "actStepObjectNumber", ui::kStepObjectNumberAction, true);
    actRecord = makeAction(this, "actRecord", ui::kRecordAction, true);
    actSaveLog = makeAction(this, "actSaveLog", ui::kSaveLogAction, false);

    connect(actTransfer, &QAction::triggered, this,
        [this] { Guarded([this] { actTransferExecute(actTransfer); }); });
    connect(actSaveSettings, &QAction::triggered, this,
        [this] { Guarded([this] { actSaveSettingsExecute(actSaveSettings); }); });
    connect(actLoadSettings, &QAction::triggered, this,
        [this] { Guarded([this] { actLoadSettingsExecute(actLoadSettings); }); });
    connect(actRecord, &QAction::triggered, this,
        [this] { Guarded([this] { actRecordExecute(actRecord); }); });
    connect(actSaveLog, &QAction::triggered, this,
        [this] { Guarded([this] { actSaveLogExecute(actSaveLog); }); });

    const QList<QAction *> currentItems {actTransfer};
    const QList<QAction *> newItems {actSaveSettings, actLoadSettings, actStepObjectNumber};
    for (QWidget *widget : std::initializer_list<QWidget *> {
             GroupBox1, Edit10, Edit1, Edit2, Edit3, Edit4, GroupBox2, memoLog}) {
        const QList<QAction *> items = widget == memoLog ? QList<QAction *> {actRecord, actSaveLog}
            : widget == GroupBox2                        ? newItems
                                                         : currentItems;
        widget->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(widget, &QWidget::customContextMenuRequested, this,
            [this, widget, items](QPoint pos) { Guarded([&] { showMenu(widget, pos, items); }); });
    }
    for (TNumberField *field : {Edit9, Edit5, Edit6, Edit7, Edit8}) {
        field->SetMenuExtras([newItems](QMenu *menu) {
            menu->addSeparator();
            menu->addActions(newItems);
        });
    }
    for (QWidget *widget : std::initializer_list<QWidget *> {
             Edit10, Edit1, Edit2, Edit3, Edit4, Edit9, Edit5, Edit6, Edit7, Edit8, memoLog})
        widget->installEventFilter(new ui::MenuKeys(widget));
}

void TForm1::showMenu(QWidget *widget, const QPoint &pos, const QList<QAction *> &items)
{
    QMenu *menu = nullptr;
    if (auto *field = qobject_cast<QLineEdit *>(widget))
        menu = field->createStandardContextMenu();
    else if (auto *text = qobject_cast<QPlainTextEdit *>(widget))
        menu = text->createStandardContextMenu(pos);
    else
        menu = new QMenu(widget);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (!menu->isEmpty())
        menu->addSeparator();
    menu->addActions(items);
    menu->popup(widget->mapToGlobal(pos));
}

void TForm1::setFileDialogs(ui::FileDialogFn ask)
{
    m_fileDialogs = std::move(ask);
}

void TForm1::actTransferExecute(QObject *)
{
    const std::pair<QLineEdit *, TNumberField *> pairs[]
        = {{Edit10, Edit9}, {Edit1, Edit5}, {Edit2, Edit6}, {Edit3, Edit7}, {Edit4, Edit8}};
    for (const auto &[from, to] : pairs)
        to->setText(TNumberField::KeepPhoneChars(from->text()).left(to->maxLength()));
}

void TForm1::actSaveSettingsExecute(QObject *)
{
    const QString path = m_fileDialogs(ui::FileChoice::SaveSettings);
    if (path.isEmpty())
        return;
    ui::SaveSettingsFile(path, ReadNewSettings());
    AppendLog(ToQString(ui::kSettingsSavedLine) + shownPath(path));
}

void TForm1::actLoadSettingsExecute(QObject *)
{
    const QString path = m_fileDialogs(ui::FileChoice::LoadSettings);
    if (path.isEmpty())
        return;
    const protocol::TDeviceSettings settings = ui::LoadSettingsFile(path);
    const std::pair<TNumberField *, protocol::SettingsField> fields[]
        = {{Edit9, protocol::SettingsField::ObjectNumber},
            {Edit5, protocol::SettingsField::Number1}, {Edit6, protocol::SettingsField::Number2},
            {Edit7, protocol::SettingsField::Number3}, {Edit8, protocol::SettingsField::Number4}};
    for (const auto &[field, which] : fields)
        field->setText(QString::fromStdU16String(protocol::FieldText(settings, which)));
    AppendLog(ToQString(ui::kSettingsLoadedLine) + shownPath(path));
}

void TForm1::actRecordExecute(QObject *)
{
    if (!actRecord->isChecked()) {
        m_record.Stop();
        m_recordFailing = false;
        AppendLog(ToQString(ui::kRecordStoppedLine));
        return;
    }
    // Checked only once the record runs.
    actRecord->setChecked(false);
    const QString path = m_fileDialogs(ui::FileChoice::Record);
    if (path.isEmpty())
        return;
    m_record.Start(path);
    m_recordFailing = false;
    actRecord->setChecked(true);
    AppendLog(ToQString(ui::kRecordStartedLine) + shownPath(path));
}

void TForm1::actSaveLogExecute(QObject *)
{
    const QString path = m_fileDialogs(ui::FileChoice::SaveLog);
    if (path.isEmpty())
        return;
    m_supportLog.Save(path, SupportLogHeader());
    AppendLog(ToQString(ui::kLogSavedLine) + shownPath(path));
}

QString TForm1::portName() const
{
    const int number = afCom.ComNumber();
    return provision::PortTitle(number, afCom.naming().DevicePath(number).value_or(std::string()));
}

void TForm1::addRecordRow(const protocol::TDeviceSettings &values, const QString &result)
{
    if (!m_record.Active())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    const auto error = m_record.Add({now.toString(QStringLiteral("yyyy-MM-dd")),
        now.toString(QStringLiteral("HH:mm:ss")), portName(), values, result});
    if (!error) {
        m_recordFailing = false;
        return;
    }
    const QString line = ToQString(ui::kRecordFailedLine) + *error;
    AppendLog(line);
    if (m_recordFailing)
        return;
    m_recordFailing = true;
    ui::ReportError(std::make_exception_ptr(std::runtime_error(line.toStdString())));
}

void TForm1::SettingsWritten(const protocol::TDeviceSettings &written)
{
    addRecordRow(written, ToQString(ui::kRecordWritten));
}

void TForm1::ReadBackCompared(const protocol::TDeviceSettings &reported,
    const std::vector<protocol::SettingsField> &differing)
{
    AppendLog(provision::ReadBackLine(differing));
    const QString result = differing.empty()
        ? ToQString(ui::kRecordEqual)
        : ToQString(ui::kRecordDiffers) + provision::DifferingNames(differing);
    addRecordRow(reported, result);
    if (differing.empty() && actStepObjectNumber->isChecked())
        stepObjectNumber();
}

void TForm1::stepObjectNumber()
{
    QString why;
    if (const auto next = TNumberField::NextNumber(Edit9->text(), Edit9->maxLength(), &why))
        Edit9->setText(*next);
    else
        AppendLog(ToQString(ui::kNotSteppedLine) + why);
}
