#include "audit/AuditOptions.h"

#include <QRegularExpression>

namespace nuvexo {

namespace {

constexpr qint64 kMaxSaleNumber = 999'999'999'999'999'999;
constexpr int kMaxJobs = 256;
constexpr int kMaxTimeout = 86400;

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
                        "(padrão: o número de núcleos numa cópia SQLite, 1 no Oracle)")},
        {{QStringLiteral("timeout")},
         QStringLiteral("SEGUNDOS"),
         QStringLiteral("tempo limite de cada chamada ao banco Oracle (padrão: 900); uma\n"
                        "consulta que passa dele falha, com a mensagem do tempo limite")},
        {{QStringLiteral("format")},
         QStringLiteral("text|json|jsonl"),
         QStringLiteral("a forma do relatório: texto (padrão), um documento JSON, ou um\n"
                        "objeto JSON por venda e por linha")},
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
        {{QStringLiteral("check-connection")},
         {},
         QStringLiteral("confere a conexão sem gravar nada: versões e conjuntos de\n"
                        "caracteres, a última venda de hoje lida pelas cinco consultas e\n"
                        "pelas do período, a comparação das duas, tempos e idas e voltas")},
        {{QStringLiteral("help"), QStringLiteral("h")}, {}, QStringLiteral("mostra este texto")},
        {{QStringLiteral("version")}, {}, QStringLiteral("mostra a versão")},
    };
    return specs;
}

// A day written YYYY-MM-DD that the calendar has.
QDate dateOption(const QCommandLineParser& parser, const QString& name)
{
    static const QRegularExpression form(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    const QString text = parser.value(name);
    const QDate date = form.match(text).hasMatch() ? QDate::fromString(text, QStringLiteral("yyyy-MM-dd")) : QDate();
    if (!date.isValid())
        throw CommandLineError(QStringLiteral("--%1 precisa de uma data válida no formato AAAA-MM-DD").arg(name));
    return date;
}

// A whole number in [1, max], digits only.
qint64 numberOption(const QCommandLineParser& parser, const QString& name, qint64 max, const QString& what)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
    const QString text = parser.value(name);
    const qint64 number = digits.match(text).hasMatch() ? text.toLongLong() : 0;
    if (number < 1 || number > max)
        throw CommandLineError(QStringLiteral("--%1 precisa de %2 inteiro de 1 a %3").arg(name, what).arg(max));
    return number;
}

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
    if (both)
        throw CommandLineError(message);
}

} // namespace

std::optional<std::pair<QDate, QDate>> AuditOptions::Period() const
{
    if (!all)
        return std::nullopt;
    if (date)
        return std::pair{*date, *date};
    return std::pair{*from, *to};
}

QString AuditUsage()
{
    return QStringLiteral("Uso: nuvexo-audit [OPÇÕES]\n"
                          "Audita vendas de cupom fiscal no banco de vendas da loja: carrega a venda, executa as\n"
                          "verificações de consistência e lista cada inconsistência, uma por linha. Sem opção de\n"
                          "escolha, audita a última venda de hoje.\n"
                          "\n"
                          "Opções:\n") +
           UsageOptionLines(auditOptionSpecs()) +
           QStringLiteral("\n"
                          "Status de saída: 0 nada divergiu, 1 inconsistências listadas, 2 nenhuma venda, 3 falha na\n"
                          "conexão ou na carga (ou nenhuma configuração de conexão), 4 uma verificação falhou, 5 a\n"
                          "planilha não pôde ser gravada, 64 uso incorreto, 70 erro interno inesperado, 74 a saída\n"
                          "padrão não pôde ser escrita.\n");
}

AuditOptions ParseAuditOptions(const QStringList& args)
{
    QCommandLineParser parser;
    ParseCommandLine(parser, auditOptionSpecs(), args);

    AuditOptions options;
    options.help = parser.isSet(QStringLiteral("help"));
    options.version = parser.isSet(QStringLiteral("version"));
    if (options.help || options.version)
        return options;

    options.server = textOption(parser, QStringLiteral("server"), QStringLiteral("um identificador de conexão"));
    if (parser.isSet(QStringLiteral("user")))
        options.user = parser.value(QStringLiteral("user"));
    options.passwordStdin = parser.isSet(QStringLiteral("password-stdin"));
    options.snapshot = parser.isSet(QStringLiteral("snapshot"));
    options.all = parser.isSet(QStringLiteral("all"));
    if (parser.isSet(QStringLiteral("format"))) {
        const QString format = parser.value(QStringLiteral("format"));
        if (format == QLatin1String("text"))
            options.format = AuditFormat::Text;
        else if (format == QLatin1String("json"))
            options.format = AuditFormat::Json;
        else if (format == QLatin1String("jsonl"))
            options.format = AuditFormat::Jsonl;
        else
            throw CommandLineError(QStringLiteral("--format é text, json ou jsonl"));
    }
    options.exportPath = textOption(parser, QStringLiteral("export"), QStringLiteral("um nome de arquivo"));
    options.reportPath = textOption(parser, QStringLiteral("report"), QStringLiteral("um nome de arquivo"));
    for (auto [name, target] :
         {std::pair{QStringLiteral("date"), &options.date}, std::pair{QStringLiteral("from"), &options.from},
          std::pair{QStringLiteral("to"), &options.to}}) {
        if (parser.isSet(name))
            *target = dateOption(parser, name);
    }
    if (parser.isSet(QStringLiteral("sale")))
        options.sale =
            numberOption(parser, QStringLiteral("sale"), kMaxSaleNumber, QStringLiteral("um número de venda"));
    if (parser.isSet(QStringLiteral("jobs")))
        options.jobs = int(numberOption(parser, QStringLiteral("jobs"), kMaxJobs, QStringLiteral("um número")));

    options.checkConnection = parser.isSet(QStringLiteral("check-connection"));
    if (parser.isSet(QStringLiteral("timeout")))
        options.timeoutSeconds =
            int(numberOption(parser, QStringLiteral("timeout"), kMaxTimeout, QStringLiteral("um número de segundos")));

    refuseTogether(options.checkConnection &&
                       (options.sale || options.date || options.all || options.from || options.to || options.snapshot ||
                        options.exportPath || options.reportPath || options.jobs ||
                        parser.isSet(QStringLiteral("format"))),
                   QStringLiteral("--check-connection confere só a conexão; vai apenas com --server, --user, "
                                  "--password-stdin e --timeout"));
    refuseTogether(options.sale && (options.date || options.all || options.from || options.to),
                   QStringLiteral("--sale escolhe uma venda; não vai com --date, --all, --from ou --to"));
    refuseTogether(options.date && (options.from || options.to), QStringLiteral("--date não vai com --from e --to"));
    refuseTogether(options.from && !options.to, QStringLiteral("--from precisa de --to"));
    refuseTogether(options.to && !options.from, QStringLiteral("--to precisa de --from"));
    refuseTogether(options.from && !options.all, QStringLiteral("--from e --to escolhem um período; use com --all"));
    refuseTogether(options.all && !options.date && !options.from,
                   QStringLiteral("--all precisa de --date, ou de --from e --to"));
    refuseTogether(options.from && *options.from > *options.to,
                   QStringLiteral("período invertido: --from é depois de --to"));
    refuseTogether(options.snapshot && options.format != AuditFormat::Text,
                   QStringLiteral("--snapshot imprime apenas texto"));
    refuseTogether(options.snapshot && options.all,
                   QStringLiteral("--snapshot imprime os registros de uma venda; não vai com --all"));
    refuseTogether(options.snapshot && (options.exportPath || options.reportPath),
                   QStringLiteral("--export e --report gravam vendas verificadas; não vão com --snapshot"));
    refuseTogether(options.exportPath && options.all,
                   QStringLiteral("--export grava a planilha de uma venda; não vai com --all"));
    return options;
}

} // namespace nuvexo
