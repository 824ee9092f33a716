#pragma once

#include <QString>

namespace nuvexo::bench {

// The statement with every ORA_ function replaced by SQLite's own arithmetic: ORA_ADD(a, b)
// becomes (a + b), ORA_SUM becomes SUM, ORA_ROUND becomes ROUND, ORA_TO_CHAR(x) becomes
// CAST(x AS TEXT) and ORA_SINGLE(count, value) becomes value; NVX_DATE_JD becomes SQLite's own
// julianday, which reads the demo stores' dates alike. The rows are the same; the
// decimal exactness and Oracle's errors are gone, which is what makes it the floor that the
// database engine itself sets. Throws nuvexo::Error on an ORA_ call it cannot read.
QString PlainArithmetic(const QString& sql);

} // namespace nuvexo::bench
