#pragma once

#include <QString>
#include <array>
#include <memory>

class QTextStream;

namespace nuvexo {

class AuditOutput;

// What the text report shows beyond the messages.
struct TextReportOptions {
    bool onlyFindings = false; // several sales: the blocks of the sales without findings or errors left out
    bool figures = false;      // a line with the expected, found and difference values after each message
    bool explain = false;      // each finding's explanation under it, indented, one input or term a line
};

// What a report covers: one sale, the sales of a period, or a chain's stores each with its sales.
enum class RunShape { OneSale, Sales, Stores };

// One output format of nuvexo-audit: its name for --format, what it writes (the usage text and the
// manual say it), whether it takes the text report's options (--snapshot, --only-findings,
// --figures, --explain), and its output, which serves every shape of run. Adding a format is one
// output class and one row of kOutputFormats.
struct OutputFormat {
    const char* name;
    const char* description;
    bool textOptions;
    std::unique_ptr<AuditOutput> (*make)(QTextStream& out, RunShape shape, const TextReportOptions& text);
};

// The formats in the order the usage text, the manual and the completion list them; the first is
// the default.
extern const std::array<OutputFormat, 3> kOutputFormats;

// The format of that name, or nullptr.
const OutputFormat* OutputFormatNamed(const QString& name);

// The formats' names, "text, json ou jsonl" with the separators given.
QString OutputFormatNames(const QString& separator, const QString& lastSeparator);

} // namespace nuvexo
