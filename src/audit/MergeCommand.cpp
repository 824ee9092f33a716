// nuvexo-audit --merge: joins the JSON lines of runs over disjoint stores into the one report a single run would give.
#include "audit/MergeCommand.h"

#include "audit/AuditOutput.h"
#include "audit/StoresReport.h"
#include "platform/system/Error.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <functional>

namespace nuvexo {

namespace {

// The number as a whole number, when it is one that fits.
std::optional<qint64> wholeNumber(const QJsonValue& value)
{
    const qint64 number = value.toInteger();
    if (!value.isDouble() || double(number) != value.toDouble())
        return std::nullopt;
    return number;
}

// A whole number of the JSON text; none for null. Throws the fault for anything else.
std::optional<qint64> integerOf(const QJsonValue& value, const char* name)
{
    if (value.isNull())
        return std::nullopt;
    const std::optional<qint64> number = wholeNumber(value);
    if (!number)
        throw Error(QStringLiteral("%1 não é um número inteiro").arg(QLatin1String(name)));
    return number;
}

std::optional<double> numberOf(const QJsonValue& value, const char* name)
{
    if (value.isNull())
        return std::nullopt;
    if (!value.isDouble())
        throw Error(QStringLiteral("%1 não é um número").arg(QLatin1String(name)));
    return value.toDouble();
}

QString textOf(const QJsonValue& value, const char* name)
{
    if (!value.isString())
        throw Error(QStringLiteral("%1 não é um texto").arg(QLatin1String(name)));
    return value.toString();
}

std::optional<AuditStatus> statusNamed(const QString& name)
{
    for (AuditStatus status : {AuditStatus::Clean, AuditStatus::Inconsistent, AuditStatus::NoSale,
                               AuditStatus::LoadFailed, AuditStatus::CheckFailed})
        if (StatusName(status) == name)
            return status;
    return std::nullopt;
}

// The sale of a line, as SaleJson wrote it.
SaleAudit saleOf(const QJsonObject& line)
{
    SaleAudit sale;
    const std::optional<qint64> numpedecf = integerOf(line.value(QStringLiteral("numpedecf")), "numpedecf");
    if (!numpedecf)
        throw Error(QStringLiteral("numpedecf não é um número inteiro"));
    sale.identity.numpedecf = *numpedecf;
    sale.identity.numcupom = integerOf(line.value(QStringLiteral("numcupom")), "numcupom");
    sale.identity.numcaixafiscal = integerOf(line.value(QStringLiteral("numcaixafiscal")), "numcaixafiscal");
    if (const QJsonValue data = line.value(QStringLiteral("data")); !data.isNull()) {
        sale.identity.data = QDate::fromString(textOf(data, "data"), Qt::ISODate);
        if (!sale.identity.data.isValid())
            throw Error(QStringLiteral("data não é uma data AAAA-MM-DD"));
    }
    const std::optional<AuditStatus> status = statusNamed(textOf(line.value(QStringLiteral("status")), "status"));
    if (!status || *status == AuditStatus::NoSale || *status == AuditStatus::LoadFailed)
        throw Error(QStringLiteral("status não é o de uma venda"));
    sale.status = *status;
    if (sale.status == AuditStatus::CheckFailed)
        sale.error = textOf(line.value(QStringLiteral("error")), "error");

    const QJsonObject header = line.value(QStringLiteral("header")).toObject();
    for (auto field = header.begin(); field != header.end(); ++field) {
        // A whole number is written alike as an integer or as a double: either reads back the same.
        const std::optional<double> number = numberOf(field.value(), "header");
        sale.header.push_back({field.key(), number, number && wholeNumber(field.value())});
    }
    for (const QJsonValue item : line.value(QStringLiteral("findings")).toArray()) {
        const QJsonObject finding = item.toObject();
        sale.findings.push_back(Finding{
            textOf(finding.value(QStringLiteral("check")), "check"),
            textOf(finding.value(QStringLiteral("message")), "message"),
            numberOf(finding.value(QStringLiteral("expected")), "expected"),
            numberOf(finding.value(QStringLiteral("found")), "found"),
            numberOf(finding.value(QStringLiteral("difference")), "difference"),
            finding.value(QStringLiteral("tolerance_applied")).toBool(),
            integerOf(finding.value(QStringLiteral("numseq")), "numseq"),
            integerOf(finding.value(QStringLiteral("codprod")), "codprod"),
            integerOf(finding.value(QStringLiteral("codprodmp")), "codprodmp"),
        });
    }
    return sale;
}

// One line of the files read, and where it stands.
struct Line {
    const QString& file;
    qint64 number = 0;
    QJsonObject object;
};

[[noreturn]] void refuse(const Line& line, const QString& fault)
{
    throw Error(
        QStringLiteral("%1, linha %2: %3").arg(QDir::toNativeSeparators(line.file)).arg(line.number).arg(fault));
}

// Reads every line of every file in order, each handed to `take` as an object.
void readLines(const QStringList& files, const std::function<void(const Line&)>& take,
               const std::function<void(const QString& file)>& fileDone)
{
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw Error(QStringLiteral("Não foi possível ler o arquivo %1: %2")
                            .arg(QDir::toNativeSeparators(path), file.errorString()));
        qint64 number = 0;
        while (!file.atEnd()) {
            const QByteArray bytes = file.readLine();
            ++number;
            if (bytes.trimmed().isEmpty())
                continue;
            Line line{path, number, {}};
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
            if (error.error != QJsonParseError::NoError || !document.isObject())
                refuse(line, QStringLiteral("não é um objeto JSON"));
            line.object = document.object();
            take(line);
        }
        if (file.error() != QFileDevice::NoError)
            throw Error(QStringLiteral("Não foi possível ler o arquivo %1: %2")
                            .arg(QDir::toNativeSeparators(path), file.errorString()));
        fileDone(path);
    }
}

// What each line is: a sale of a store, the end of a store, or the failure of a whole run.
enum class LineKind { Sale, StoreEnd };

LineKind kindOf(const Line& line)
{
    const QJsonValue schema = line.object.value(QStringLiteral("schema"));
    if (schema.isUndefined()) {
        if (!line.object.value(QStringLiteral("store")).isString())
            refuse(line, QStringLiteral("uma linha do esquema 1, de uma execução sem lojas; --merge junta as linhas "
                                        "JSON (--format jsonl) de execuções com --stores ou --store"));
        return LineKind::Sale;
    }
    if (schema.toInt() != 2 || !schema.isDouble())
        refuse(line, QStringLiteral("uma linha do esquema %1; --merge junta as linhas do esquema 2, de execuções com "
                                    "--stores ou --store")
                         .arg(JsonString(schema)));
    if (!line.object.value(QStringLiteral("store")).isString())
        refuse(line, QStringLiteral("a execução não auditou nenhuma loja: %1")
                         .arg(line.object.value(QStringLiteral("error")).toString()));
    return LineKind::StoreEnd;
}

// Checks every file before the report begins: a merge that would fail halfway writes nothing.
void checkFiles(const QStringList& files)
{
    QSet<QString> seen; // the stores so far, letter case aside
    std::optional<QString> open;
    qint64 sales = 0;
    readLines(
        files,
        [&](const Line& line) {
            const LineKind kind = kindOf(line);
            const QString store = line.object.value(QStringLiteral("store")).toString();
            if (open && store != *open)
                refuse(line, QStringLiteral("a loja %1 começa antes da linha final da loja %2").arg(store, *open));
            if (!open) {
                if (seen.contains(store.toCaseFolded()))
                    refuse(line, QStringLiteral("a loja %1 já veio antes").arg(store));
                seen.insert(store.toCaseFolded());
                open = store;
                sales = 0;
            }
            try {
                if (kind == LineKind::Sale) {
                    saleOf(line.object);
                    ++sales;
                    return;
                }
                textOf(line.object.value(QStringLiteral("server")), "server");
                if (!statusNamed(textOf(line.object.value(QStringLiteral("status")), "status")))
                    throw Error(QStringLiteral("status desconhecido"));
                if (integerOf(line.object.value(QStringLiteral("sales")), "sales") != sales)
                    throw Error(QStringLiteral("a linha final da loja conta %1 vendas, mas vieram %2")
                                    .arg(line.object.value(QStringLiteral("sales")).toInteger())
                                    .arg(sales));
            } catch (const Error& error) {
                refuse(line, error.message());
            }
            open.reset();
        },
        [&](const QString& file) {
            if (open)
                throw Error(QStringLiteral("%1 termina antes da linha final da loja %2")
                                .arg(QDir::toNativeSeparators(file), *open));
        });
    if (seen.isEmpty())
        throw Error(QStringLiteral("nenhuma loja nas linhas JSON de %1").arg(files.join(QStringLiteral(", "))));
}

} // namespace

int RunMerge(const AuditOptions& options, QTextStream& out, QTextStream& err)
{
    StoresReport report(options.format, options.reportPath, out, err);
    try {
        checkFiles(options.mergeFiles);
    } catch (const std::exception& error) {
        return report.FailBeforeAuditing(OperatorMessage(error));
    }
    bool open = false;
    try {
        readLines(
            options.mergeFiles,
            [&](const Line& line) {
                if (!open)
                    report.BeginStore(line.object.value(QStringLiteral("store")).toString());
                open = true;
                if (kindOf(line) == LineKind::Sale)
                    return report.Add(saleOf(line.object));
                report.EndStore(line.object.value(QStringLiteral("server")).toString(),
                                *statusNamed(line.object.value(QStringLiteral("status")).toString()),
                                line.object.value(QStringLiteral("error")).toString());
                open = false;
            },
            [](const QString&) {});
    } catch (const std::exception& error) {
        // The files changed after they were checked: the report ends where they did.
        if (open)
            report.EndStore({}, AuditStatus::LoadFailed, OperatorMessage(error));
    }
    return report.Finish();
}

} // namespace nuvexo
