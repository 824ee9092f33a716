#pragma once

#include "audit/AuditOptions.h"
#include "platform/database/Database.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace nuvexo {

// Exit statuses of nuvexo-audit.
enum AuditExit : int {
    AuditClean = 0, // the sale was checked and nothing diverged
    AuditInconsistencies = 1,
    AuditNoSale = 2,
    AuditLoadFailed = 3, // connection or load
    AuditCheckFailed = 4,
    AuditExportFailed = 5, // --export or --report could not write its workbook
    AuditUsageError = ExitUsage,
    AuditOutputFailed = ExitOutputFailed,
};

// nuvexo-audit with the options of AuditUsage(): loads the latest sale of today, runs the checks and
// prints the inconsistencies (or, with --snapshot, the five record sets). Without --server the
// connection settings give server, user and password; they are only read, and without them nothing
// is tried. The password is never written anywhere. Every error line begins with the program's
// name. connect replaces the session's drivers (tests); returns the exit status.
int RunAudit(const QStringList& args, QTextStream& in, QTextStream& out, QTextStream& err,
             const ConnectionFactory& connect = {});

} // namespace nuvexo
