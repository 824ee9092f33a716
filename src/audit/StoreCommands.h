#pragma once

#include "audit/AuditOptions.h"

#include <QTextStream>

namespace nuvexo {

// The stores file that the options name, or the default one.
QString StoresFilePath(const AuditOptions& options);

// --save-store, --remove-store or --list-stores, whichever the options give: keeps the stores file
// and returns the exit status (AuditClean, or AuditStoresFileFailed with the message on err). The
// password of --save-store is read from in and wiped once it is protected; no command prints one.
int RunStoreCommand(const AuditOptions& options, QTextStream& in, QTextStream& out, QTextStream& err);

} // namespace nuvexo
