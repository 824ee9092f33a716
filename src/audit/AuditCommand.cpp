// nuvexo-audit: parses its options and runs a sale, a day, a period or a chain's stores to its report and exit status.
#include "audit/AuditCommand.h"

#include "audit/AuditRun.h"
#include "audit/ConnectionCheck.h"
#include "audit/MergeCommand.h"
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

// The latest sale of today (as the window audits it), the latest sale of a chosen day, or one sale by
// its number.
int auditOneSale(const AuditOptions& options, TdmDados& dados, AuditSink& report, QTextStream& out, QTextStream& err)
{
    const ChosenSaleLoad chosen = LoadChosenSale(dados, options.sale, options.date);
    if (!chosen.load.Loaded()) {
        if (chosen.load.outcome == SnapshotLoad::Outcome::Failed)
            return report.Stop(AuditStatus::LoadFailed, chosen.load.message);
        return report.Stop(AuditStatus::NoSale, NoSaleMessage(options.sale, options.date, options.date));
    }
    std::optional<SaleIdentity> identity = chosen.identity;

    if (options.snapshot) {
        try {
            printSnapshot(dados, out);
        } catch (const std::exception& error) {
            err << ErrorLines(kAuditProgram, OperatorMessage(error));
            err.flush();
            return AuditLoadFailed;
        }
        return AuditClean;
    }

    if (!identity && report.NeedsSaleIdentity()) {
        try {
            identity = LatestSaleIdentity(dados.dbLogin, options.date);
        } catch (const std::exception& error) {
            return report.Stop(AuditStatus::LoadFailed, OperatorMessage(error));
        }
    }
    const SaleAudit audit = AuditLoadedSale(dados, identity.value_or(SaleIdentity{}));
    report.Add(audit);
    if (audit.status != AuditStatus::CheckFailed && options.exportPath) {
        try {
            WriteWorkbookFile(dados, *options.exportPath);
        } catch (const std::exception& error) {
            report.StepFailed(OperatorMessage(error));
        }
    }
    return report.Finish();
}

// Every sale of the period, in NUMPEDECF order, each audited as it is audited alone.
int auditPeriod(const std::pair<QDate, QDate>& period, const std::vector<TdmDados*>& jobs, AuditSink& report,
                const Reconnect& reconnect)
{
    report.Begin();
    std::size_t sales = 0;
    try {
        sales = AuditPeriod(
            jobs, period.first, period.second, [&](SaleAudit&& sale) { report.Add(sale); }, reconnect);
    } catch (const StandardOutputGone&) {
        return AuditOutputFailed; // said once the output is finished; the workbook is left unsaved
    } catch (const std::exception& error) {
        // The workbook keeps the sales audited before the failed load.
        return report.Stop(AuditStatus::LoadFailed, OperatorMessage(error));
    }
    if (sales == 0)
        return report.Stop(AuditStatus::NoSale, NoSaleMessage(std::nullopt, period.first, period.second));
    return report.Finish();
}

// Connects one data module per job, each on its own session, then audits the sale or the period of
// the options into report. Without --jobs, a period takes the connection's own number of jobs,
// shared among the runs that go on beside this one (sharedBy, at least 1). The password is wiped
// once every module is connected; a period keeps it guarded for a reconnect. The database's
// warning at the logon goes to warnings when given.
int auditConnected(const AuditOptions& options, ConnectionFields& fields, int sharedBy, AuditSink& report,
                   QTextStream& out, QTextStream& err, const ConnectionFactory& connect, QTextStream* warnings)
{
    TdmDados dados;
    std::vector<std::unique_ptr<TdmDados>> moreJobs;
    auto connectModule = [&](TdmDados& module, const QString& password) {
        if (connect)
            module.dbLogin.SetConnectionFactory(connect);
        module.dbLogin.Server = fields.server;
        module.dbLogin.Username = fields.usuario;
        module.dbLogin.Password = password;
        module.dbLogin.CallTimeoutSeconds = options.timeoutSeconds;
        module.dbLogin.SetConnected(true);
    };
    auto wipeAll = [&] {
        for (const std::unique_ptr<TdmDados>& job : moreJobs)
            WipeSecret(job->dbLogin.Password);
        WipeSecret(dados.dbLogin.Password);
        WipeSecret(fields.senha);
    };
    // A period may outlast its connections: the password stays, guarded, for one reconnect.
    std::optional<GuardedSecret> keptPassword;
    try {
        if (options.Period())
            keptPassword.emplace(fields.senha);
        connectModule(dados, fields.senha);
        // Connected all the same; every job's logon would say it again.
        if (const QString warning = dados.dbLogin.LogonWarning(); warnings && !warning.isEmpty()) {
            *warnings << ErrorLines(kAuditProgram, QStringLiteral("aviso do banco de dados: ") + warning);
            warnings->flush();
        }
        if (options.Period()) {
            const int jobs = options.jobs.value_or(std::max(1, dados.dbLogin.DefaultJobs() / sharedBy));
            for (int job = 1; job < jobs; ++job) {
                moreJobs.push_back(std::make_unique<TdmDados>());
                connectModule(*moreJobs.back(), fields.senha);
            }
        }
    } catch (const std::exception& error) {
        wipeAll();
        return report.FailBeforeAuditing(OperatorMessage(error));
    }
    wipeAll();

    if (options.checkConnection)
        return CheckConnection(dados, out, err);
    if (const auto period = options.Period()) {
        std::vector<TdmDados*> jobs{&dados};
        for (const std::unique_ptr<TdmDados>& job : moreJobs)
            jobs.push_back(job.get());
        const Reconnect reconnect = [&keptPassword](DbSession& session) {
            keptPassword->WithSecret([&session](const QString& password) {
                session.Password = password;
                try {
                    session.SetConnected(true);
                } catch (...) {
                    WipeSecret(session.Password);
                    throw;
                }
                WipeSecret(session.Password);
            });
        };
        return auditPeriod(*period, jobs, report, reconnect);
    }
    return auditOneSale(options, dados, report, out, err);
}

// The run itself, once the options are known to be runnable.
int runAudit(const AuditOptions& options, QTextStream& in, QTextStream& out, QTextStream& err,
             const ConnectionFactory& connect)
{
    // A run killed while it saved leaves its staged copy or work folder in the cache; a nightly
    // account may never start the window, which removes them too.
    SpreadsheetApplication::RemoveStaleFiles();
    AuditReport report(options.format, options.Period().has_value(), options.reportPath, out, err,
                       {options.onlyFindings, options.figures});
    ConnectionFields fields;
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
            fields = ReadConnectionSettings();
        } catch (const std::exception& error) {
            return report.FailBeforeAuditing(OperatorMessage(error));
        }
    } else
        fields.server = *options.server;
    if (options.user)
        fields.usuario = *options.user;
    report.SetWorkbookHeading({fields.server, ChoiceTitle(options.sale, options.date, options.Period())});
    if (options.passwordStdin) {
        WipeSecret(fields.senha);
        try {
            fields.senha = ReadSecretLine(in);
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
    StoresReport report(options.format, options.reportPath, out, err);
    const StoresFile file(StoresFilePath(options));
    if (const std::optional<QString> reason = file.IgnoredBecause())
        return report.FailBeforeAuditing(
            QStringLiteral("o arquivo de lojas %1 foi ignorado: %2").arg(file.Path(), *reason));
    const QStringList names = options.allStores ? file.Names() : options.stores;
    if (names.isEmpty())
        return report.FailBeforeAuditing(
            QStringLiteral("nenhuma loja em %1; grave uma com --save-store").arg(file.Path()));

    std::vector<StoreHeading> headings;
    for (const QString& name : names) {
        const std::optional<StoreEntry> entry = file.Find(name, false);
        headings.push_back({entry ? entry->name : name, entry ? entry->connection.server : QString()});
    }
    const int storeJobs = std::min(options.storeJobs.value_or(kDefaultStoreJobs), int(names.size()));
    AuditStores(
        headings, storeJobs,
        [&](std::size_t index, AuditSink& sink) {
            // The password is read only here, as the store is connected, and wiped once it is.
            std::optional<StoreEntry> entry = file.Find(names[qsizetype(index)]);
            if (!entry) {
                sink.FailBeforeAuditing(file.NotFound(names[qsizetype(index)]));
                return;
            }
            if (!entry->fault.isEmpty()) {
                WipeSecret(entry->connection.senha);
                sink.FailBeforeAuditing(entry->fault);
                return;
            }
            AuditOptions own = options;
            if (entry->jobs)
                own.jobs = entry->jobs;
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
    int status = AuditClean;
    if (options.help)
        out << AuditUsage();
    else if (options.version)
        out << VersionLine(kAuditProgram);
    else if (options.saveStore || options.removeStore || options.listStores)
        status = RunStoreCommand(options, in, out, err);
    else if (options.merge)
        status = RunMerge(options, out, err);
    else if (options.WithStores())
        status = runStores(options, out, err, connect);
    else
        status = runAudit(options, in, out, err, connect);
    return FinishStandardOutput(out, err, kAuditProgram, status);
}

} // namespace nuvexo
