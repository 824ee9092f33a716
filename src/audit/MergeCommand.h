#pragma once

#include "audit/AuditOptions.h"

#include <QTextStream>

namespace nuvexo {

// --merge: reads the JSON lines of runs over stores (options.mergeFiles, in that order) and makes of
// them the one report (options.format, options.reportPath) and exit status that a single run over
// all their stores would give. The files are read through once to check them before anything is
// written: a line of another schema, a store that comes twice or a store without its closing line
// fails the merge with the file and line on standard error (AuditLoadFailed).
int RunMerge(const AuditOptions& options, QTextStream& out, QTextStream& err);

} // namespace nuvexo
