#pragma once

#include <QByteArray>
#include <QString>
#include <ostream>

// GoogleTest's printers for Qt's texts, so that a failure shows them readably: quoted, with each
// CR and LF written out and a line break kept after each LF. QString and QByteArray live in the
// global namespace, where GoogleTest looks for their PrintTo.
inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << '"' << QByteArray(bytes).replace("\r", "\\r").replace("\n", "\\n\n").toStdString() << '"';
}

inline void PrintTo(const QString& text, std::ostream* os)
{
    PrintTo(text.toUtf8(), os);
}
