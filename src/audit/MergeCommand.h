#pragma once

#include "audit/AuditOptions.h"

#include <QTextStream>

namespace nuvexo {

// --merge: reads the JSON lines of runs over stores (options.mergeFiles, in that order) and makes of
// them the one report (options.format, options.reportPath) and exit status that a single run over
// all their stores would give. Each input is read once, from its start to its end, so that a pipe, a
// FIFO or standard input ("-", read from in) serve as well as a file, and checked whole before
// anything is written: a line of another schema, a key twice in one object, a store that comes
// twice or without its closing line, a sale twice in its store, a closing line whose count or
// status is not what the store's sales give, or a file without a store fails the merge with the
// file and line on standard error (AuditLoadFailed).
int RunMerge(const AuditOptions& options, QTextStream& in, QTextStream& out, QTextStream& err);

} // namespace nuvexo
