#pragma once

#include "audit/OutputFormats.h"
#include "platform/system/CommandLine.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace nuvexo {

// How many stores are audited at once, unless --store-jobs says otherwise, and the most.
inline constexpr int kDefaultStoreJobs = 8;
inline constexpr int kMaxStoreJobs = 64;

// The name every message of the audit command begins with.
inline const QString kAuditProgram = QStringLiteral("nuvexo-audit");

// A nightly run must not wait for ever on a connection that died without a word.
constexpr int kDefaultAuditTimeout = 900;

// Every option of nuvexo-audit, checked as a whole by ParseAuditOptions: what is set here can be run.
struct AuditOptions {
    std::optional<QString> server; // never empty
    std::optional<QString> user;
    bool passwordStdin = false;
    bool snapshot = false; // only with a format that takes the text options, without --export, --report and --all
    const OutputFormat* format = &kOutputFormats[0];
    std::optional<QString> exportPath; // the window's workbook; never with --all
    std::optional<QString> reportPath; // the audit workbook
    std::optional<QDate> date;         // the latest sale of that day, or with --all every sale of it
    std::optional<qint64> sale;        // the sale whose NUMPEDECF it is; never with --date, --all, --from, --to
    bool all = false;                  // with --date, or with both --from and --to
    std::optional<QDate> from, to;     // only with --all, from <= to
    std::optional<int> jobs;           // at least 1; with stores, for each store that has no jobs of its own
    bool onlyFindings = false;         // text only: the sales with findings or errors, and the count
    bool figures = false;              // text only: each finding's expected, found and difference
    bool explain = false;              // text only: each finding's explanation
    // The stores file, and the three commands that keep it; each of those goes with nothing else.
    std::optional<QString> storesFile;
    std::optional<QString> saveStore; // with --server, and --user, --password-stdin and --jobs if given
    std::optional<QString> removeStore;
    bool listStores = false;
    // A selection of stores from that file (with any choice of sales; never --server, --user,
    // --password-stdin, --snapshot or --export), audited into one report.
    bool allStores = false; // --stores: every store of the file
    QStringList stores;     // --store, in the order given, no name twice
    std::optional<int> storeJobs;
    // Several runs' JSON lines made into one report; only with --format and --report.
    bool merge = false;
    QStringList mergeFiles; // at least one
    // The nightly audit of every store, into this folder; only with --stores-file, --store-jobs,
    // --jobs and --timeout.
    std::optional<QString> nightlyFolder;
    int timeoutSeconds = kDefaultAuditTimeout; // of every call to an Oracle database
    bool checkConnection = false;              // only with --server, --user, --password-stdin and --timeout
    bool help = false;
    bool version = false;
    bool listChecks = false;

    // The days of --all, both included; nothing without --all.
    std::optional<std::pair<QDate, QDate>> Period() const;
    bool WithStores() const { return allStores || !stores.isEmpty(); }
    TextReportOptions Text() const { return {onlyFindings, figures, explain}; }
};

// The usage text (--help), Portuguese, every option listed.
QString AuditUsage();

// Parses and checks the arguments (without the program's name). Throws CommandLineError with one
// line naming the fault, never an argument's value. With --help or --version the other options are
// parsed but not checked together.
AuditOptions ParseAuditOptions(const QStringList& args);

} // namespace nuvexo
