// nuvexo-demo-store: its options, its usage text and the demo store written where it is asked.
#include "demo/DemoStoreCommand.h"

#include "demo/DemoStore.h"
#include "platform/system/CommandLine.h"
#include "platform/system/Error.h"

#include <QCommandLineParser>
#include <cstdint>
#include <exception>

namespace nuvexo::demo {

namespace {

// Used both as the program name the parser expects first in its list and as the name in the
// version line and the error messages.
constexpr char kProgram[] = "nuvexo-demo-store";

// The limits and defaults written here repeat those in parse and DemoStoreOptions; a change to one
// needs the same change in the other. The text is UTF-8 and has to be decoded as such when
// printed.
const char kUsage[] =
    "Uso: nuvexo-demo-store [OPÇÕES] [--] ARQUIVO\n"
    "Grava uma loja de demonstração em SQLite: vendas em dias anteriores, várias vendas consistentes hoje\n"
    "e, como última venda de hoje, uma com cesta e divergências deliberadas.\n"
    "\n"
    "Opções:\n"
    "  --seed N            a semente do gerador (padrão 1); a mesma semente grava a mesma loja\n"
    "  --items N           itens da última venda de hoje, pelo menos 3 (padrão 6)\n"
    "  --days N            dias anteriores com vendas (padrão 3)\n"
    "  --history-items N   linhas de itens em todos os dias anteriores (padrão: 8 vendas curtas por dia)\n"
    "  --sales-per-day N   N vendas em cada dia anterior, algumas com uma divergência deliberada\n"
    "  --force             substitui ARQUIVO quando ele existe\n"
    "  -h, --help          mostra este texto\n"
    "  --version           mostra a versão\n"
    "  --                  encerra as opções: o que vem depois é o ARQUIVO\n"
    "\n"
    "Status de saída: 0 gravada, 1 falha ao gravar, 64 uso incorreto, 70 erro interno inesperado, 74 falha\n"
    "ao escrever a saída padrão.\n";

// A fault in the command line; its text names the fault, never a value the user typed.
struct UsageError {
    QString message;
};

// Reads a signed option value with both bounds included. Empty, non-numeric and overflowing text
// all fail the conversion and get the same message as a value out of range.
std::int64_t number(const QCommandLineParser& parser, const QString& option, std::int64_t low, std::int64_t high)
{
    bool ok = false;
    const qlonglong value = parser.value(option).toLongLong(&ok);
    // The conversion flag must be tested as well as the range: failed text converts to 0, which
    // --days and --history-items would accept.
    if (!ok || value < low || value > high)
        throw UsageError{QStringLiteral("--%1 precisa de um número inteiro de %2 a %3").arg(option).arg(low).arg(high)};
    return value;
}

// Where the first unknown option stands, counted from 1 as the user counts arguments; 0 when not found.
// A known option that takes a value takes the next argument as the parser does.
qsizetype unknownOptionPlace(const QStringList& args, const QStringList& unknown,
                             const QList<QCommandLineOption>& options)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--"))
            break;
        // Plain arguments cannot be options, and a lone dash counts as a plain argument too.
        if (!arg.startsWith(u'-') || arg.size() == 1)
            continue;
        const bool isLong = arg.startsWith(QLatin1String("--"));
        // Drops the dashes and anything from the equals sign on, so --foo=3 is looked up as foo.
        const QString body = arg.mid(isLong ? 2 : 1).section(u'=', 0, 0);
        QStringList names{body};
        // The parser reads letters after a single dash as separate short options, so -xh is
        // checked as x and then h.
        if (!isLong) {
            names.clear();
            for (const QChar c : body)
                names << QString(c);
        }
        for (const QString& name : names)
            if (unknown.contains(name))
                return i + 1;
        // Steps over a value given as its own argument, so a value starting with a dash is not
        // taken for an option. In "--seed 5 --foo" the 5 is skipped and the place returned is 3.
        // With an equals sign the value is in the same argument and nothing is skipped.
        if (isLong && !arg.contains(u'='))
            for (const QCommandLineOption& option : options)
                if (option.names().contains(body) && !option.valueName().isEmpty())
                    ++i;
    }
    return 0;
}

// QCommandLineParser's own error texts repeat what the user typed; only an option of ours is named,
// an unknown one by its place.
QString parseFault(const QCommandLineParser& parser, const QList<QCommandLineOption>& options, const QStringList& args)
{
    if (!parser.unknownOptionNames().isEmpty()) {
        const qsizetype place = unknownOptionPlace(args, parser.unknownOptionNames(), options);
        return place > 0 ? QStringLiteral("opção desconhecida (argumento %1)").arg(place)
                         : QStringLiteral("opção desconhecida");
    }
    // The parser's text is only searched for one of our quoted long names, never shown. A flag can
    // fail here only by being given a value, and a value option only by lacking one, so valueName
    // decides the message. Without a match the general message below is used.
    const QString text = parser.errorText();
    for (const QCommandLineOption& option : options) {
        const QString name = option.names().constLast();
        if (!text.contains(QStringLiteral("'--%1'").arg(name)))
            continue;
        return option.valueName().isEmpty() ? QStringLiteral("--%1 não aceita valor").arg(name)
                                            : QStringLiteral("--%1 precisa de um valor").arg(name);
    }
    return QStringLiteral("linha de comando inválida");
}

// path and options are filled in only for Write; parse returns early for the other two actions.
struct Command {
    enum class Action { Write, Help, Version } action = Action::Write;
    QString path;
    DemoStoreOptions options;
};

// Turns the arguments into a Command or throws UsageError. It checks syntax first, then help and
// version, then single values, then the file, and last the combinations of options.
Command parse(const QStringList& args)
{
    const QCommandLineOption seed(QStringLiteral("seed"), QString(), QStringLiteral("N"));
    const QCommandLineOption items(QStringLiteral("items"), QString(), QStringLiteral("N"));
    const QCommandLineOption days(QStringLiteral("days"), QString(), QStringLiteral("N"));
    const QCommandLineOption historyItems(QStringLiteral("history-items"), QString(), QStringLiteral("N"));
    const QCommandLineOption salesPerDay(QStringLiteral("sales-per-day"), QString(), QStringLiteral("N"));
    const QCommandLineOption force(QStringLiteral("force"));
    // The long name must stay last, because parseFault takes the last name to build its message.
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    const QList<QCommandLineOption> all{seed, items, days, historyItems, salesPerDay, force, help, version};

    QCommandLineParser parser;
    parser.addOptions(all);
    // parse reports failure by its result, where process would end the program itself. It treats
    // the first list element as the program name, so one is put in front of args.
    if (!parser.parse(QStringList{QLatin1String(kProgram)} + args))
        throw UsageError{parseFault(parser, all, args)};

    Command command;
    // Help wins over version, and both are answered before values and the file are checked:
    // "--help --items 1" prints the help. An unknown option has already failed above.
    if (parser.isSet(help)) {
        command.action = Command::Action::Help;
        return command;
    }
    if (parser.isSet(version)) {
        command.action = Command::Action::Version;
        return command;
    }

    DemoStoreOptions& options = command.options;
    options.overwrite = parser.isSet(force);
    if (parser.isSet(seed)) {
        bool ok = false;
        // The seed uses the full unsigned 64-bit range, which number cannot return, so it is
        // converted here.
        options.seed = parser.value(seed).toULongLong(&ok);
        if (!ok)
            throw UsageError{QStringLiteral("--seed precisa de um número inteiro não negativo")};
    }
    // The lower bound leaves room for two regular items and the basket. The upper bounds of the
    // options cast to int all fit in one, so the casts lose nothing.
    if (parser.isSet(items))
        options.latestItems = static_cast<int>(number(parser, QStringLiteral("items"), 3, 10'000'000));
    if (parser.isSet(days))
        options.historyDays = static_cast<int>(number(parser, QStringLiteral("days"), 0, 3650));
    // Zero is a real request for no earlier sales, distinct from the default of -1, which gives a
    // few sales a day.
    if (parser.isSet(historyItems))
        options.historyItems = number(parser, QStringLiteral("history-items"), 0, 1'000'000'000);
    if (parser.isSet(salesPerDay))
        options.salesPerDay = static_cast<int>(number(parser, QStringLiteral("sales-per-day"), 1, 100'000));

    const QStringList paths = parser.positionalArguments();
    if (paths.isEmpty())
        throw UsageError{QStringLiteral("falta o ARQUIVO da loja a gravar")};
    if (paths.size() > 1)
        throw UsageError{QStringLiteral("só um ARQUIVO pode ser dado")};
    command.path = paths.front();
    // Found here, a bad combination ends as a usage error; the same fault raised by WriteDemoStore
    // would end with status 1.
    if (options.historyItems > 0 && options.historyDays == 0)
        throw UsageError{QStringLiteral("--history-items precisa de --days de pelo menos 1")};
    if (options.salesPerDay > 0 && options.historyDays == 0)
        throw UsageError{QStringLiteral("--sales-per-day precisa de --days de pelo menos 1")};
    // Tests whether the option was given, not its value, so --history-items 0 conflicts as well.
    if (options.salesPerDay > 0 && parser.isSet(historyItems))
        throw UsageError{QStringLiteral("--sales-per-day e --history-items não podem ser dados juntos")};
    return command;
}

QString summaryLine(const DemoStoreSummary& summary, const DemoStoreOptions& options)
{
    QString line = QStringLiteral("Loja gravada: %1 vendas hoje, a última (NUMPEDECF %2) com %3 itens, uma cesta e "
                                  "divergências deliberadas; %4 vendas com %5 itens em %6 dias anteriores")
                       .arg(summary.salesToday)
                       .arg(summary.latestSale)
                       .arg(summary.latestItems)
                       .arg(summary.historySales)
                       .arg(summary.historyItems)
                       .arg(options.historyDays);
    // Divergent earlier sales are counted only in the sales-per-day mode, so the figure is left
    // out otherwise.
    if (options.salesPerDay > 0)
        line += QStringLiteral(", %1 delas com uma divergência deliberada").arg(summary.divergentSales);
    return line + QStringLiteral("; semente %1\n").arg(options.seed);
}

// Standard output that could not be written is a failure of its own, never a silent success.
int finish(QTextStream& out, QTextStream& err, int status)
{
    return FinishStandardOutput(out, err, QString::fromLatin1(kProgram), status);
}

} // namespace

// Usage faults return ExitUsage before anything is written, and failures while writing return 1.
// Only UsageError is caught around parse; any other exception there goes on to the caller.
int RunDemoStore(const QStringList& args, QTextStream& out, QTextStream& err)
{
    Command command;
    try {
        command = parse(args);
    } catch (const UsageError& error) {
        PrintUsageError(err, QString::fromLatin1(kProgram), error.message);
        return ExitUsage;
    }

    switch (command.action) {
    case Command::Action::Help:
        out << QString::fromUtf8(kUsage);
        return finish(out, err, 0);
    case Command::Action::Version:
        out << kProgram << ' ' << NUVEXO_VERSION << '\n';
        return finish(out, err, 0);
    case Command::Action::Write:
        break;
    }

    try {
        // Returns only once the file is in its final place, so the summary line is never printed
        // for a store that failed.
        const DemoStoreSummary summary = WriteDemoStore(command.path, command.options);
        out << summaryLine(summary, command.options);
        return finish(out, err, 0);
    } catch (const std::exception& error) {
        err << kProgram << ": " << OperatorMessage(error) << '\n';
    }
    // The stream buffers its text, so the message is pushed out before the status is returned.
    err.flush();
    return 1;
}

} // namespace nuvexo::demo
