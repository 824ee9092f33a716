#pragma once

#include "audit/OutputFormats.h"

namespace nuvexo {

// jsonl: one sale object a line as each sale is done; in a chain each sale's line names its store
// and each store ends with a line of its own (StoreEndLine), the input of --merge.
std::unique_ptr<AuditOutput> MakeJsonLinesOutput(QTextStream& out, RunShape shape, const TextReportOptions& text);

} // namespace nuvexo
