#pragma once

#include "snapshot/uDmDados.h"

#include <QTextStream>

namespace nuvexo {

// The field check of nuvexo-audit --check-connection, over a connected data module: the client's
// and the server's versions and character sets, the latest sale of today read by the five
// statements and by the period statements of its day, whether both give the same record sets,
// and what each took (time, calls and round trips to the server). Everything runs in one
// read-only transaction: nothing is written. Returns the exit status: AuditClean when both ways
// agree, AuditInconsistencies when they differ, AuditNoSale without a sale today, AuditLoadFailed
// when a statement fails.
int CheckConnection(TdmDados& dados, QTextStream& out, QTextStream& err);

} // namespace nuvexo
