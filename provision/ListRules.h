#pragma once

#include <QDateTime>

#include <map>
#include <optional>

namespace provision {

class UnitWork;

// Why a unit may hold a row's number: a frame of the row left, and no check of it matched since;
// its check never came (or the record did not take it), or it differed.
enum class OpenReason { Unchecked, Differs };

// A row of a list that a unit may hold: it is not given to another unit until the operator
// accounts for the one that may hold it.
struct OpenRow
{
    OpenReason reason = OpenReason::Unchecked;
    // When its last frame left.
    QDateTime at;
    // The bench whose unit is known to hold it (its check awaited, or differed with no other
    // unit on the bench since): that bench alone writes it again unasked. Null: a unit somewhere.
    const UnitWork *bench = nullptr;
};

// What a bench does with a row that a unit somewhere may hold, once it would take it: asks the
// operator before it writes it (the window, a terminal), writes it unasked (a script that said
// so), or passes it over (nobody to ask).
enum class OpenRowPolicy { Ask, Take, PassOver };

// Where a list's rows are held and what is known of the units that may hold them: the rules of
// UnitWork ask it and tell it, and it decides nothing. A list file's rows are kept in memory,
// beside the record that the list's states are read from (FileRows); a shared list keeps them in
// its database, where the benches of other PCs see them too.
class RowSource
{
public:
    virtual ~RowSource() = default;

    // The bench holding the row in its new settings; null when none does.
    virtual const UnitWork *Holder(int index) const = 0;
    // The row bench holds from now on (nothing: none); the one it held before goes back.
    virtual void Hold(const UnitWork *bench, std::optional<int> index) = 0;
    // Right before a frame of the row leaves bench: whether the row is still bench's to write.
    virtual bool Confirm(const UnitWork *bench, int index) const = 0;
    // The rows a unit may hold, by index.
    virtual const std::map<int, OpenRow> &Open() const = 0;
    // The row's unit may hold it (open), or is accounted for (nothing: its check matched, or a
    // unit reporting its values completed it).
    virtual void SetOpen(int index, const std::optional<OpenRow> &row) = 0;
    // Another list: nothing is held, nothing is open.
    virtual void Clear() = 0;
};

// The rows of a list file, held by the benches of this program.
class FileRows : public RowSource
{
public:
    const UnitWork *Holder(int index) const override;
    void Hold(const UnitWork *bench, std::optional<int> index) override;
    bool Confirm(const UnitWork *bench, int index) const override;
    const std::map<int, OpenRow> &Open() const override { return m_open; }
    void SetOpen(int index, const std::optional<OpenRow> &row) override;
    void Clear() override;

private:
    std::map<int, const UnitWork *> m_held;
    std::map<const UnitWork *, int> m_holds;
    std::map<int, OpenRow> m_open;
};

} // namespace provision
