#pragma once

#include "platform/Database.h"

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
    AuditExportFailed = 5, // --export could not write the workbook
    AuditUsageError = 64,
};

QString AuditUsage();

// nuvexo-audit [--server ID] [--user NAME] [--password-stdin] [--snapshot] [--format text|json]
// [--export FILE.xlsx] [--help]: loads the latest sale of today, runs the checks and prints the inconsistencies (or,
// with --snapshot, the five record sets). Without --server the connection settings give server,
// user and password; they are only read. The password is never written anywhere. connect
// replaces the session's drivers (tests); returns the exit status.
int RunAudit(const QStringList& args, QTextStream& in, QTextStream& out, QTextStream& err,
             const ConnectionFactory& connect = {});

} // namespace nuvexo
