#pragma once

#include "ListRules.h"
#include "ObjectList.h"
#include "SharedStore.h"
#include "WhoWorks.h"
#include "WriteRecord.h"
#include "protocol/Frames.h"

#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace provision {

// What a unit's work needs of the front end it runs in.
class WorkView
{
public:
    virtual ~WorkView() = default;
    // Adds a line to the log.
    virtual void Log(const QString &line) = 0;
    // Adds a line the operator should not miss: a front end that hides progress shows it.
    virtual void Warn(const QString &line) { Log(line); }
    // The record could not be written, for the first time since it last could: the window shows
    // the error box. The line has gone to the log already.
    virtual void Alert(const QString &message) = 0;
    // The object number of the new settings, and a new one for the next unit.
    virtual QString ObjectNumber() = 0;
    virtual void SetObjectNumber(const QString &number) = 0;
    // New settings for the next unit: a row of the list of objects.
    virtual void ChooseNewSettings(const protocol::TDeviceSettings &settings) = 0;
    // The list of objects was loaded or closed, or a row of it changed.
    virtual void ListChanged() { }
    // The read-back of a unit written from this row has set the row's state; the next row has not
    // been shown yet.
    virtual void RowChecked(int /*index*/) { }
    // The new settings hold no row of the list: why (the line was said when it is the list's end).
    virtual void NoRowToWrite(const QString & /*why*/) { }
    // The unit of this open row left the bench unchecked; the line that says to set it aside was
    // said.
    virtual void UnitSetAside(int /*index*/) { }
};

// The object number a unit holds as it comes from the factory: no other site's.
inline constexpr std::u16string_view kFactoryObjectNumber = u"042";

// The number after text, as wide as text at least ("007" -> "008"), within limit characters;
// nothing, with the reason in why, for a text that is not all digits or has no successor.
std::optional<QString> NextObjectNumber(const QString &text, int limit, QString *why);

// What follows once settings have gone out to a unit, the same for every front end: a frame that
// left whole gets its row in the record; a read-back gets its line, its row, and, when it matched,
// the next unit's settings: the next row of the list of objects while one is loaded, or else, when
// stepping is on, the next object number.
//
// A row of the list is done once a read-back matched its five values, in this run or in the record
// that is on; the new settings start at the first row not done, and after a read-back that matched
// go on to the next one, when it is the read-back of a frame written from that row. What is
// written is what the new settings hold, edited or not.
//
// Several benches may work one list and one record: each bench's work then takes its own row,
// which no other takes while it is in its new settings, and gives it back when it stops.
//
// One number, one unit: from the moment a row's frame leaves, a unit may hold that row's number,
// until a check of it matches. Such a row is open (OpenRow): it is not given to another unit, in
// the window or a batch, on any port, until the operator accounts for the unit that may hold it.
// The bench whose unit holds it (its check awaited, or differed with no other unit since) writes
// it again unasked; another bench asks first (BeforeWrite), writes it unasked when told so, or
// passes it over (OpenRowPolicy). A unit that reports the row's five values is the unit that
// holds it: its report completes the row's check. A unit that leaves the bench with an open row
// (the port closes or is lost, another unit comes, the bench stops) is said, to be set aside. The
// record keeps the open rows (a "записано" row with no check after it, a mismatch), so a resume
// knows them. Where the rows are held and which are open is the RowSource's to keep.
class UnitWork
{
public:
    // recordFile is the file the record writes through; the system's when none is given.
    explicit UnitWork(
        WorkView &view, std::function<std::unique_ptr<AppendFile>()> recordFile = nullptr);
    ~UnitWork();
    UnitWork(const UnitWork &) = delete;
    UnitWork &operator=(const UnitWork &) = delete;

    // From now on works the list and the record of other, beside it.
    void Share(UnitWork &other);

    // The record of units written. Start throws std::runtime_error with the reason; both log.
    // Rows the record could not write yet are kept when it stops, and go into the next file.
    void StartRecord(const QString &path);
    void StopRecord();
    // Holds the record for this run alone; throws std::runtime_error with the reason when another
    // program works from it so (a second batch on one record would write its rows twice).
    void HoldRecord();
    bool Recording() const { return m_desk->record.Active(); }

    // Off at start; no step while a list is loaded.
    void SetStepObjectNumber(bool on) { m_stepObjectNumber = on; }
    bool StepsObjectNumber() const { return m_stepObjectNumber; }

    // The list of objects: loaded from path (throws std::runtime_error with the whole message),
    // its rows done by the record marked, its first row not done put into the new settings unless
    // the benches sharing it are to take their rows themselves (showFirst false). A list loaded
    // after another, of a file or of the shared database, starts from its own first row.
    void LoadList(const QString &path, bool showFirst = true);
    void LoadList(ObjectList list, bool showFirst = true);
    // A list of the shared database instead: its rows taken there by this bench, one at a time,
    // so that no other bench, here or on another PC, gets the same row; its record rows written
    // there too (and into the CSV record, when one is on). Throws StoreError with the whole
    // message.
    void LoadSharedList(
        std::shared_ptr<SharedStore> store, const QString &name, bool showFirst = true);
    // The store through which this bench takes rows of the shared list it shares with others.
    void UseStore(std::shared_ptr<SharedStore> store);
    bool SharedList() const { return !m_desk->sharedName.isEmpty(); }
    QString SharedListName() const { return m_desk->sharedName; }
    // The shared database did not answer when this bench last took a row.
    bool StoreAway() const { return m_storeAway; }
    // No row was left to take, but rows not verified are held by other benches: one of them may
    // stop, and its row come free.
    bool RowsHeldElsewhere() const { return m_heldElsewhere; }
    // While the new settings hold no row of a shared list, one come free (the database back,
    // another bench gave one back) is looked for every two seconds and fills them: the window's.
    void FillFromFreeRows(bool on) { m_fillsItself = on; }
    // This bench stops: its rows go back to the shared list, and record rows the database could
    // not take yet go into the CSV record when one is on; said either way. With sayTip, the tip
    // of the list's record is said too once this bench recorded there.
    void LeaveSharedList(bool sayTip = false);
    void CloseList();
    const ObjectList *List() const { return m_desk->list ? &*m_desk->list : nullptr; }
    // The row in the new settings, while a list is loaded.
    std::optional<int> CurrentRow() const { return m_desk->list ? m_current : std::nullopt; }
    // Puts a row of the list into the new settings.
    void ShowRow(int index);
    // The new settings move to the first row not done at or after index.
    void StartAt(int index);
    // This run works only the rows that start on the file's lines first to last (0: no bound);
    // the others are passed over, those before it not gone back to. Takes effect from the next
    // row the new settings take.
    void SetLines(int first, int last);
    // Rows before the run's first line that are not done.
    int NotDoneBefore() const;
    // The row in the new settings is passed over for the rest of this run, after a read-back that
    // differed; the next row not done takes its place.
    void SkipRow();
    int SkippedCount() const { return int(m_desk->skipped.size()); }
    // Rows of the list not verified yet: for a shared list, as the database counts them (other
    // benches verify rows too), as this run knows them when it cannot say.
    int RowsLeft() const;
    // The row in the new settings while it is still to be written: not done, not passed over.
    std::optional<int> RowToWrite() const;
    // This bench gives up its row: another may take it.
    void ReleaseRow();
    // What a bench does with an open row that is not its own unit's, for every bench of the list:
    // Ask, as at start, for the window and a terminal.
    void SetOpenRowPolicy(OpenRowPolicy policy) { m_desk->policy = policy; }
    // The rows a unit may hold.
    const std::map<int, OpenRow> &OpenRowsNow() const { return m_desk->rows.Open(); }
    // The open rows within this run's lines, for what a run says at its end, and the line that
    // names one passed over.
    std::vector<int> OpenRowsLeft() const;
    QString OpenRowPassed(int index) const;
    // The row this bench's unit may hold, and whether its check is still awaited (the frame left,
    // no report since).
    std::optional<int> UnitRow() const { return m_unitRow; }
    bool CheckAwaited() const { return m_unitRow && m_written; }
    // A frame of this bench left, and the report that follows is its check.
    bool AwaitingCheck() const { return m_written.has_value(); }

    // What is asked before the row in the new settings goes into the unit on the bench, in order:
    // the unit has not reported (report: its last, nothing since the port opened; reported:
    // whether one came since the last frame left), it holds another row already done, or the row
    // is open elsewhere (unless the policy says to take such rows; where it says to pass them
    // over, nobody is asked and the row is passed over). Nothing to ask outside a list.
    struct Question
    {
        enum class Kind { NotReported, DoneUnit, OpenRow };
        Kind kind;
        QString text;
        // The line said when the answer is no.
        QString no;
    };
    std::vector<Question> BeforeWrite(
        const std::optional<protocol::TDeviceSettings> &report, bool reported) const;
    // The operator said no to writing the open row in the new settings, or nobody is there to
    // ask: it is passed over for this run, said so, and the next row taken.
    void PassOverOpenRow();
    // Right before a frame leaves: whether the row in the new settings is still this bench's.
    bool ConfirmRow() const;

    // A unit reported its settings, in no check of a write. The unit that holds an open row's
    // five values is the one that held it: the report completes that row's check, recorded and
    // said (completed). One that holds a row already done, other than the one in the new
    // settings, is said (doneElsewhere). One that holds neither of what this bench's unit held
    // is another unit: that one is left to be set aside.
    struct Seen
    {
        std::optional<int> doneElsewhere;
        std::optional<int> completed;
    };
    Seen UnitReported(const protocol::TDeviceSettings &report, const QString &port);
    // The unit on this bench is gone from it: the port closed or was lost, another unit came, the
    // bench stops. A check no longer comes; an open row its unit held is left to a unit somewhere,
    // said as one to set aside (UnitSetAside). sameUnit: the unit comes back to be written again.
    void UnitGone(bool sameUnit = false);
    // The line that says to set aside the unit that may hold this open row.
    QString SetAsideText(int index) const;
    // Why the new settings hold no row; empty while they hold one.
    const QString &NoRowWhy() const { return m_noRowWhy; }

    // Steps the object number on for the next unit, or says why it cannot (false); as after a
    // read-back that matched.
    bool StepObjectNumber();
    // Whether the last read-back that matched could not step the object number on.
    bool StepFailed() const { return m_stepFailed; }
    // Rows of this run that no record took: still waiting for the CSV record, or lost by the
    // shared database with no CSV record to keep them.
    int RowsNotRecorded() const { return m_desk->record.Waiting() + m_desk->rowsLost; }
    // The rows still waiting for the CSV record, as lines of its file, for the operator to add.
    QStringList RowsOwed() { return m_desk->record.WaitingLines(); }

    // Who works, for the record's rows: the system's user until named. A shared list's rows
    // name the shared database's operator.
    void SetOperator(const QString &name) { m_desk->operatorName = name; }
    // The CSV record's rows written since it started, and the link of the last: the tip.
    int RowsRecorded() const { return m_desk->record.Written(); }
    QString RecordTip() const { return m_desk->record.Tip(); }
    QString RecordPath() const { return m_desk->record.Path(); }

    // A settings frame left whole at port; written is what the unit will report for it, before
    // what it reported before the write (nothing when it was not read).
    void Written(const protocol::TDeviceSettings &written, const QString &port,
        const std::optional<protocol::TDeviceSettings> &before = std::nullopt);
    // A report from port was compared with what was last written there.
    void ReadBack(const protocol::TDeviceSettings &reported,
        const std::vector<protocol::SettingsField> &differing, const QString &port);

private:
    // A row of this bench at port, its identity, bench and what the unit held before filled in.
    RecordRow rowOf(const QString &port) const;
    // Into the shared database and the CSV record; the CSV record's reason when it did not take
    // it. A row of the list made while no record is on waits for the next record started.
    std::optional<QString> addRow(const RecordRow &row);
    // What a row added came to: a failure said (unless said already) and alerted once.
    void recorded(const std::optional<QString> &error, bool said = false);
    // Whether this bench may be given the row, passing over rows done elsewhere.
    bool mayTake(int index) const;
    // Whether an open row is this bench's to take, as the policy says.
    bool mayTakeOpen(int index) const;
    // The new settings hold no row: said why.
    void noRow();
    // The row done, and the bench on to the next when it was the one in the new settings.
    void rowVerified(int index);
    // Marks the rows the record says a read-back matched, and moves off a row now done.
    void markFromRecord();
    // The first row not done and not passed over, at or after from, going on from the top.
    std::optional<int> nextRow(int from) const;
    // The row this bench takes next: nextRow, or for a shared list the database's next row.
    std::optional<int> takeNext(int from);
    // The record's row into the shared database.
    void addSharedRow(const RecordRow &row);

    // What the benches on one list share.
    struct Desk
    {
        explicit Desk(std::function<std::unique_ptr<AppendFile>()> recordFile)
            : record(std::move(recordFile))
        { }
        WriteRecord record;
        // The record failed at its last row; the alert is not given again until it works.
        bool recordFailing = false;
        std::optional<ObjectList> list;
        // Rows passed over in this run.
        std::set<int> skipped;
        // The row each bench's new settings hold, and the rows a unit may hold.
        FileRows rows;
        OpenRowPolicy policy = OpenRowPolicy::Ask;
        // Rows of the list this run made while no record was on: the next record takes them.
        std::vector<RecordRow> unrecorded;
        // The list's name in the shared database, when it is from there.
        QString sharedName;
        // Record rows the shared database never took, with no CSV record to keep them.
        int rowsLost = 0;
        // The file's lines this run works, 0 for no bound.
        int firstLine = 0;
        int lastLine = 0;
        QString operatorName = SystemUserName();
    };

    // Puts the row into the new settings of this bench alone.
    void take(std::optional<int> row);
    // Whether the row's line is outside the lines this run works.
    bool outsideLines(int index) const;

    WorkView &m_view;
    std::shared_ptr<Desk> m_desk;
    std::shared_ptr<SharedStore> m_store;
    // Keeps this bench's claims alive in the shared database.
    QTimer m_heartbeat;
    bool m_storeAway = false;
    bool m_heldElsewhere = false;
    bool m_storeFailing = false;
    // Record rows this bench handed to the shared database since it took the list.
    int m_sharedRows = 0;
    bool m_fillsItself = false;
    QTimer m_fillTimer;
    bool m_stepObjectNumber = false;
    bool m_stepFailed = false;
    std::optional<int> m_current;
    // A frame left while the row in the fields was there: the read-back that follows is its.
    bool m_writtenFromRow = false;
    // What the last frame wrote, until its check; what the unit held before it.
    std::optional<protocol::TDeviceSettings> m_written;
    std::optional<protocol::TDeviceSettings> m_writeBefore;
    // The open row this bench's unit holds, and what the unit reported at its check when that
    // differed: a report of anything else is another unit's.
    std::optional<int> m_unitRow;
    std::optional<protocol::TDeviceSettings> m_unitReport;
    QString m_noRowWhy;
};

} // namespace provision
