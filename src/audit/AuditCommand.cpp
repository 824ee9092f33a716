#include "audit/AuditCommand.h"

#include "audit/AuditRun.h"
#include "audit/ConnectionCheck.h"
#include "export/WorkbookExport.h"
#include "platform/secrets/GuardedSecret.h"
#include "platform/secrets/SecretInput.h"
#include "platform/settings/ConnectionSettings.h"
#include "platform/system/Error.h"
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

// Overwrites a password's characters where this string alone holds them.
void wipe(QString& secret)
{
    if (!secret.isDetached()) {
        secret.clear();
        return;
    }
    secret.fill(QChar(u'\0'));
    secret.clear();
}

QString dayText(const QDate& day)
{
    return day.toString(QStringLiteral("dd/MM/yyyy"));
}

// The latest sale of today (as the window audits it), the latest sale of a chosen day, or one sale by
// its number.
int auditOneSale(const AuditOptions& options, TdmDados& dados, AuditReport& report, QTextStream& out, QTextStream& err)
{
    std::optional<SaleIdentity> identity;
    QString noSale = QStringLiteral("Não existem dados a serem validados!");
    try {
        if (options.sale) {
            noSale = QStringLiteral("Não há venda com NUMPEDECF %1.").arg(*options.sale);
            SaleStream stream(dados.dbLogin, *options.sale);
            SaleRows rows;
            if (!stream.Next(rows))
                return report.Stop(AuditStatus::NoSale, noSale);
            identity = rows.identity;
            ProvideSaleRows(dados, rows);
        } else if (options.date) {
            noSale = QStringLiteral("Não há venda em %1.").arg(dayText(*options.date));
            ReadLatestSaleOfDay(dados, *options.date);
        }
    } catch (const std::exception& error) {
        return report.Stop(AuditStatus::LoadFailed, OperatorMessage(error));
    }

    const SnapshotLoad load = LoadSaleSnapshot(dados);
    if (!load.Loaded()) {
        if (load.outcome == SnapshotLoad::Outcome::Failed)
            return report.Stop(AuditStatus::LoadFailed, load.message);
        return report.Stop(AuditStatus::NoSale, noSale);
    }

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
int auditPeriod(const std::pair<QDate, QDate>& period, const std::vector<TdmDados*>& jobs, AuditReport& report,
                const Reconnect& reconnect)
{
    report.Begin();
    std::size_t sales = 0;
    try {
        sales = AuditPeriod(
            jobs, period.first, period.second, [&](SaleAudit&& sale) { report.Add(sale); }, reconnect);
    } catch (const std::exception& error) {
        // The workbook keeps the sales audited before the failed load.
        return report.Stop(AuditStatus::LoadFailed, OperatorMessage(error));
    }
    if (sales == 0) {
        const QString noSale =
            period.first == period.second
                ? QStringLiteral("Não há venda em %1.").arg(dayText(period.first))
                : QStringLiteral("Não há venda de %1 a %2.").arg(dayText(period.first), dayText(period.second));
        return report.Stop(AuditStatus::NoSale, noSale);
    }
    return report.Finish();
}

// The run itself, once the options are known to be runnable.
int runAudit(const AuditOptions& options, QTextStream& in, QTextStream& out, QTextStream& err,
             const ConnectionFactory& connect)
{
    AuditReport report(options.format, options.Period().has_value(), options.reportPath, out, err);
    ConnectionFields fields;
    if (!options.server) {
        // The window's defaults would point a nightly run at whatever "xe" is on this machine: a
        // missing file, one without a server and one that is ignored all leave nothing to connect to.
        const QString settings = ConnectionSettingsPath();
        if (!HasSavedServer())
            return report.FailBeforeAuditing(
                QStringLiteral("nenhuma configuração de conexão encontrada (procurada em %1); informe --server")
                    .arg(settings));
        try {
            fields = ReadConnectionSettings();
        } catch (const std::exception& error) {
            return report.FailBeforeAuditing(OperatorMessage(error));
        }
    } else
        fields.server = *options.server;
    if (options.user)
        fields.usuario = *options.user;
    if (options.passwordStdin) {
        wipe(fields.senha);
        fields.senha = ReadSecretLine(in);
    }

    // One data module per job, each on its own session; the password is wiped once all are connected.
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
            wipe(job->dbLogin.Password);
        wipe(dados.dbLogin.Password);
        wipe(fields.senha);
    };
    // A period may outlast its connections: the password stays, guarded, for one reconnect.
    std::optional<GuardedSecret> keptPassword;
    try {
        if (options.Period())
            keptPassword.emplace(fields.senha);
        connectModule(dados, fields.senha);
        // Connected all the same; every job's logon would say it again.
        if (const QString warning = dados.dbLogin.LogonWarning(); !warning.isEmpty()) {
            err << ErrorLines(kAuditProgram, QStringLiteral("aviso do banco de dados: ") + warning);
            err.flush();
        }
        if (options.Period()) {
            const int jobs = options.jobs.value_or(dados.dbLogin.DefaultJobs());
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
                    wipe(session.Password);
                    throw;
                }
                wipe(session.Password);
            });
        };
        return auditPeriod(*period, jobs, report, reconnect);
    }
    return auditOneSale(options, dados, report, out, err);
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
    else
        status = runAudit(options, in, out, err, connect);
    return FinishStandardOutput(out, err, kAuditProgram, status);
}

} // namespace nuvexo
