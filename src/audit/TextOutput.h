#pragma once

#include "audit/OutputFormats.h"

namespace nuvexo {

// text: one sale gives its messages, one a line, as they always were; several sales give each
// sale's block, a line naming the sale before its messages, and a last line with the counts; a
// chain gives a line naming each store, its sales' blocks, its counts (or why it has no sale), and
// a last line counting every store.
std::unique_ptr<AuditOutput> MakeTextOutput(QTextStream& out, RunShape shape, const TextReportOptions& text);

} // namespace nuvexo
