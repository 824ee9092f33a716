// Every option of nuvexo-audit, its usage text and the checks that the options given can be run together.
#include "audit/AuditOptions.h"

#include "platform/settings/StoresFile.h"

#include <QRegularExpression>

namespace nuvexo {

namespace {

// Eighteen nines is the largest number the eighteen-digit pattern in numberOption lets through, so
// the two limits agree. It also fits a qint64, whose maximum has nineteen digits.
constexpr qint64 kMaxSaleNumber = 999'999'999'999'999'999;
// In seconds, so one day. It is small enough for the cast to int that follows the check of
// --timeout.
constexpr int kMaxTimeout = 86400;

// The usage text's lines are at most this long, after the option's name.
constexpr qsizetype kUsageWidth = 66;

// Greedy wrapping at single spaces: each word joins the current line while it fits, otherwise that
// line is closed and the word starts the next. A word longer than the width is not cut; it gets a
// line of its own.
QString wrapped(const QString& text)
{
    QString lines, line;
    for (const QString& word : text.split(u' ')) {
        // The 1 is the joining space. With 60 characters on the line a word of 5 makes 66 and
        // still fits, and one of 6 makes 67 and moves down. The test for an empty line keeps an
        // overlong first word from producing a blank line before it.
        if (!line.isEmpty() && line.size() + 1 + word.size() > kUsageWidth) {
            lines += line + u'\n';
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    // The last line is still pending when the loop ends. It is added without a line break, so the
    // result ends like the hand-written descriptions in the table below.
    return lines + line;
}

// "a forma do relatório: texto (padrão), um documento JSON, ou ...", from the formats' list.
QString formatsDescription()
{
    QString text = QStringLiteral("a forma do relatório: ");
    for (std::size_t i = 0; i < kOutputFormats.size(); ++i) {
        // Separators go before each entry but the first, and the last one gets "ou". Three formats
        // A, B and C come out as "A (padrão), B, ou C".
        if (i > 0)
            text += i + 1 == kOutputFormats.size() ? QStringLiteral(", ou ") : QStringLiteral(", ");
        text += QString::fromUtf8(kOutputFormats[i].description);
        // The default mark goes to whichever format stands first, so the order of kOutputFormats
        // matters: the list has to begin with the format used when --format is absent.
        if (i == 0)
            text += QStringLiteral(" (padrão)");
    }
    return wrapped(text);
}

// The one table behind both the parser and the usage text, built on the first call and kept for
// the life of the program. The names are repeated as plain strings wherever an option is read or
// refused. Qt only warns and answers false when asked about a name it was not given, so a
// misspelled name there would quietly switch off a rule. A new option also needs a place in the
// lists of checkStoreOptions.
const std::vector<CommandLineOptionSpec>& auditOptionSpecs()
{
    static const std::vector<CommandLineOptionSpec> specs{
        {{QStringLiteral("server")},
         QStringLiteral("ID"),
         QStringLiteral("identificador de conexão: nome de serviço Oracle, ou sqlite:CAMINHO\n"
                        "para uma cópia SQLite; sem ele, servidor, usuário e senha vêm das\n"
                        "configurações de conexão")},
        {{QStringLiteral("user")}, QStringLiteral("NOME"), QStringLiteral("usuário do banco de dados")},
        {{QStringLiteral("password-stdin")}, {}, QStringLiteral("lê a senha da primeira linha da entrada padrão")},
        {{QStringLiteral("password")},
         QStringLiteral("SENHA"),
         {},
         QStringLiteral("a senha nunca é dada como argumento; use --password-stdin")},
        {{QStringLiteral("date")}, QStringLiteral("AAAA-MM-DD"), QStringLiteral("a última venda desse dia")},
        {{QStringLiteral("sale")}, QStringLiteral("N"), QStringLiteral("a venda cujo NUMPEDECF é N")},
        {{QStringLiteral("all")},
         {},
         QStringLiteral("todas as vendas do período, em ordem de NUMPEDECF: com --date,\n"
                        "ou com --from e --to")},
        {{QStringLiteral("from")}, QStringLiteral("AAAA-MM-DD"), QStringLiteral("primeiro dia do período (com --all)")},
        {{QStringLiteral("to")}, QStringLiteral("AAAA-MM-DD"), QStringLiteral("último dia do período, incluído")},
        {{QStringLiteral("jobs")},
         QStringLiteral("N"),
         QStringLiteral("audita partes do período em paralelo, cada uma em sua conexão\n"
                        "(padrão: o número de núcleos numa cópia SQLite, até 6; 1 no Oracle)")},
        {{QStringLiteral("timeout")},
         QStringLiteral("SEGUNDOS"),
         QStringLiteral("tempo limite de cada chamada ao banco Oracle (padrão: 900); uma\n"
                        "consulta que passa dele falha, com a mensagem do tempo limite")},
        {{QStringLiteral("format")}, OutputFormatNames(QStringLiteral("|"), QStringLiteral("|")), formatsDescription()},
        {{QStringLiteral("only-findings")},
         {},
         QStringLiteral("no relatório em texto de várias vendas, só as vendas com divergências\n"
                        "ou erro, e a contagem final")},
        {{QStringLiteral("figures")},
         {},
         QStringLiteral("no relatório em texto, depois de cada divergência, uma linha com os\n"
                        "valores esperado, encontrado e a diferença")},
        {{QStringLiteral("explain")},
         {},
         QStringLiteral("no relatório em texto, debaixo de cada divergência, como a verificação\n"
                        "chegou ao valor esperado: as entradas e os termos, um por linha")},
        {{QStringLiteral("snapshot")},
         {},
         QStringLiteral("imprime os conjuntos de registros carregados em vez de verificá-los")},
        {{QStringLiteral("export")},
         QStringLiteral("ARQUIVO.xlsx"),
         QStringLiteral("depois das verificações, grava também a venda carregada nessa\n"
                        "planilha")},
        {{QStringLiteral("report")},
         QStringLiteral("ARQUIVO.xlsx"),
         QStringLiteral("grava a planilha de auditoria: as divergências com seus valores e\n"
                        "as vendas auditadas")},
        {{QStringLiteral("stores")}, {}, QStringLiteral("audita todas as lojas do arquivo de lojas, num só relatório")},
        {{QStringLiteral("store")},
         QStringLiteral("NOME"),
         QStringLiteral("audita essa loja do arquivo de lojas; repetível, as lojas na ordem\n"
                        "dada")},
        {{QStringLiteral("store-jobs")},
         QStringLiteral("N"),
         QStringLiteral("quantas lojas são auditadas em paralelo (padrão: 8, até 64)")},
        {{QStringLiteral("stores-file")},
         QStringLiteral("ARQUIVO"),
         QStringLiteral("o arquivo de lojas (padrão: ~/.config/Nuvexo/Lojas.ini)")},
        {{QStringLiteral("save-store")},
         QStringLiteral("NOME"),
         QStringLiteral("grava a loja no arquivo de lojas: --server, --user, a senha de\n"
                        "--password-stdin (protegida, nunca às claras) e, se dado, --jobs")},
        {{QStringLiteral("remove-store")}, QStringLiteral("NOME"), QStringLiteral("tira a loja do arquivo de lojas")},
        {{QStringLiteral("list-stores")},
         {},
         QStringLiteral("lista as lojas, uma por linha: nome, identificador e usuário,\n"
                        "separados por tabulação (nunca a senha)")},
        {{QStringLiteral("merge")},
         {},
         QStringLiteral("junta num só relatório as linhas JSON (--format jsonl) de execuções\n"
                        "com lojas, dos arquivos dados como argumentos (- lê a entrada padrão)")},
        {{QStringLiteral("nightly")},
         QStringLiteral("PASTA"),
         QStringLiteral("a auditoria noturna: todas as lojas, cada noite desde a última\n"
                        "auditada, em PASTA/auditoria-AAAA-MM-DD.xlsx e .jsonl")},
        {{QStringLiteral("check-connection")},
         {},
         QStringLiteral("confere a conexão sem gravar nada: versões e conjuntos de\n"
                        "caracteres, a última venda de hoje lida pelas cinco consultas e\n"
                        "pelas do período, a comparação das duas, tempos e idas e voltas")},
        {{QStringLiteral("list-checks")},
         {},
         QStringLiteral("lista as verificações, uma por linha: nome e o que ela confere,\n"
                        "separados por tabulação")},
        {{QStringLiteral("help"), QStringLiteral("h")}, {}, QStringLiteral("mostra este texto")},
        {{QStringLiteral("version")}, {}, QStringLiteral("mostra a versão")},
    };
    return specs;
}

// A day written YYYY-MM-DD that the calendar has.
QDate dateOption(const QCommandLineParser& parser, const QString& name)
{
    // The pattern settles the form and QDate settles the calendar. 2024-2-3 already fails here,
    // while 2024-02-30 passes the pattern and is then turned down as a day that does not exist.
    static const QRegularExpression form(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    const QString text = parser.value(name);
    // Text of the wrong form becomes a null date, which is also invalid, so the single test below
    // covers both kinds of mistake with the same message.
    const QDate date = form.match(text).hasMatch() ? QDate::fromString(text, QStringLiteral("yyyy-MM-dd")) : QDate();
    if (!date.isValid())
        throw CommandLineError(QStringLiteral("--%1 precisa de uma data válida no formato AAAA-MM-DD").arg(name));
    return date;
}

// A whole number in [1, max], digits only.
qint64 numberOption(const QCommandLineParser& parser, const QString& name, qint64 max, const QString& what)
{
    // At most eighteen digits, so the conversion below cannot overflow a qint64. A sign, a decimal
    // point or an empty value does not match.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
    const QString text = parser.value(name);
    // Text that does not match becomes 0, which lies below the smallest value accepted, so it ends
    // in the same error as a number out of range. For --timeout, "abc", "0" and "86401" all give
    // the message with the range 1 to 86400. Leading zeros are accepted: "007" is 7.
    const qint64 number = digits.match(text).hasMatch() ? text.toLongLong() : 0;
    if (number < 1 || number > max)
        throw CommandLineError(QStringLiteral("--%1 precisa de %2 inteiro de 1 a %3").arg(name, what).arg(max));
    return number;
}

// Keeps an absent option apart from an empty one: absent gives nullopt, so callers can test
// whether it was given, while an empty value is an error. A value returned is therefore never
// empty.
std::optional<QString> textOption(const QCommandLineParser& parser, const QString& name, const QString& what)
{
    if (!parser.isSet(name))
        return std::nullopt;
    const QString text = parser.value(name);
    if (text.isEmpty())
        throw CommandLineError(QStringLiteral("--%1 precisa de %2").arg(name, what));
    return text;
}

void refuseTogether(bool both, const QString& message)
{
    // The condition describes the forbidden case, and true throws. Callers also use it for a
    // missing companion option, not only for two options that clash. The first rule broken ends
    // the parsing, so the order of the calls decides which message the user sees.
    if (both)
        throw CommandLineError(message);
}

// Takes the value instead of reading it from the parser because --store can be repeated, and each
// of its values has to pass the same test as the single names of --save-store and --remove-store.
QString storeNameOption(const QString& name, const QString& value)
{
    if (!IsStoreName(value))
        throw CommandLineError(QStringLiteral("--%1 precisa de um nome de loja: até %2 caracteres, sem colchetes, sem "
                                              "quebras de linha e sem espaços nas pontas")
                                   .arg(name)
                                   .arg(kMaxStoreNameLength));
    return value;
}

// Reads the store options and checks each value by itself; apart from a repeated --store,
// combinations are left to checkStoreOptions. The split lets ParseAuditOptions use these fields in
// its own rules before that function runs.
void parseStoreOptions(const QCommandLineParser& parser, AuditOptions& options)
{
    options.storesFile = textOption(parser, QStringLiteral("stores-file"), QStringLiteral("um nome de arquivo"));
    if (parser.isSet(QStringLiteral("save-store")))
        options.saveStore = storeNameOption(QStringLiteral("save-store"), parser.value(QStringLiteral("save-store")));
    if (parser.isSet(QStringLiteral("remove-store")))
        options.removeStore =
            storeNameOption(QStringLiteral("remove-store"), parser.value(QStringLiteral("remove-store")));
    options.listStores = parser.isSet(QStringLiteral("list-stores"));
    options.allStores = parser.isSet(QStringLiteral("stores"));
    for (const QString& store : parser.values(QStringLiteral("store"))) {
        const QString name = storeNameOption(QStringLiteral("store"), store);
        // Case is ignored, so "Centro" followed by "CENTRO" counts as a repetition and is an
        // error; the second is not silently dropped. The names that pass keep the order of the
        // command line.
        refuseTogether(options.stores.contains(name, Qt::CaseInsensitive), QStringLiteral("--store repete uma loja"));
        options.stores << name;
    }
    if (parser.isSet(QStringLiteral("store-jobs")))
        options.storeJobs = int(
            numberOption(parser, QStringLiteral("store-jobs"), kMaxStoreJobs, QStringLiteral("um número de lojas")));
    options.merge = parser.isSet(QStringLiteral("merge"));
    // Copied whether or not --merge was given. checkStoreOptions then refuses --merge without
    // files and --nightly with any.
    options.mergeFiles = parser.positionalArguments();
    options.nightlyFolder = textOption(parser, QStringLiteral("nightly"), QStringLiteral("uma pasta"));
}

// What goes with the stores file's commands, a selection of stores and --merge.
void checkStoreOptions(const QCommandLineParser& parser, const AuditOptions& options)
{
    // The checks run by mode: first the stores file's commands, then --nightly, each returning
    // when done, and last the ordinary audits and --merge. The early returns matter, since the
    // later rules would refuse options that the earlier modes accept.
    const bool managing = options.saveStore || options.removeStore || options.listStores;
    // Counts how many of the three commands were given: --save-store with --list-stores makes 2
    // and is refused. Past this point at most one of them is set, so the blocks below need not
    // consider mixtures.
    refuseTogether(int(options.saveStore.has_value()) + int(options.removeStore.has_value()) + int(options.listStores) >
                       1,
                   QStringLiteral("--save-store, --remove-store e --list-stores vão um de cada vez"));
    // True when at least one of the names was given on the command line. It asks the parser and
    // not the options, because a field such as the format can hold a value that the user never
    // typed.
    auto anyOf = [&](std::initializer_list<const char*> names) {
        return std::any_of(names.begin(), names.end(),
                           [&](const char* name) { return parser.isSet(QString::fromLatin1(name)); });
    };
    // What chooses or writes an audit, no part of what the stores file's commands take.
    const std::initializer_list<const char*> selection{"date",   "sale",       "all",    "from",   "to",
                                                       "format", "snapshot",   "export", "report", "stores",
                                                       "store",  "store-jobs", "merge"};
    if (options.saveStore) {
        refuseTogether(!options.server, QStringLiteral("--save-store precisa de --server"));
        // The selection leaves out server, user, password-stdin and jobs on purpose, since those
        // are what a saved store is made of. The other two commands add them to their own list
        // below.
        refuseTogether(anyOf(selection),
                       QStringLiteral("--save-store grava uma loja; vai só com --server, --user, --password-stdin, "
                                      "--jobs e --stores-file"));
    }
    if (options.removeStore || options.listStores)
        refuseTogether(anyOf(selection) || anyOf({"server", "user", "password-stdin", "jobs"}),
                       QStringLiteral("--remove-store e --list-stores vão só com --stores-file"));
    // Without this return, --save-store with --stores-file would reach the rule further down that
    // ties --stores-file to a selection of stores, and would be refused there.
    if (managing)
        return;
    if (options.nightlyFolder) {
        // Every choice of stores and sales is the night's own.
        refuseTogether(
            anyOf({"date", "sale", "all", "from", "to", "format", "snapshot", "export", "report", "stores", "store",
                   "merge", "server", "user", "password-stdin", "check-connection", "only-findings", "figures"}) ||
                !options.mergeFiles.isEmpty(),
            QStringLiteral("--nightly audita todas as lojas, noite a noite; vai só com --stores-file, "
                           "--store-jobs, --jobs e --timeout"));
        // The night accepts --store-jobs and --stores-file although no store is selected, so it
        // must leave before the rules below that require --stores or --store for them.
        return;
    }

    refuseTogether(options.allStores && !options.stores.isEmpty(),
                   QStringLiteral("--stores audita todas as lojas; não vai com --store"));
    if (options.WithStores())
        refuseTogether(anyOf({"server", "user", "password-stdin", "snapshot", "export"}),
                       QStringLiteral("com lojas, conexão e senha vêm do arquivo de lojas; --server, --user, "
                                      "--password-stdin, --snapshot e --export não vão com --stores e --store"));
    else {
        refuseTogether(options.storeJobs.has_value(), QStringLiteral("--store-jobs vai com --stores ou --store"));
        // --merge is exempt here only so that its own block below can refuse --stores-file with a
        // message that fits.
        refuseTogether(options.storesFile && !options.merge,
                       QStringLiteral("--stores-file vai com --stores, --store, --save-store, --remove-store ou "
                                      "--list-stores"));
    }
    if (options.merge) {
        // An empty list is an error, not a request to read standard input, which has to be named
        // as "-".
        refuseTogether(options.mergeFiles.isEmpty(),
                       QStringLiteral("--merge precisa dos arquivos de linhas JSON, depois das opções"));
        refuseTogether(options.WithStores() || options.storesFile ||
                           anyOf({"date", "sale", "all", "from", "to", "snapshot", "export", "server", "user",
                                  "password-stdin", "jobs"}),
                       QStringLiteral("--merge junta relatórios já feitos; vai só com --format e --report"));
    }
}

} // namespace

// The days covered by --all, both ends included. Without --all there is no period, even with
// --date, because that option alone means the last sale of the day.
std::optional<std::pair<QDate, QDate>> AuditOptions::Period() const
{
    if (!all)
        return std::nullopt;
    // A single day is a period that begins and ends on it: --all --date 2024-05-10 gives
    // 2024-05-10 twice.
    if (date)
        return std::pair{*date, *date};
    // Dereferenced without a test. This relies on ParseAuditOptions, which lets --all through only
    // with --date or with both --from and --to; options filled in by other code must keep the same
    // rule.
    return std::pair{*from, *to};
}

// The option lines come from the table, so a new entry shows up by itself. The synopsis and the
// exit statuses are written by hand and have to be changed together with the behaviour they
// describe.
QString AuditUsage()
{
    return QStringLiteral("Uso: nuvexo-audit [OPÇÕES]\n"
                          "     nuvexo-audit --merge [--format F] [--report ARQUIVO.xlsx] ARQUIVO.jsonl...\n"
                          "Audita vendas de cupom fiscal no banco de vendas da loja: carrega a venda, executa as\n"
                          "verificações de consistência e lista cada inconsistência, uma por linha. Sem opção de\n"
                          "escolha, audita a última venda de hoje.\n"
                          "\n"
                          "Opções:\n") +
           UsageOptionLines(auditOptionSpecs()) +
           QStringLiteral("\n"
                          "Status de saída: 0 nada divergiu, 1 inconsistências listadas, 2 nenhuma venda, 3 falha na\n"
                          "conexão ou na carga (ou nenhuma configuração de conexão), 4 uma verificação falhou, 5 a\n"
                          "planilha não pôde ser gravada, 6 o arquivo de lojas não pôde ser gravado ou não tem a\n"
                          "loja, 64 uso incorreto, 70 erro interno inesperado, 74 a saída padrão não pôde ser\n"
                          "escrita. Com lojas vale a pior delas, falha na carga antes de verificação, esta antes\n"
                          "de inconsistências; 2 só quando nenhuma loja teve venda.\n");
}

// Works in three steps: parse the arguments, read each option into its field with its own check,
// then test the combinations. A CommandLineError leaves at the first problem, so a caller gets
// either a consistent set of options or an exception.
AuditOptions ParseAuditOptions(const QStringList& args)
{
    AuditOptions options;
    QCommandLineParser parser;
    ParseCommandLine(parser, auditOptionSpecs(), args, QStringLiteral("merge"));
    options.help = parser.isSet(QStringLiteral("help"));
    options.version = parser.isSet(QStringLiteral("version"));
    options.listChecks = parser.isSet(QStringLiteral("list-checks"));
    // These three need nothing else, so the remaining options are neither read nor checked: --help
    // beside an impossible --date still shows the help. All other fields keep their initial
    // values.
    if (options.help || options.version || options.listChecks)
        return options;

    options.server = textOption(parser, QStringLiteral("server"), QStringLiteral("um identificador de conexão"));
    // Read directly, unlike --server, so an empty user name is accepted here.
    if (parser.isSet(QStringLiteral("user")))
        options.user = parser.value(QStringLiteral("user"));
    // Only the wish is noted. Nothing is read from standard input while parsing, so a usage error
    // is reported before any password is asked for.
    options.passwordStdin = parser.isSet(QStringLiteral("password-stdin"));
    options.snapshot = parser.isSet(QStringLiteral("snapshot"));
    options.all = parser.isSet(QStringLiteral("all"));
    options.onlyFindings = parser.isSet(QStringLiteral("only-findings"));
    options.figures = parser.isSet(QStringLiteral("figures"));
    options.explain = parser.isSet(QStringLiteral("explain"));
    // Without --format the field keeps the value AuditOptions starts with. The rules below
    // dereference it untested, so that initial value must not be empty.
    if (parser.isSet(QStringLiteral("format"))) {
        options.format = OutputFormatNamed(parser.value(QStringLiteral("format")));
        if (!options.format)
            throw CommandLineError(QStringLiteral("--format é ") +
                                   OutputFormatNames(QStringLiteral(", "), QStringLiteral(" ou ")));
    }
    options.exportPath = textOption(parser, QStringLiteral("export"), QStringLiteral("um nome de arquivo"));
    options.reportPath = textOption(parser, QStringLiteral("report"), QStringLiteral("um nome de arquivo"));
    // The pairs hold the addresses of the fields, so the loop writes straight into options. When
    // several dates are wrong, the first in the order date, from, to is the one reported.
    for (auto [name, target] :
         {std::pair{QStringLiteral("date"), &options.date}, std::pair{QStringLiteral("from"), &options.from},
          std::pair{QStringLiteral("to"), &options.to}}) {
        if (parser.isSet(name))
            *target = dateOption(parser, name);
    }
    if (parser.isSet(QStringLiteral("sale")))
        options.sale =
            numberOption(parser, QStringLiteral("sale"), kMaxSaleNumber, QStringLiteral("um número de venda"));
    // The range is checked before the cast, so the conversion to int loses nothing as long as
    // kMaxJobs itself fits an int. Left unset, the field still shows that the user made no choice.
    if (parser.isSet(QStringLiteral("jobs")))
        options.jobs = int(numberOption(parser, QStringLiteral("jobs"), kMaxJobs, QStringLiteral("um número")));

    options.checkConnection = parser.isSet(QStringLiteral("check-connection"));
    if (parser.isSet(QStringLiteral("timeout")))
        options.timeoutSeconds =
            int(numberOption(parser, QStringLiteral("timeout"), kMaxTimeout, QStringLiteral("um número de segundos")));
    // Has to come before the rules below: the one for --check-connection already looks at the
    // stores, --merge and the stores file's commands.
    parseStoreOptions(parser, options);

    // The format is asked of the parser because options.format has a value even when the option
    // was not given; testing the field would refuse every connection check.
    refuseTogether(options.checkConnection &&
                       (options.sale || options.date || options.all || options.from || options.to || options.snapshot ||
                        options.exportPath || options.reportPath || options.jobs || options.WithStores() ||
                        options.merge || options.saveStore || options.removeStore || options.listStores ||
                        options.storesFile || parser.isSet(QStringLiteral("format"))),
                   QStringLiteral("--check-connection confere só a conexão; vai apenas com --server, --user, "
                                  "--password-stdin e --timeout"));

    refuseTogether(options.sale && (options.date || options.all || options.from || options.to),
                   QStringLiteral("--sale escolhe uma venda; não vai com --date, --all, --from ou --to"));
    refuseTogether(options.date && (options.from || options.to), QStringLiteral("--date não vai com --from e --to"));
    // This rule and the next leave --from and --to either both set or both absent. The rules after
    // them can therefore test --from alone and still dereference both.
    refuseTogether(options.from && !options.to, QStringLiteral("--from precisa de --to"));
    refuseTogether(options.to && !options.from, QStringLiteral("--to precisa de --from"));
    refuseTogether(options.from && !options.all, QStringLiteral("--from e --to escolhem um período; use com --all"));
    // Together with the rules above, this guarantees what Period() depends on: --all comes with
    // one day or with a complete pair.
    refuseTogether(options.all && !options.date && !options.from,
                   QStringLiteral("--all precisa de --date, ou de --from e --to"));
    // Equal days pass and give a period of one day; only a --from later than --to is refused, for
    // instance 2024-05-11 with 2024-05-10.
    refuseTogether(options.from && *options.from > *options.to,
                   QStringLiteral("período invertido: --from é depois de --to"));
    // The format's textOptions flag stands for the text report here and in the rule for --figures
    // and its companions, so a new format takes part in both through its entry in the list, with
    // no change here.
    refuseTogether(options.snapshot && !options.format->textOptions, QStringLiteral("--snapshot imprime apenas texto"));
    refuseTogether(options.snapshot && options.all,
                   QStringLiteral("--snapshot imprime os registros de uma venda; não vai com --all"));
    refuseTogether(options.snapshot && (options.exportPath || options.reportPath),
                   QStringLiteral("--export e --report gravam vendas verificadas; não vão com --snapshot"));
    // The three options that shape the text report share the same limits, so they are tested as
    // one.
    const bool textOptions = options.onlyFindings || options.figures || options.explain;
    refuseTogether(textOptions && !options.format->textOptions,
                   QStringLiteral("--only-findings, --figures e --explain valem para o relatório em texto"));
    refuseTogether(textOptions && options.snapshot,
                   QStringLiteral("--snapshot imprime registros; não vai com --only-findings, --figures ou --explain"));
    refuseTogether(options.exportPath && options.all,
                   QStringLiteral("--export grava a planilha de uma venda; não vai com --all"));
    // Runs last, so a mistake in the dates is reported before a clash of modes: --merge with
    // --from but no --to gets the message about the missing --to.
    checkStoreOptions(parser, options);
    return options;
}

} // namespace nuvexo
