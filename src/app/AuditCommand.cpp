/*
 * Runs one command-line audit from start to finish: arguments, connection, load, then either a
 * dump of the record sets or the checks with their report and an optional workbook. RunAudit
 * drives these stages in order, and a stage that fails ends the run with its own exit status, so a
 * later one can count on the earlier ones having succeeded. Results go to out and failures to err.
 * The password passes from the settings or standard input to the session and is wiped there as
 * soon as the connection attempt ends, whichever way it went.
 */
#include "app/AuditCommand.h"

#include "app/ConnectionSettings.h"
#include "checks/uConsistencias.h"
#include "export/WorkbookExport.h"
#include "platform/Error.h"
#include "platform/SecretInput.h"
#include "snapshot/SaleSnapshot.h"
#include "snapshot/uDmDados.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace nuvexo {

namespace {

// An unset optional means the option was not given, which differs from an empty value: no server
// sends RunAudit to the connection settings, while an empty --user still replaces the stored name.
struct AuditOptions {
    std::optional<QString> server;
    std::optional<QString> user;
    bool passwordStdin = false;
    bool snapshot = false;
    bool json = false;
    bool help = false;
    std::optional<QString> exportPath;
};

// Not derived from std::exception, so the handlers of the later stages would not catch it; only
// the one around parseOptions does.
struct UsageError {
    QString message;
};

// Reads the options; "--name value" and "--name=value" both work. A message never repeats
// an argument's value: a mistyped line may hold the password.
AuditOptions parseOptions(const QStringList& args)
{
    AuditOptions options;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (!arg.startsWith(QLatin1String("--")))
            throw UsageError{QStringLiteral("unexpected argument (number %1); options begin with --").arg(i + 1)};
        // Splits at the first '=' only: "--server=sqlite:a=b" gives the name --server and the
        // value sqlite:a=b. "--user=" gives an inline value that is empty but present.
        const qsizetype equals = arg.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? arg : arg.left(equals);
        std::optional<QString> inlineValue;
        if (equals >= 0)
            inlineValue = arg.mid(equals + 1);

        // Takes the text after '=' or else the next argument. The ++i moves the loop's own
        // counter, so the argument used up here is not read again as an option; a second call for
        // the same option would swallow one more.
        auto value = [&]() -> QString {
            if (inlineValue)
                return *inlineValue;
            if (i + 1 >= args.size())
                throw UsageError{name + QStringLiteral(" needs a value")};
            return args[++i];
        };
        // A switch with a value is refused, so "--snapshot=no" is an error and does not turn the
        // snapshot on.
        auto flag = [&](bool& target) {
            if (inlineValue)
                throw UsageError{name + QStringLiteral(" takes no value")};
            target = true;
        };

        if (name == QLatin1String("--server")) {
            options.server = value();
            if (options.server->isEmpty())
                throw UsageError{QStringLiteral("--server needs a connect identifier")};
        } else if (name == QLatin1String("--user")) {
            options.user = value();
        } else if (name == QLatin1String("--password-stdin")) {
            flag(options.passwordStdin);
        } else if (name == QLatin1String("--snapshot")) {
            flag(options.snapshot);
        } else if (name == QLatin1String("--help")) {
            flag(options.help);
        } else if (name == QLatin1String("--format")) {
            const QString format = value();
            if (format == QLatin1String("json"))
                options.json = true;
            else if (format == QLatin1String("text"))
                options.json = false;
            else
                throw UsageError{QStringLiteral("--format is text or json")};
        } else if (name == QLatin1String("--export")) {
            options.exportPath = value();
            if (options.exportPath->isEmpty())
                throw UsageError{QStringLiteral("--export needs a file name")};
        } else if (name == QLatin1String("--password")) {
            // Thrown before value() is called, so neither "--password abc" nor "--password=abc"
            // gets its text into a message.
            throw UsageError{QStringLiteral("a password is never given as an argument; use --password-stdin")};
        } else {
            throw UsageError{QStringLiteral("unknown option ") + name};
        }
    }
    // Conflicts are checked after the loop, so they are found whichever option came first.
    if (options.snapshot && options.json)
        throw UsageError{QStringLiteral("--snapshot prints text only")};
    if (options.snapshot && options.exportPath)
        throw UsageError{QStringLiteral("--export writes the workbook of a checked sale; it does not go with --snapshot")};
    return options;
}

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
        // The loop moves the set's own cursor and leaves it at the end; code that needs a current
        // record afterwards must position the set again.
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
    // QJsonObject keeps its keys sorted, so the fields come out by name and not in the record
    // set's order.
    QJsonObject sale;
    for (const Field& field : dados.cdsQXPEDCECF.Fields()) {
        if (field.FieldName() == QLatin1String("ID") || field.FieldName() == QLatin1String("DADOSID"))
            continue;
        // A missing value becomes JSON null and cannot be taken for 0. Integers pass through a
        // double, which holds them exactly up to 2^53.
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
    // Writing to a shared string would first copy it, so fill() would blank the copy and leave the
    // other holder's characters in place. A shared string is therefore only let go.
    if (!secret.isDetached()) {
        secret.clear();
        return;
    }
    secret.fill(QChar(u'\0'));
    secret.clear();
}

} // namespace

// Printed to out for --help and to err after a wrong command line. The exit statuses in the text
// are typed by hand and must be kept equal to AuditExit.
QString AuditUsage()
{
    return QStringLiteral(
        "Usage: nuvexo-audit [--server ID] [--user NAME] [--password-stdin] [--snapshot] [--format text|json]\n"
        "                    [--export FILE.xlsx]\n"
        "Loads the latest sale of today from the store's sales database, runs the consistency checks and\n"
        "prints every inconsistency, one a line.\n"
        "  --server ID        connect identifier: an Oracle service name, or sqlite:PATH for a SQLite copy;\n"
        "                     without it, server, user and password come from the connection settings\n"
        "  --user NAME        database user\n"
        "  --password-stdin   read the password from the first line of standard input\n"
        "  --snapshot         print the loaded record sets instead of checking them\n"
        "  --format text|json the report's form (default text)\n"
        "  --export FILE.xlsx after the checks, also write the loaded sale to that workbook\n"
        "  --help             print this text\n"
        "Exit status: 0 nothing diverged, 1 inconsistencies listed, 2 no sale today, 3 connection or load\n"
        "failed, 4 a check failed, 5 the workbook could not be written, 64 wrong usage.\n");
}

int RunAudit(const QStringList& args, QTextStream& in, QTextStream& out, QTextStream& err,
             const ConnectionFactory& connect)
{
    AuditOptions options;
    try {
        options = parseOptions(args);
    } catch (const UsageError& error) {
        err << "nuvexo-audit: " << error.message << '\n' << AuditUsage();
        err.flush();
        return AuditUsageError;
    }
    // Looked at only once the whole line has parsed, so --help beside a mistaken option still ends
    // with AuditUsageError.
    if (options.help) {
        out << AuditUsage();
        out.flush();
        return AuditClean;
    }

    // Each stage reports its own failure with its exit status, whatever the exception.
    auto failed = [&](const std::exception& error, int status) {
        err << OperatorMessage(error) << '\n';
        err.flush();
        return status;
    };

    // With --server the settings are not read at all: user and password start empty and come only
    // from --user and --password-stdin.
    ConnectionFields fields;
    try {
        if (!options.server)
            fields = ReadConnectionSettings();
        else
            fields.server = *options.server;
    } catch (const std::exception& error) {
        return failed(error, AuditLoadFailed);
    }
    if (options.user)
        fields.usuario = *options.user;
    if (options.passwordStdin) {
        // Assigning alone would release the old password's characters without overwriting them.
        wipe(fields.senha);
        fields.senha = ReadSecretLine(in);
    }

    TdmDados dados;
    if (connect)
        dados.dbLogin.SetConnectionFactory(connect);
    dados.dbLogin.Server = fields.server;
    dados.dbLogin.Username = fields.usuario;
    // Moved, not copied: a copy would share the characters with fields.senha, and wipe() could
    // then only let go of them.
    dados.dbLogin.Password = std::move(fields.senha);
    try {
        dados.dbLogin.SetConnected(true);
    } catch (const std::exception& error) {
        wipe(dados.dbLogin.Password);
        return failed(error, AuditLoadFailed);
    }
    wipe(dados.dbLogin.Password);

    // The load reports through its outcome: a failure gives its message and status 3, a day
    // without sales gives status 2.
    const SnapshotLoad load = LoadSaleSnapshot(dados);
    if (!load.Loaded()) {
        const bool loadFailed = load.outcome == SnapshotLoad::Outcome::Failed;
        err << (loadFailed ? load.message : QStringLiteral("Não existem dados a serem validados!")) << '\n';
        err.flush();
        return loadFailed ? AuditLoadFailed : AuditNoSale;
    }

    // Status 0 here says only that the sets were printed, since no check has run.
    if (options.snapshot) {
        try {
            printSnapshot(dados, out);
        } catch (const std::exception& error) {
            return failed(error, AuditLoadFailed);
        }
        out.flush();
        return AuditClean;
    }

    InconsistencyList list;
    try {
        // If a check throws, the messages gathered so far are not printed, because output starts
        // only after the checks return.
        ValidaInconsistencias(dados, list);
        if (options.json) {
            out << QString::fromUtf8(jsonReport(dados, list));
        } else {
            for (const QString& message : list.Messages())
                out << message << '\n';
        }
    } catch (const std::exception& error) {
        return failed(error, AuditCheckFailed);
    }
    // Flushed before the export, so the report is already out if the workbook fails. Status 5 then
    // takes the place of 0 or 1.
    out.flush();

    if (options.exportPath) {
        try {
            WriteWorkbookFile(dados, *options.exportPath);
        } catch (const std::exception& error) {
            return failed(error, AuditExportFailed);
        }
    }
    return list.IsEmpty() ? AuditClean : AuditInconsistencies;
}

} // namespace nuvexo
