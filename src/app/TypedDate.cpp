/*
 * Reads the field's text by its display format, ignoring surrounding spaces.
 */
#include "app/TypedDate.h"

#include <QDateEdit>

namespace nuvexo {

QDate TypedDate(const QDateEdit& field)
{
    return QDate::fromString(field.text().trimmed(), field.displayFormat());
}

} // namespace nuvexo
