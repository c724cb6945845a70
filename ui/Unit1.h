#pragma once

#include "CSpinEdit.h"
#include "FileDialogs.h"
#include "MessageBoxes.h"
#include "NumberField.h"
#include "ObjectListDialog.h"
#include "provision/Bench.h"

#include <QAction>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <array>
#include <optional>
#include <vector>

// The program's one window. Its handlers only forward: to the bench of its one port (the port,
// the exchange, link control and the unit's work), or (help) to the message box; it shows what the
// bench tells it. Its construction lives in Unit1Form.cpp, its handlers and what it shows in
// Unit1.cpp, its context menus in Unit1Menus.cpp.
class TForm1 : public QWidget
{
    Q_OBJECT

    // First of all: afCom and the timers are its.
    provision::Bench m_bench;

public:
    // naming says which device each COM number stands for; font replaces the window font
    // (tests use it to try other fonts).
    explicit TForm1(seriallink::PortNaming naming = seriallink::PortNaming(),
        std::optional<QFont> font = std::nullopt, QWidget *parent = nullptr);
    ~TForm1() override;

    // Controls, named as in the layout.
    QLabel *Label15;
    TCSpinEdit *cspePortNum;
    QPushButton *btnOpenPort;
    QPushButton *btnHelp;
    QPushButton *btnDetectDevice;
    QPushButton *Button2;
    QGroupBox *GroupBox1;
    QLabel *Label14;
    QLineEdit *Edit10;
    QLabel *Label1;
    QLineEdit *Edit1;
    QLabel *Label2;
    QLineEdit *Edit2;
    QLabel *Label3;
    QLineEdit *Edit3;
    QLabel *Label4;
    QLineEdit *Edit4;
    QGroupBox *GroupBox2;
    QLabel *Label13;
    TNumberField *Edit9;
    QLabel *Label5;
    TNumberField *Edit5;
    QLabel *Label8;
    TNumberField *Edit6;
    QLabel *Label6;
    TNumberField *Edit7;
    QLabel *Label7;
    TNumberField *Edit8;
    QLabel *Label9;
    QLabel *Label10;
    QLabel *Label11;
    QLabel *Label12;
    QPlainTextEdit *memoLog;

    // The context menus' items.
    QAction *actTransfer; // current settings: "Перенести в новые настройки"
    QAction *actSaveSettings; // new settings: "Сохранить новые настройки в файл…"
    QAction *actLoadSettings; // new settings: "Загрузить новые настройки из файла…"
    QAction *actStepObjectNumber; // new settings: "Следующий номер объекта после проверки"
    QAction *actLoadList; // new settings: "Загрузить список объектов…"
    QAction *actShowList; // new settings, once a list is loaded: "Список объектов…"
    QAction *actCloseList; // new settings, once a list is loaded: "Закрыть список объектов"
    // New settings, where the shared database is built in: "Общая база списков…".
    QAction *actSharedStore = nullptr;
    QAction *actRecord; // log: "Вести протокол записи…"
    QAction *actSaveLog; // log: "Сохранить журнал…"
    // Log, from the record that is on: "Отчёт для пульта…", "Листы объектов…".
    QAction *actProtocolReport;
    QAction *actSiteSheets;

    seriallink::TAfComPort &afCom;
    // Serial devices coming and going while the program runs.
    seriallink::PortWatcher portWatcher;
    QTimer &tmrDetectDevice;
    // Bounds how long a report may take to arrive whole after its signature.
    QTimer &tmrReportStall;

    // How many lines the log keeps; older ones leave from the top.
    static constexpr int kLogLineLimit = 10000;

    protocol::DeviceExchange &exchange() { return m_bench.exchange(); }
    provision::Bench &bench() { return m_bench; }

    // Every message box of the window goes through here.
    void setMessageBoxes(ui::MessageBoxFn show);
    // Every file the operator chooses is asked for through here.
    void setFileDialogs(ui::FileDialogFn ask);
    // Every yes-or-no question of the window is asked through here.
    void setQuestionBoxes(ui::QuestionFn ask);
    // A report's file is asked for through here, and opened for the operator through opener.
    void setReportDialogs(ui::ReportDialogFn ask, ui::OpenFileFn opener);

    // What "Сохранить журнал…" writes.
    const provision::SupportLog &supportLog() const { return m_bench.supportLog(); }

    // The factor positions and sizes were multiplied by (1 at the base font).
    double layoutScale() const { return m_scale; }

    // Event handlers.
    void btnOpenPortClick(QObject *Sender);
    void btnDetectDeviceClick(QObject *Sender);
    void Button2Click(QObject *Sender);
    void btnHelpClick(QObject *Sender);
    void afComPortOpen(seriallink::TAfComPort *Sender);
    void afComPortClose(seriallink::TAfComPort *Sender);
    void afComDeviceLost(seriallink::TAfComPort *Sender, const seriallink::PortError &Error);
    void afComDataRecived(seriallink::TAfComPort *Sender, int Count);
    void tmrDetectDeviceTimer(QObject *Sender);
    void tmrReportStallTimer(QObject *Sender);
    void actTransferExecute(QObject *Sender);
    void actSaveSettingsExecute(QObject *Sender);
    void actLoadSettingsExecute(QObject *Sender);
    void actRecordExecute(QObject *Sender);
    void actSaveLogExecute(QObject *Sender);
    void actLoadListExecute(QObject *Sender);
    void actShowListExecute(QObject *Sender);
    void actCloseListExecute(QObject *Sender);
    void actSharedStoreExecute(QObject *Sender);
    void actProtocolReportExecute(QObject *Sender);
    void actSiteSheetsExecute(QObject *Sender);

    // "Список объектов…", once it was opened.
    ui::ObjectListDialog *objectListDialog() const { return m_listDialog; }

    // Adds text as the new last line of the log; an empty text adds an empty line.
    void AppendLog(const QString &line);
    // A modal box with an OK button, as every box of the window is shown.
    void ShowMessageBox(const QString &text, const QString &caption, ui::MessageIcon icon);

    // The texts of the new-settings fields, and new ones put into them.
    protocol::TDeviceSettings ReadNewSettings() const;
    void SetNewSettings(const protocol::TDeviceSettings &settings);
    // The port box, the open button's caption and the two device buttons as in that state.
    void ShowPortState(seriallink::PortState state);
    // Whether the bench may leave its unit now: a written row's check awaited is asked about
    // first, naming the row and what follows (action); false when the operator said no.
    bool MayLeaveUnit(const QString &action);

protected:
    // The window closing ends the record and a shared list as their menu items do: their tips go
    // into the log.
    void closeEvent(QCloseEvent *event) override;

private:
    // One control's place at the base font; for labels, room says how far their text may reach
    // before it meets a neighbour: across for one-line labels, down for wrapped ones.
    struct Placement
    {
        QWidget *widget;
        int left, top, width, height;
        int room = 0;
    };

    void createControls(const seriallink::PortNaming &naming);
    // What the bench tells, shown.
    void showBench();
    void showLogLine(const QString &line);
    void showCurrentSettings(const protocol::TDeviceSettings &settings);
    void markDifferingSettings(const std::vector<protocol::SettingsField> &fields);
    void listChanged();
    // "Записать настройки" is enabled while the port is open and, in list mode, while the new
    // settings hold a row.
    void enableWriteButton();
    // A yes-or-no question of the window, Нет the default; true for Да.
    bool ask(const QString &question);
    // The list file chosen, asked about when an object number is on two rows, worked, and a
    // record asked for when none is on.
    void loadList(const QString &path);
    void createMenus();
    // The reports: the record that is on, with the list loaded, into the file the operator chose.
    void makeReport(ui::FileChoice choice);
    void showMenu(QWidget *widget, const QPoint &pos, const QList<QAction *> &items);
    void setStartTexts();
    void wireHandlers();
    void orderTabs();
    bool fitsAt(double scale) const;
    // Edit10, Edit1..Edit4: the current settings in the order of protocol::SettingsField.
    std::array<QLineEdit *, 5> currentSettingsFields() const;
    // Edit9, Edit5..Edit8: the new settings in the same order.
    std::array<TNumberField *, 5> newSettingsFields() const;
    void scrollLogToEnd();
    void placeControls(double scale);

    ui::MessageBoxFn m_messageBoxes;
    ui::FileDialogFn m_fileDialogs;
    ui::QuestionFn m_questionBoxes;
    ui::ReportDialogFn m_reportDialogs;
    ui::OpenFileFn m_openFile;
    ui::ObjectListModel *m_listModel = nullptr;
    ui::ObjectListDialog *m_listDialog = nullptr;
    std::vector<Placement> m_layout;
    double m_scale = 1.0;
    bool m_logStarted = false;
    bool m_portOpen = false;
    // The open row whose unit was set aside last, for the box of a lost port.
    std::optional<int> m_setAside;
    // Lines logged now are scrolled to once the data event that logs them ends.
    bool m_logBatched = false;
};
