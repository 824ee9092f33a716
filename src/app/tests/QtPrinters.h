#pragma once

#include <QString>
#include <ostream>

// Lets GoogleTest print texts readably; QString lives in the global namespace, so found there.
static inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
