#include "app/AuditCommand.h"

#include "app/ConnectionSettings.h"
#include "checks/uConsistencias.h"
#include "export/AuditWorkbook.h"
#include "export/WorkbookExport.h"
#include "platform/Error.h"
#include "snapshot/SaleSnapshot.h"
#include "snapshot/uDmDados.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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

// The header's values (the row numbers left out) and the messages in run order.
QByteArray jsonReport(TdmDados& dados, const InconsistencyList& list)
{
    QJsonObject sale;
    for (const Field& field : dados.cdsQXPEDCECF.Fields()) {
        if (field.FieldName() == QLatin1String("ID") || field.FieldName() == QLatin1String("DADOSID"))
            continue;
        if (field.IsNull())
            sale.insert(field.FieldName(), QJsonValue::Null);
        else if (field.Kind() == FieldKind::Integer)
            sale.insert(field.FieldName(), static_cast<qint64>(field.AsFloat()));
        else
            sale.insert(field.FieldName(), field.AsFloat());
    }
    QJsonObject report;
    report.insert(QStringLiteral("sale"), sale);
    report.insert(QStringLiteral("inconsistencies"), QJsonArray::fromStringList(list.Messages()));
    return QJsonDocument(report).toJson(QJsonDocument::Indented);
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

// Writes the audit workbook of --report; false, with the message on err, when it could not be written.
bool writeReport(const QString& path, const std::vector<AuditedSale>& sales, QTextStream& err)
{
    try {
        AuditWorkbook book(path);
        for (const AuditedSale& sale : sales)
            book.Add(sale);
        book.Save();
        return true;
    } catch (const Error& error) {
        err << ErrorLines(AuditProgram, error.message());
        err.flush();
        return false;
    }
}

// The loaded sale as the audit workbook lists it, named by its own statement.
bool writeSaleReport(const QString& path, TdmDados& dados, const InconsistencyList& list,
                     const std::optional<QString>& checkError, QTextStream& err)
{
    AuditedSale sale;
    try {
        sale.identity = LatestSaleIdentity(dados.dbLogin, std::nullopt).value_or(SaleIdentity{});
    } catch (const Error& error) {
        err << ErrorLines(AuditProgram, error.message());
        err.flush();
        return false;
    }
    sale.status = checkError       ? AuditedSaleStatus::CheckFailed
                  : list.IsEmpty() ? AuditedSaleStatus::Clean
                                   : AuditedSaleStatus::Inconsistent;
    sale.error = checkError.value_or(QString());
    sale.findings = list.Findings();
    return writeReport(path, {sale}, err);
}

// The run itself, once the options are known to be runnable.
int runAudit(const AuditOptions& options, QTextStream& in, QTextStream& out, QTextStream& err,
             const ConnectionFactory& connect)
{
    ConnectionFields fields;
    if (!options.server) {
        // The window's defaults would point a nightly run at whatever "xe" is on this machine.
        const QString settings = ConnectionSettingsPath();
        if (!QFileInfo(settings).isFile()) {
            err << ErrorLines(AuditProgram, QStringLiteral("nenhuma configuração de conexão encontrada (procurada em "
                                                           "%1); informe --server")
                                                .arg(settings));
            err.flush();
            return AuditLoadFailed;
        }
        fields = ReadConnectionSettings();
    } else
        fields.server = *options.server;
    if (options.user)
        fields.usuario = *options.user;
    if (options.passwordStdin) {
        wipe(fields.senha);
        fields.senha = in.readLine();
    }

    TdmDados dados;
    if (connect)
        dados.dbLogin.SetConnectionFactory(connect);
    dados.dbLogin.Server = fields.server;
    dados.dbLogin.Username = fields.usuario;
    dados.dbLogin.Password = std::move(fields.senha);
    try {
        dados.dbLogin.SetConnected(true);
    } catch (const Error& error) {
        wipe(dados.dbLogin.Password);
        err << ErrorLines(AuditProgram, error.message());
        err.flush();
        return AuditLoadFailed;
    }
    wipe(dados.dbLogin.Password);

    std::optional<QString> loadError;
    if (!LoadSaleSnapshot(dados, [&](const QString& message) { loadError = message; })) {
        err << ErrorLines(AuditProgram, loadError.value_or(QStringLiteral("Não existem dados a serem validados!")));
        err.flush();
        if (loadError)
            return AuditLoadFailed;
        if (options.reportPath && !writeReport(*options.reportPath, {}, err))
            return AuditExportFailed;
        return AuditNoSale;
    }

    if (options.snapshot) {
        printSnapshot(dados, out);
        out.flush();
        return AuditClean;
    }

    InconsistencyList list;
    try {
        ValidaInconsistencias(dados, list);
    } catch (const Error& error) {
        err << ErrorLines(AuditProgram, error.message());
        err.flush();
        if (options.reportPath)
            writeSaleReport(*options.reportPath, dados, list, error.message(), err);
        return AuditCheckFailed;
    }

    if (options.format == AuditFormat::Json) {
        out << QString::fromUtf8(jsonReport(dados, list));
    } else {
        for (const QString& message : list.Messages())
            out << message << '\n';
    }
    out.flush();

    int status = list.IsEmpty() ? AuditClean : AuditInconsistencies;
    if (options.exportPath) {
        try {
            WriteWorkbookFile(dados, *options.exportPath);
        } catch (const Error& error) {
            err << ErrorLines(AuditProgram, error.message());
            err.flush();
            status = AuditExportFailed;
        }
    }
    if (options.reportPath && !writeSaleReport(*options.reportPath, dados, list, std::nullopt, err))
        status = AuditExportFailed;
    return status;
}

} // namespace

int RunAudit(const QStringList& args, QTextStream& in, QTextStream& out, QTextStream& err,
             const ConnectionFactory& connect)
{
    AuditOptions options;
    try {
        options = ParseAuditOptions(args);
    } catch (const CommandLineError& error) {
        PrintUsageError(err, AuditProgram, error.message());
        return AuditUsageError;
    }
    int status = AuditClean;
    if (options.help)
        out << AuditUsage();
    else if (options.version)
        out << VersionLine(AuditProgram);
    else
        status = runAudit(options, in, out, err, connect);
    return FinishStandardOutput(out, err, AuditProgram, status);
}

} // namespace nuvexo
