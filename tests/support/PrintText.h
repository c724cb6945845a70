#pragma once

#include <QString>

#include <ostream>

// How GoogleTest prints a QString: as the text, not its code units. In Qt's namespace, where it
// looks.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE
