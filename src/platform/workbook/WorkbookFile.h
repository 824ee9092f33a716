#pragma once

#include "platform/workbook/CellStore.h"

#include <QString>

namespace nuvexo {

// Writes the workbook as an .xlsx file (libxlsxwriter), whole or not at all: the library works
// in a private folder (0700) on the target's file system, removed afterwards; the archive is
// read back (libzip) and must hold every part complete and each worksheet's rows, before
// AtomicFile puts it in the target's place. Throws Error "Não foi possível gravar o arquivo
// <path>: <reason>" ("sem espaço em disco" when the disk is full); the target is as it was
// then and nothing is left behind.
void WriteXlsxFile(const Workbook& book, const QString& path, FileAccess access, const WriteProgress& progress);

// The prefix of the library's work folders, which a killed program may leave behind.
inline constexpr char kWorkFolderPrefix[] = ".nuvexo-work-";

} // namespace nuvexo
