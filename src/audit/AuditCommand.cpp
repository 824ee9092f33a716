// nuvexo-audit: parses its options and runs a sale, a day, a period or a chain's stores to its report and exit status.
#include "audit/AuditCommand.h"

#include "audit/AuditOutput.h"
#include "audit/AuditRun.h"
#include "audit/ConnectionCheck.h"
#include "audit/MergeCommand.h"
#include "audit/NightlyRun.h"
#include "audit/SelectionRun.h"
#include "audit/StoreCommands.h"
#include "audit/StoresReport.h"
#include "audit/StoresRun.h"
#include "export/WorkbookExport.h"
#include "platform/secrets/GuardedSecret.h"
#include "platform/secrets/SecretInput.h"
#include "platform/settings/ConnectionSettings.h"
#include "platform/settings/StoresFile.h"
#include "platform/system/Error.h"
#include "platform/workbook/SpreadsheetApplication.h"
#include "snapshot/SaleSnapshot.h"
#include "snapshot/uDmDados.h"

#include <optional>

namespace nuvexo {

namespace {

// Each record set: its name, a row of field names, then one row per record, tab-separated.
void printSnapshot(TdmDados& dados, QTextStream& out)
{
    bool first = true;
    for (RecordSet* set :
         {&dados.cdsQXPEDCECF, &dados.cdsQXPEDIECF, &dados.cdsQXPEDIECFCESTA, &dados.cdsCMV, &dados.cdsQXPRESTECF}) {
        if (!first)
            out << '\n';
        first = false;
        out << set->Name() << '\n';
        QStringList names;
        for (const Field& field : set->Fields())
            names << field.DisplayName();
        out << names.join(QLatin1Char('\t')) << '\n';
        for (set->First(); !set->Eof(); set->Next()) {
            QStringList texts;
            for (const Field& field : set->Fields())
                texts << field.DisplayText();
            out << texts.join(QLatin1Char('\t')) << '\n';
        }
    }
}

// The sale or the period of the options audited into report, over one data module per job. The
// latest sale of today is audited as the window audits it; a period's sales in NUMPEDECF order.
int auditSelection(const AuditOptions& options, const std::vector<TdmDados*>& jobs, AuditSink& report, QTextStream& out,
                   QTextStream& err, const Reconnect& reconnect)
{
    const AuditSelection selection{options.sale, options.date, options.Period()};
    int snapshotStatus = AuditClean;
    std::optional<AuditStatus> audited;
    SelectionSteps steps;
    steps.done = [&](SaleAudit&& sale) {
        report.Add(sale);
        audited = sale.status;
    };
    if (options.snapshot) {
        steps.loaded = [&](TdmDados& dados) {
            try {
                printSnapshot(dados, out);
            } catch (const std::exception& error) {
                err << ErrorLines(kAuditProgram, OperatorMessage(error));
                err.flush();
                snapshotStatus = AuditLoadFailed;
            }
            return false;
        };
    }
    steps.needsIdentity = report.NeedsSaleIdentity();
    steps.reconnect = reconnect;
    if (selection.period)
        report.Begin();
    SelectionOutcome outcome;
    try {
        outcome = RunSelection(selection, jobs, steps);
    } catch (const StandardOutputGone&) {
        if (!selection.period)
            throw;
        return AuditOutputFailed; // said once the output is finished; the workbook is left unsaved
    } catch (const std::exception& error) {
        // The workbook keeps the sales audited before the failed load; one sale's load says its own.
        if (!selection.period)
            throw;
        return report.Stop(AuditStatus::LoadFailed, OperatorMessage(error));
    }
    switch (outcome.ending) {
    case SelectionOutcome::Ending::Stopped:
        return snapshotStatus;
    case SelectionOutcome::Ending::NoSale:
        return report.Stop(AuditStatus::NoSale, outcome.message);
    case SelectionOutcome::Ending::LoadFailed:
        return report.Stop(AuditStatus::LoadFailed, outcome.message);
    case SelectionOutcome::Ending::Audited:
        break;
    }
    if (!selection.period && audited != AuditStatus::CheckFailed && options.exportPath) {
        try {
            WriteWorkbookFile(*jobs.front(), *options.exportPath);
        } catch (const std::exception& error) {
            report.StepFailed(OperatorMessage(error));
        }
    }
    return report.Finish();
}

// Connects one data module per job, each on its own session, then audits the sale or the period of
// the options into report. Without --jobs, a period takes the connection's own number of jobs,
// shared among the runs that go on beside this one (sharedBy, at least 1). The guarded password is
// shared by every job's session; a sale's run lets it go once every module is connected, a period
// keeps it for a reconnect. The database's warning at the logon goes to warnings when given.
int auditConnected(const AuditOptions& options, LogonFields& fields, int sharedBy, AuditSink& report, QTextStream& out,
                   QTextStream& err, const ConnectionFactory& connect, QTextStream* warnings)
{
    TdmDados dados;
    std::vector<std::unique_ptr<TdmDados>> moreJobs;
    std::shared_ptr<const GuardedSecret> password = std::move(fields.senha);
    auto connectModule = [&](TdmDados& module) {
        if (connect)
            module.dbLogin.SetConnectionFactory(connect);
        module.dbLogin.Server = fields.server;
        module.dbLogin.Username = fields.usuario;
        module.dbLogin.Password = password;
        module.dbLogin.CallTimeoutSeconds = options.timeoutSeconds;
        module.dbLogin.SetConnected(true);
    };
    // A period may outlast its connections: each session keeps the password, guarded, for one
    // reconnect. A sale's run needs it no more.
    auto forgetPassword = [&] {
        if (options.Period())
            return;
        for (const std::unique_ptr<TdmDados>& job : moreJobs)
            job->dbLogin.Password.reset();
        dados.dbLogin.Password.reset();
    };
    try {
        connectModule(dados);
        // Connected all the same; every job's logon would say it again.
        if (const QString warning = dados.dbLogin.LogonWarning(); warnings && !warning.isEmpty()) {
            *warnings << ErrorLines(kAuditProgram, QStringLiteral("aviso do banco de dados: ") + warning);
            warnings->flush();
        }
        if (options.Period()) {
            const int jobs = options.jobs.value_or(std::max(1, dados.dbLogin.DefaultJobs() / sharedBy));
            for (int job = 1; job < jobs; ++job) {
                moreJobs.push_back(std::make_unique<TdmDados>());
                connectModule(*moreJobs.back());
            }
        }
    } catch (const std::exception& error) {
        return report.FailBeforeAuditing(OperatorMessage(error));
    }
    forgetPassword();
    password.reset();

    if (options.checkConnection)
        return CheckConnection(dados, out, err);
    std::vector<TdmDados*> jobs{&dados};
    for (const std::unique_ptr<TdmDados>& job : moreJobs)
        jobs.push_back(job.get());
    Reconnect reconnect;
    if (options.Period())
        reconnect = [](DbSession& session) { session.SetConnected(true); };
    return auditSelection(options, jobs, report, out, err, reconnect);
}

// The run itself, once the options are known to be runnable.
int runAudit(const AuditOptions& options, QTextStream& in, QTextStream& out, QTextStream& err,
             const ConnectionFactory& connect)
{
    AuditReport report(options.format, options.Period().has_value(), options.reportPath, out, err, options.Text());
    LogonFields fields;
    if (!options.server) {
        // The window's defaults would point a nightly run at whatever "xe" is on this machine: a
        // missing file, one without a server and one that is ignored all leave nothing to connect to.
        const QString settings = ConnectionSettingsPath();
        if (!HasSavedServer()) {
            const QString reason = NoSavedServerReason();
            return report.FailBeforeAuditing(
                reason.isEmpty()
                    ? QStringLiteral("nenhuma configuração de conexão encontrada (procurada em %1); informe --server")
                          .arg(settings)
                    : QStringLiteral("nenhuma configuração de conexão encontrada: o arquivo %1 %2; informe --server")
                          .arg(settings, reason));
        }
        try {
            fields = ReadLogonSettings();
        } catch (const std::exception& error) {
            return report.FailBeforeAuditing(OperatorMessage(error));
        }
    } else
        fields.server = *options.server;
    if (options.user)
        fields.usuario = *options.user;
    report.SetWorkbookHeading({fields.server, ChoiceTitle(options.sale, options.date, options.Period())});
    if (options.passwordStdin) {
        fields.senha.reset();
        try {
            fields.senha = ReadGuardedSecretLine(in);
        } catch (const Error& error) {
            return report.FailBeforeAuditing(error.message());
        }
    }

    return auditConnected(options, fields, 1, report, out, err, connect, &err);
}

// Every store of the selection, from the stores file, into one report. Each store is audited as a
// run of its own would audit it, with its own connections; a store without jobs of its own shares
// its connection's number of jobs with the stores audited beside it.
int runStores(const AuditOptions& options, QTextStream& out, QTextStream& err, const ConnectionFactory& connect)
{
    StoresReport report(options.format, options.reportPath, out, err, options.Text());
    const StoresFile file(StoresFilePath(options));
    if (const std::optional<QString> reason = file.IgnoredBecause())
        return report.FailBeforeAuditing(
            QStringLiteral("o arquivo de lojas %1 foi ignorado: %2").arg(file.Path(), *reason));
    const QStringList names = options.allStores ? file.Names() : options.stores;
    if (names.isEmpty())
        return report.FailBeforeAuditing(
            QStringLiteral("nenhuma loja em %1; grave uma com --save-store").arg(file.Path()));

    std::vector<StoreHeading> headings;
    int mostJobs = options.jobs.value_or(0);
    for (const QString& name : names) {
        const std::optional<StoreEntry> entry = file.Find(name, false);
        headings.push_back({entry ? entry->name : name, entry ? entry->connection.server : QString()});
        mostJobs = std::max(mostJobs, entry ? entry->jobs.value_or(0) : 0);
    }
    const StoreSessions sessions = PlanStoreSessions(options.storeJobs.value_or(kDefaultStoreJobs), headings.size());
    if (const QString lowered = SessionsLowered(options.storeJobs.value_or(0), headings.size(), mostJobs, sessions);
        !lowered.isEmpty()) {
        err << ErrorLines(kAuditProgram, lowered);
        err.flush();
    }
    const int storeJobs = sessions.storeJobs;
    AuditStores(
        headings, storeJobs,
        [&](std::size_t index, AuditSink& sink) {
            // The password is read only here, into guarded memory, as the store is connected.
            std::optional<StoreEntry> entry = file.Find(names[qsizetype(index)]);
            if (!entry) {
                sink.FailBeforeAuditing(file.NotFound(names[qsizetype(index)]));
                return;
            }
            if (!entry->fault.isEmpty()) {
                sink.FailBeforeAuditing(entry->fault);
                return;
            }
            AuditOptions own = options;
            if (entry->jobs)
                own.jobs = entry->jobs;
            if (own.jobs)
                own.jobs = std::min(*own.jobs, sessions.jobsPerStore);
            // The stores' runs go on beside one another: a logon warning has no line of its own.
            auditConnected(own, entry->connection, storeJobs, sink, out, err, connect, nullptr);
        },
        report);
    return report.Finish();
}

} // namespace

int RunAudit(const QStringList& args, QTextStream& in, QTextStream& out, QTextStream& err,
             const ConnectionFactory& connect)
{
    AuditOptions options;
    try {
        options = ParseAuditOptions(args);
    } catch (const CommandLineError& error) {
        PrintUsageError(err, kAuditProgram, error.message());
        return AuditUsageError;
    }
    const bool runs = !options.help && !options.version;
    if (const QString missingHome = runs ? MissingHomeReason() : QString(); !missingHome.isEmpty()) {
        err << ErrorLines(kAuditProgram, missingHome);
        return FinishStandardOutput(out, err, kAuditProgram, AuditUsageError);
    }
    // A run killed while it saved leaves its staged copy or work folder in the cache; a nightly
    // account may never start the window, which removes them too. Every run clears them.
    if (runs)
        SpreadsheetApplication::RemoveStaleFiles();
    int status = AuditClean;
    if (options.help)
        out << AuditUsage();
    else if (options.version)
        out << VersionLine(kAuditProgram);
    else if (options.listChecks)
        out << ChecksTable();
    else if (options.saveStore || options.removeStore || options.listStores)
        status = RunStoreCommand(options, in, out, err);
    else if (options.merge)
        status = RunMerge(options, in, out, err);
    else if (options.nightlyFolder)
        status = RunNightly(options, err, connect);
    else if (options.WithStores())
        status = runStores(options, out, err, connect);
    else
        status = runAudit(options, in, out, err, connect);
    return FinishStandardOutput(out, err, kAuditProgram, status);
}

} // namespace nuvexo
