#pragma once

#include "platform/workbook/CellStore.h"

#include <QString>

namespace nuvexo {

// Writes the workbook as an .xlsx file through XlsxWriter, whole or not at all, each worksheet's
// rows read back before the file takes the target's place. Throws Error "Não foi possível gravar o
// arquivo <path>: <reason>" ("sem espaço em disco" when the disk is full); the target is as it was
// then and nothing is left behind.
void WriteXlsxFile(const Workbook& book, const QString& path, FileAccess access, const WriteProgress& progress);

} // namespace nuvexo
