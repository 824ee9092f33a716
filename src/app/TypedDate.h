#pragma once

#include <QDate>

class QDateEdit;

namespace nuvexo {

// The date a date field shows, read from its text as the auditor typed it (dd/MM/yyyy); invalid
// when the text is incomplete or names no day of the calendar.
QDate TypedDate(const QDateEdit& field);

} // namespace nuvexo
