#pragma once

struct sqlite3;

namespace nuvexo {

// Registers on a connection the date function through which SQLite statements compare a stored
// date with a day as Oracle compares a DATE with TRUNC(SYSDATE):
//   NVX_DATE_JD(value): the Julian day number (REAL) of a date stored as 'YYYY-MM-DD',
//     'YYYY-MM-DD HH:MM:SS', 'YYYY-MM-DDTHH:MM:SS' (both with or without a fraction of a
//     second) or as a Julian day number (a number, or a text holding one); NULL for NULL or for
//     any other value. A row is of day D when NVX_DATE_JD(DATA) = julianday(D): D's midnight,
//     so a row at another time of that day is not of D.
// Throws Error when SQLite refuses the registration.
void RegisterDateFunctions(sqlite3* db);

} // namespace nuvexo
