#pragma once

#include "audit/AuditOptions.h"
#include "audit/AuditReport.h"
#include "platform/database/Database.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace nuvexo {

// nuvexo-audit with the options of AuditUsage(): loads the latest sale of today, runs the checks and
// prints the inconsistencies (or, with --snapshot, the five record sets). Without --server the
// connection settings give server, user and password; they are only read, and without them nothing
// is tried. The password is never written anywhere. Every error line begins with the program's
// name. connect replaces the session's drivers (tests); returns the exit status.
int RunAudit(const QStringList& args, QTextStream& in, QTextStream& out, QTextStream& err,
             const ConnectionFactory& connect = {});

} // namespace nuvexo
