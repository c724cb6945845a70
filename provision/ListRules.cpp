/*
 * Keeps which bench holds which list row and which rows a unit may still hold. m_held and m_holds
 * are one relation seen from both sides, so Hold changes them together: a row has one bench and a
 * bench one row.
 */
#include "ListRules.h"

namespace provision {

const UnitWork *FileRows::Holder(int index) const
{
    const auto held = m_held.find(index);
    return held == m_held.end() ? nullptr : held->second;
}

void FileRows::Hold(const UnitWork *bench, std::optional<int> index)
{
    // Releasing first also covers taking the same row again. If A holds row 3 and B takes it, A's
    // entry goes and B's replaces it.
    if (const auto before = m_holds.find(bench); before != m_holds.end()) {
        m_held.erase(before->second);
        m_holds.erase(before);
    }
    if (!index)
        return;
    // A row another bench had goes to this one (the operator put it into its fields).
    if (const auto other = m_held.find(*index); other != m_held.end())
        m_holds.erase(other->second);
    m_held[*index] = bench;
    m_holds[bench] = *index;
}

bool FileRows::Confirm(const UnitWork *bench, int index) const
{
    const UnitWork *holder = Holder(index);
    return holder == nullptr || holder == bench;
}

void FileRows::SetOpen(int index, const std::optional<OpenRow> &row)
{
    if (row)
        m_open[index] = *row;
    else
        m_open.erase(index);
}

void FileRows::Clear()
{
    m_held.clear();
    m_holds.clear();
    m_open.clear();
}

} // namespace provision
