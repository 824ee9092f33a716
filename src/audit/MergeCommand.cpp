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
#include <QTemporaryFile>

#include <functional>
#include <vector>

namespace nuvexo {

namespace {

// A whole number of the JSON text; none for null. Throws the fault for anything else.
std::optional<qint64> integerOf(const QJsonValue& value, const char* name)
{
    if (value.isNull())
        return std::nullopt;
    const qint64 number = value.toInteger();
    if (!value.isDouble() || double(number) != value.toDouble())
        throw Error(QStringLiteral("%1 não é um número inteiro").arg(QLatin1String(name)));
    return number;
}

QString textOf(const QJsonValue& value, const char* name)
{
    if (!value.isString())
        throw Error(QStringLiteral("%1 não é um texto").arg(QLatin1String(name)));
    return value.toString();
}

std::optional<AuditStatus> statusNamed(const QString& name)
{
    // Compares against StatusName itself, so the names are not listed a second time here. A status
    // left out of this list would read back as unknown.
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
    if (!status || *status == AuditStatus::NoSale)
        throw Error(QStringLiteral("status não é o de uma venda"));
    sale.status = *status;
    if (sale.status == AuditStatus::CheckFailed || sale.status == AuditStatus::LoadFailed)
        sale.error = textOf(line.value(QStringLiteral("error")), "error");

    const QJsonObject header = line.value(QStringLiteral("header")).toObject();
    for (auto field = header.begin(); field != header.end(); ++field) {
        // A whole number is written alike as an integer or as a double: either reads back the same.
        const QJsonValue value = field.value();
        if (!value.isNull() && !value.isDouble())
            throw Error(QStringLiteral("header não é um número"));
        const bool whole = value.isDouble() && double(value.toInteger()) == value.toDouble();
        sale.header.push_back({field.key(), value.isNull() ? std::nullopt : std::optional(value.toDouble()), whole});
    }
    for (const QJsonValue item : line.value(QStringLiteral("findings")).toArray())
        sale.findings.push_back(FindingFromJson(item.toObject()));
    return sale;
}

// The first key that comes twice in one object of a line's JSON text, which QJsonDocument would
// silently read as its last value. The text is known to be valid JSON.
std::optional<QString> duplicateKey(const QByteArray& text)
{
    std::vector<std::optional<QSet<QString>>> levels; // each open object's keys so far; none for an array
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '{' || c == '[') {
            levels.emplace_back(c == '{' ? std::optional(QSet<QString>()) : std::nullopt);
        } else if (c == '}' || c == ']') {
            levels.pop_back();
        } else if (c == '"') {
            const qsizetype start = i;
            for (++i; text[i] != '"'; ++i)
                if (text[i] == '\\')
                    ++i;
            qsizetype next = i + 1;
            while (next < text.size() && QChar::isSpace(uchar(text[next])))
                ++next;
            if (next == text.size() || text[next] != ':' || levels.empty() || !levels.back())
                continue;
            const QByteArray quoted = text.mid(start, i - start + 1);
            // An escaped key reads as what it stands for, as QJsonDocument reads it.
            const QString key = quoted.contains('\\')
                                    ? QJsonDocument::fromJson('[' + quoted + ']').array().at(0).toString()
                                    : QString::fromUtf8(quoted.mid(1, quoted.size() - 2));
            if (levels.back()->contains(key))
                return key;
            levels.back()->insert(key);
        }
    }
    return std::nullopt;
}

// One line of the files read, and where it stands.
struct Line {
    const QString& file;
    qint64 number = 0;
    QByteArray bytes;
    QJsonObject object;
};

// Never returns, so the code after a call to it can take the tested condition as met.
[[noreturn]] void refuse(const Line& line, const QString& fault)
{
    throw Error(
        QStringLiteral("%1, linha %2: %3").arg(QDir::toNativeSeparators(line.file)).arg(line.number).arg(fault));
}

QString fileName(const QString& path)
{
    return path == QLatin1String("-") ? QStringLiteral("a entrada padrão") : QDir::toNativeSeparators(path);
}

// The lines of one input, read once from its start to its end: a file, a pipe, a FIFO, or standard
// input for "-". Hands each line that is not blank to `take`; a line that is no JSON object, or whose
// objects repeat a key, is refused unless the lines were checked before.
enum class Lines { Unchecked, Checked };

void readInput(const QString& path, QTextStream& in, Lines lines, const std::function<void(const Line&)>& take)
{
    qint64 number = 0;
    const auto line = [&](QByteArray bytes) {
        ++number;
        if (bytes.trimmed().isEmpty())
            return;
        Line read{path == QLatin1String("-") ? fileName(path) : path, number, std::move(bytes), {}};
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(read.bytes, &error);
        if (lines == Lines::Unchecked && (error.error != QJsonParseError::NoError || !document.isObject()))
            refuse(read, QStringLiteral("não é um objeto JSON"));
        if (const std::optional<QString> key = lines == Lines::Unchecked ? duplicateKey(read.bytes) : std::nullopt)
            refuse(read, QStringLiteral("a chave %1 aparece duas vezes").arg(*key));
        read.object = document.object();
        take(read);
    };
    if (path == QLatin1String("-")) {
        QString text;
        while (in.readLineInto(&text))
            line(text.toUtf8());
        return;
    }
    QFile file(path);
    const auto failed = [&] {
        return Error(QStringLiteral("Não foi possível ler o arquivo %1: %2").arg(fileName(path), file.errorString()));
    };
    if (!file.open(QIODevice::ReadOnly))
        throw failed();
    // A pipe has no end to test before a read: a read that gives nothing is the end.
    for (QByteArray bytes = file.readLine(); !bytes.isEmpty(); bytes = file.readLine())
        line(bytes.endsWith('\n') ? bytes.chopped(1) : bytes);
    if (file.error() != QFileDevice::NoError)
        throw failed();
}

// What each line is: a sale of a store, the end of a store, or the failure of a whole run.
enum class LineKind { Sale, StoreEnd };

// Tells the kinds apart by two keys: a sale has a store and no schema, a closing line has both,
// and a run that failed before its first store has a schema and no store.
LineKind kindOf(const Line& line)
{
    const QJsonValue schema = line.object.value(QStringLiteral("schema"));
    if (schema.isUndefined()) {
        if (!line.object.value(QStringLiteral("store")).isString())
            refuse(line, QStringLiteral("uma linha do esquema 1, de uma execução sem lojas; --merge junta as linhas "
                                        "JSON (--format jsonl) de execuções com --stores ou --store"));
        return LineKind::Sale;
    }
    // toInt gives 0 for a text or a fraction, so only the number 2 goes on.
    if (schema.toInt() != 2 || !schema.isDouble())
        refuse(line, QStringLiteral("uma linha do esquema %1; --merge junta as linhas do esquema 2, de execuções com "
                                    "--stores ou --store")
                         .arg(JsonString(schema)));
    if (!line.object.value(QStringLiteral("store")).isString())
        refuse(line, QStringLiteral("a execução não auditou nenhuma loja: %1")
                         .arg(line.object.value(QStringLiteral("error")).toString()));
    return LineKind::StoreEnd;
}

// A store being read: what its sales add up to, worked out again rather than taken from its
// closing line.
struct OpenStore {
    QString name;
    qint64 sales = 0;
    AuditStatus status = AuditStatus::Clean; // the worst of its sales'
    QSet<qint64> numbers;
};

// The closing line must say what the store's sales say: the same count, the worst of their
// statuses, or a failure (no sale, a failed load) with its message.
void checkStoreEnd(const QJsonObject& end, const OpenStore& store)
{
    textOf(end.value(QStringLiteral("server")), "server");
    const std::optional<AuditStatus> status = statusNamed(textOf(end.value(QStringLiteral("status")), "status"));
    if (!status)
        throw Error(QStringLiteral("status desconhecido"));
    const QJsonValue error = end.value(QStringLiteral("error"));
    if (!error.isNull() && !error.isString())
        throw Error(QStringLiteral("error não é um texto"));
    const bool failed = !error.toString().isEmpty();
    if (integerOf(end.value(QStringLiteral("sales")), "sales") != store.sales)
        throw Error(QStringLiteral("a linha final da loja conta %1 vendas, mas vieram %2")
                        .arg(end.value(QStringLiteral("sales")).toInteger())
                        .arg(store.sales));
    const bool agrees = *status == AuditStatus::NoSale       ? store.sales == 0 && failed
                        : *status == AuditStatus::LoadFailed ? failed || store.status == AuditStatus::LoadFailed
                                                             : *status == store.status && !failed;
    if (!agrees)
        throw Error(QStringLiteral("a linha final da loja diz %1%2, mas as suas vendas dão %3")
                        .arg(StatusName(*status), failed ? QStringLiteral(" com erro") : QString(),
                             store.sales == 0 ? QStringLiteral("nenhuma venda") : StatusName(store.status)));
}

// Reads every input once, in order, and checks it whole; the lines that pass are kept in spool for
// the report, so that a merge that would fail halfway writes nothing.
void checkInputs(const QStringList& paths, QTextStream& in, QFileDevice& spool)
{
    QSet<QString> seen; // the stores so far, letter case aside
    std::optional<OpenStore> open;
    for (const QString& path : paths) {
        bool anyStore = false;
        readInput(path, in, Lines::Unchecked, [&](const Line& line) {
            const LineKind kind = kindOf(line);
            const QString store = line.object.value(QStringLiteral("store")).toString();
            if (open && store != open->name)
                refuse(line, QStringLiteral("a loja %1 começa antes da linha final da loja %2").arg(store, open->name));
            if (!open) {
                if (seen.contains(store.toCaseFolded()))
                    refuse(line, QStringLiteral("a loja %1 já veio antes").arg(store));
                seen.insert(store.toCaseFolded());
                open = OpenStore{store, 0, AuditStatus::Clean, {}};
                anyStore = true;
            }
            try {
                if (kind == LineKind::Sale) {
                    const SaleAudit sale = saleOf(line.object);
                    if (open->numbers.contains(sale.identity.numpedecf))
                        throw Error(QStringLiteral("a venda %1 já veio antes na loja %2")
                                        .arg(sale.identity.numpedecf)
                                        .arg(store));
                    open->numbers.insert(sale.identity.numpedecf);
                    open->status = WorseStatus(open->status, sale.status);
                    ++open->sales;
                } else {
                    checkStoreEnd(line.object, *open);
                    open.reset();
                }
            } catch (const Error& error) {
                refuse(line, error.message());
            }
            if (spool.write(line.bytes + '\n') != line.bytes.size() + 1)
                throw Error(QStringLiteral("Não foi possível gravar a cópia das linhas em %1: %2")
                                .arg(QDir::toNativeSeparators(QDir::tempPath()), spool.errorString()));
        });
        if (open)
            throw Error(QStringLiteral("%1 termina antes da linha final da loja %2").arg(fileName(path), open->name));
        if (!anyStore)
            throw Error(QStringLiteral("nenhuma loja nas linhas JSON de %1").arg(fileName(path)));
    }
    if (!spool.flush())
        throw Error(QStringLiteral("Não foi possível gravar a cópia das linhas em %1: %2")
                        .arg(QDir::toNativeSeparators(QDir::tempPath()), spool.errorString()));
}

} // namespace

int RunMerge(const AuditOptions& options, QTextStream& in, QTextStream& out, QTextStream& err)
{
    StoresReport report(options.format, options.reportPath, out, err, options.Text());
    QTemporaryFile spool(QDir::tempPath() + QStringLiteral("/nuvexo-merge-XXXXXX"));
    try {
        if (!spool.open())
            throw Error(QStringLiteral("Não foi possível criar um arquivo temporário em %1: %2")
                            .arg(QDir::toNativeSeparators(QDir::tempPath()), spool.errorString()));
        checkInputs(options.mergeFiles, in, spool);
        spool.seek(0);
    } catch (const std::exception& error) {
        return report.FailBeforeAuditing(OperatorMessage(error));
    }
    bool open = false;
    try {
        const QString copy = spool.fileName();
        readInput(copy, in, Lines::Checked, [&](const Line& line) {
            if (!open)
                report.BeginStore(line.object.value(QStringLiteral("store")).toString());
            open = true;
            if (kindOf(line) == LineKind::Sale)
                return report.Add(saleOf(line.object));
            report.EndStore(line.object.value(QStringLiteral("server")).toString(),
                            *statusNamed(line.object.value(QStringLiteral("status")).toString()),
                            line.object.value(QStringLiteral("error")).toString());
            open = false;
        });
    } catch (const std::exception& error) {
        // The copy could not be read back: the report ends where it did.
        if (open)
            report.EndStore({}, AuditStatus::LoadFailed, OperatorMessage(error));
    }
    return report.Finish();
}

} // namespace nuvexo
