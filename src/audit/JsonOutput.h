#pragma once

#include "audit/OutputFormats.h"

namespace nuvexo {

// json: one document, written as the sales come so that a long period needs no more memory than
// one sale: schema 1 for one sale or a period, schema 2 (each store with its sales) for a chain.
std::unique_ptr<AuditOutput> MakeJsonOutput(QTextStream& out, RunShape shape, const TextReportOptions& text);

} // namespace nuvexo
