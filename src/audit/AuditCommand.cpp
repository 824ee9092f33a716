#include "audit/AuditCommand.h"

#include "audit/AuditOutput.h"
#include "audit/AuditRun.h"
#include "audit/ConnectionCheck.h"
#include "checks/uConsistencias.h"
#include "export/AuditWorkbook.h"
#include "export/WorkbookExport.h"
#include "platform/secrets/SecretInput.h"
#include "platform/settings/ConnectionSettings.h"
#include "platform/system/Error.h"
#include "snapshot/SaleSnapshot.h"
#include "snapshot/uDmDados.h"

#include <QThread>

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

int exitStatusOf(AuditStatus status)
{
    switch (status) {
    case AuditStatus::Clean:
        return AuditClean;
    case AuditStatus::Inconsistent:
        return AuditInconsistencies;
    case AuditStatus::NoSale:
        return AuditNoSale;
    case AuditStatus::LoadFailed:
        return AuditLoadFailed;
    case AuditStatus::CheckFailed:
        return AuditCheckFailed;
    }
    return AuditCheckFailed;
}

QString dayText(const QDate& day)
{
    return day.toString(QStringLiteral("dd/MM/yyyy"));
}

// The audit workbook of --report, fed sale by sale. A workbook that cannot be written says so once,
// on standard error, and the run goes on: its exit status tells it at the end.
class ReportWorkbook {
public:
    ReportWorkbook(const std::optional<QString>& path, QTextStream& err) : err_(err)
    {
        if (path)
            attempt([&] { book_ = std::make_unique<AuditWorkbook>(*path); });
    }

    void Add(const SaleAudit& sale)
    {
        if (!book_)
            return;
        const AuditedSaleStatus status = sale.status == AuditStatus::CheckFailed    ? AuditedSaleStatus::CheckFailed
                                         : sale.status == AuditStatus::Inconsistent ? AuditedSaleStatus::Inconsistent
                                                                                    : AuditedSaleStatus::Clean;
        attempt([&] { book_->Add(AuditedSale{sale.identity, status, sale.error, sale.findings}); });
    }

    // The exit status once the workbook is saved: a workbook that could not be written turns a
    // complete run's status into AuditExportFailed; a failed load or check keeps its own.
    int Finish(int status)
    {
        if (book_)
            attempt([&] { book_->Save(); });
        const bool keeps = status == AuditLoadFailed || status == AuditCheckFailed;
        return failed_ && !keeps ? AuditExportFailed : status;
    }

private:
    void attempt(const std::function<void()>& step)
    {
        try {
            step();
        } catch (const std::exception& error) {
            failed_ = true;
            book_.reset(); // an unsaved workbook leaves nothing behind
            err_ << ErrorLines(kAuditProgram, OperatorMessage(error));
            err_.flush();
        }
    }

    QTextStream& err_;
    std::unique_ptr<AuditWorkbook> book_;
    bool failed_ = false;
};

// A run that stops before any sale more is audited: the message on standard error, and the output
// and the workbook say why.
int stopAuditing(AuditOutput& output, ReportWorkbook& book, AuditStatus status, const QString& message,
                 QTextStream& err)
{
    output.Finish(status, message);
    err << ErrorLines(kAuditProgram, message);
    err.flush();
    return book.Finish(exitStatusOf(status));
}

// The latest sale of today (as the window audits it), the latest sale of a chosen day, or one sale by
// its number.
int auditOneSale(const AuditOptions& options, TdmDados& dados, QTextStream& out, QTextStream& err)
{
    const std::unique_ptr<AuditOutput> output = MakeAuditOutput(options.format, false, out);
    std::optional<SaleIdentity> identity;
    QString noSale = QStringLiteral("Não existem dados a serem validados!");
    // A failed load writes no workbook; no sale writes an empty one.
    ReportWorkbook none(std::nullopt, err);
    try {
        if (options.sale) {
            noSale = QStringLiteral("Não há venda com NUMPEDECF %1.").arg(*options.sale);
            SaleStream stream(dados.dbLogin, *options.sale);
            SaleRows rows;
            if (!stream.Next(rows)) {
                ReportWorkbook empty(options.reportPath, err);
                return stopAuditing(*output, empty, AuditStatus::NoSale, noSale, err);
            }
            identity = rows.identity;
            ProvideSaleRows(dados, rows);
        } else if (options.date) {
            noSale = QStringLiteral("Não há venda em %1.").arg(dayText(*options.date));
            ReadLatestSaleOfDay(dados, *options.date);
        }
    } catch (const std::exception& error) {
        return stopAuditing(*output, none, AuditStatus::LoadFailed, OperatorMessage(error), err);
    }

    const SnapshotLoad load = LoadSaleSnapshot(dados);
    if (!load.Loaded()) {
        if (load.outcome == SnapshotLoad::Outcome::Failed)
            return stopAuditing(*output, none, AuditStatus::LoadFailed, load.message, err);
        ReportWorkbook empty(options.reportPath, err);
        return stopAuditing(*output, empty, AuditStatus::NoSale, noSale, err);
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

    // The text output names no sale: without a workbook it needs no statement more than the window runs.
    if (!identity && (options.format != AuditFormat::Text || options.reportPath)) {
        try {
            identity = LatestSaleIdentity(dados.dbLogin, options.date);
        } catch (const std::exception& error) {
            return stopAuditing(*output, none, AuditStatus::LoadFailed, OperatorMessage(error), err);
        }
    }
    const SaleAudit audit = AuditLoadedSale(dados, identity.value_or(SaleIdentity{}));
    output->Sale(audit);
    output->Finish(audit.status, audit.error);
    out.flush();
    ReportWorkbook book(options.reportPath, err);
    book.Add(audit);
    if (audit.status == AuditStatus::CheckFailed) {
        err << ErrorLines(kAuditProgram, audit.error);
        err.flush();
        return book.Finish(AuditCheckFailed);
    }

    int status = exitStatusOf(audit.status);
    if (options.exportPath) {
        try {
            WriteWorkbookFile(dados, *options.exportPath);
        } catch (const std::exception& error) {
            err << ErrorLines(kAuditProgram, OperatorMessage(error));
            err.flush();
            status = AuditExportFailed;
        }
    }
    return book.Finish(status);
}

// Every sale of the period, in NUMPEDECF order, each audited as it is audited alone.
int auditPeriod(const AuditOptions& options, const std::pair<QDate, QDate>& period, const std::vector<TdmDados*>& jobs,
                QTextStream& out, QTextStream& err)
{
    const std::unique_ptr<AuditOutput> output = MakeAuditOutput(options.format, true, out);
    ReportWorkbook book(options.reportPath, err);
    AuditStatus status = AuditStatus::Clean;
    std::size_t sales = 0;
    try {
        sales = AuditPeriod(jobs, period.first, period.second, [&](SaleAudit&& sale) {
            if (sale.status == AuditStatus::CheckFailed)
                status = AuditStatus::CheckFailed;
            else if (sale.status == AuditStatus::Inconsistent && status == AuditStatus::Clean)
                status = AuditStatus::Inconsistent;
            output->Sale(sale);
            book.Add(sale);
        });
    } catch (const std::exception& error) {
        // The workbook keeps the sales audited before the failed load.
        return stopAuditing(*output, book, AuditStatus::LoadFailed, OperatorMessage(error), err);
    }
    if (sales == 0) {
        const QString noSale =
            period.first == period.second
                ? QStringLiteral("Não há venda em %1.").arg(dayText(period.first))
                : QStringLiteral("Não há venda de %1 a %2.").arg(dayText(period.first), dayText(period.second));
        return stopAuditing(*output, book, AuditStatus::NoSale, noSale, err);
    }
    output->Finish(status, {});
    out.flush();
    return book.Finish(exitStatusOf(status));
}

// A run that fails before any sale is read (no settings, or no connection): the message on standard
// error, and a JSON report is still its one document.
int failBeforeAuditing(const AuditOptions& options, const QString& message, QTextStream& out, QTextStream& err)
{
    if (options.format == AuditFormat::Json) {
        MakeAuditOutput(options.format, options.Period().has_value(), out)->Finish(AuditStatus::LoadFailed, message);
        out.flush();
    }
    err << ErrorLines(kAuditProgram, message);
    err.flush();
    return AuditLoadFailed;
}

// The run itself, once the options are known to be runnable.
int runAudit(const AuditOptions& options, QTextStream& in, QTextStream& out, QTextStream& err,
             const ConnectionFactory& connect)
{
    ConnectionFields fields;
    if (!options.server) {
        // The window's defaults would point a nightly run at whatever "xe" is on this machine: a
        // missing file, one without a server and one that is ignored all leave nothing to connect to.
        const QString settings = ConnectionSettingsPath();
        if (!HasSavedServer())
            return failBeforeAuditing(
                options,
                QStringLiteral("nenhuma configuração de conexão encontrada (procurada em %1); informe --server")
                    .arg(settings),
                out, err);
        try {
            fields = ReadConnectionSettings();
        } catch (const std::exception& error) {
            return failBeforeAuditing(options, OperatorMessage(error), out, err);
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
    try {
        connectModule(dados, fields.senha);
        // Connected all the same; every job's logon would say it again.
        if (const QString warning = dados.dbLogin.LogonWarning(); !warning.isEmpty()) {
            err << ErrorLines(kAuditProgram, QStringLiteral("aviso do banco de dados: ") + warning);
            err.flush();
        }
        if (options.Period()) {
            const bool sqlite = dados.dbLogin.Dialect() == SqlDialect::Sqlite;
            const int jobs = options.jobs.value_or(sqlite ? std::max(1, QThread::idealThreadCount()) : 1);
            for (int job = 1; job < jobs; ++job) {
                moreJobs.push_back(std::make_unique<TdmDados>());
                connectModule(*moreJobs.back(), fields.senha);
            }
        }
    } catch (const std::exception& error) {
        wipeAll();
        return failBeforeAuditing(options, OperatorMessage(error), out, err);
    }
    wipeAll();

    if (options.checkConnection)
        return CheckConnection(dados, out, err);
    if (const auto period = options.Period()) {
        std::vector<TdmDados*> jobs{&dados};
        for (const std::unique_ptr<TdmDados>& job : moreJobs)
            jobs.push_back(job.get());
        return auditPeriod(options, *period, jobs, out, err);
    }
    return auditOneSale(options, dados, out, err);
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
