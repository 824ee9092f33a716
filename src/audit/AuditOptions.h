#pragma once

#include "platform/system/CommandLine.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace nuvexo {

// The name every message of the audit command begins with.
inline const QString kAuditProgram = QStringLiteral("nuvexo-audit");

enum class AuditFormat { Text, Json, Jsonl };

// A nightly run must not wait for ever on a connection that died without a word.
constexpr int kDefaultAuditTimeout = 900;

// Every option of nuvexo-audit, checked as a whole by ParseAuditOptions: what is set here can be run.
struct AuditOptions {
    std::optional<QString> server; // never empty
    std::optional<QString> user;
    bool passwordStdin = false;
    bool snapshot = false; // only with text, without --export, --report and --all
    AuditFormat format = AuditFormat::Text;
    std::optional<QString> exportPath;         // the window's workbook; never with --all
    std::optional<QString> reportPath;         // the audit workbook
    std::optional<QDate> date;                 // the latest sale of that day, or with --all every sale of it
    std::optional<qint64> sale;                // the sale whose NUMPEDECF it is; never with --date, --all, --from, --to
    bool all = false;                          // with --date, or with both --from and --to
    std::optional<QDate> from, to;             // only with --all, from <= to
    std::optional<int> jobs;                   // at least 1
    int timeoutSeconds = kDefaultAuditTimeout; // of every call to an Oracle database
    bool checkConnection = false;              // only with --server, --user, --password-stdin and --timeout
    bool help = false;
    bool version = false;

    // The days of --all, both included; nothing without --all.
    std::optional<std::pair<QDate, QDate>> Period() const;
};

// The usage text (--help), Portuguese, every option listed.
QString AuditUsage();

// Parses and checks the arguments (without the program's name). Throws CommandLineError with one
// line naming the fault, never an argument's value. With --help or --version the other options are
// parsed but not checked together.
AuditOptions ParseAuditOptions(const QStringList& args);

} // namespace nuvexo
