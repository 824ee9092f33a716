// The built programs' command lines: exit status and the first line of standard error for each
// argument line, and a standard output that cannot be written.
#include "testsupport/core/QtPrinters.h"
#include "demo/DemoStore.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

struct ProgramRun {
    int status = -1;
    QString out, err;
};

enum class Output { Captured, DevFull, ClosedPipe };

ProgramRun RunProgram(const QString& program, const QStringList& args, const QString& configHome,
                      Output output = Output::Captured)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    process.setProcessEnvironment(env);
    int pipeEnds[2] = {-1, -1};
    if (output == Output::DevFull) {
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
    } else if (output == Output::ClosedPipe) {
        // A pipe whose reading end is gone before the program writes a byte.
        EXPECT_EQ(pipe(pipeEnds), 0);
        close(pipeEnds[0]);
        process.setChildProcessModifier([&pipeEnds] { dup2(pipeEnds[1], STDOUT_FILENO); });
    }
    process.start(QStringLiteral(NUVEXO_BIN_DIR "/") + program, args);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    if (pipeEnds[1] >= 0)
        close(pipeEnds[1]);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << program.toStdString(); // no death by SIGPIPE
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

struct Case {
    QString program;
    QStringList args;
    int status;
    QString firstErrorLine; // "{settings}" stands for the settings file looked for
};

TEST(CommandLineConventions, EachArgumentLineGivesItsStatusAndFirstErrorLine)
{
    QTemporaryDir home;
    const QString settings = home.path() + QStringLiteral("/Nuvexo/Nuvexo.ini");
    const QString audit = QStringLiteral("nuvexo-audit"), window = QStringLiteral("nuvexo");
    const QString day = QStringLiteral("2026-03-01");
    const Case cases[] = {
        {audit, {QStringLiteral("--frobnicate")}, 64, QStringLiteral("opção desconhecida (argumento 1)")},
        {audit,
         {QStringLiteral("--all"), QStringLiteral("-x")},
         64,
         QStringLiteral("opção desconhecida (argumento 2)")},
        {audit, {QStringLiteral("--server")}, 64, QStringLiteral("--server precisa de um valor")},
        {audit, {QStringLiteral("--server=")}, 64, QStringLiteral("--server precisa de um identificador de conexão")},
        {audit,
         {QStringLiteral("--password=hunter2")},
         64,
         QStringLiteral("a senha nunca é dada como argumento; use --password-stdin")},
        {audit,
         {QStringLiteral("--user"), QStringLiteral("auditor"), QStringLiteral("hunter2")},
         64,
         QStringLiteral("argumento inesperado (argumento 3); as opções começam com --")},
        {audit, {QStringLiteral("--snapshot=hunter2")}, 64, QStringLiteral("--snapshot não aceita valor")},
        {audit,
         {QStringLiteral("--"), QStringLiteral("--help")},
         64,
         QStringLiteral("argumento inesperado (argumento 2)")},
        {audit,
         {QStringLiteral("--format"), QStringLiteral("hunter2")},
         64,
         QStringLiteral("--format é text, json ou jsonl")},
        {audit,
         {QStringLiteral("--snapshot"), QStringLiteral("--format"), QStringLiteral("jsonl")},
         64,
         QStringLiteral("--snapshot imprime apenas texto")},
        {audit,
         {QStringLiteral("--date"), QStringLiteral("hunter2")},
         64,
         QStringLiteral("--date precisa de uma data válida no formato AAAA-MM-DD")},
        {audit,
         {QStringLiteral("--date=2026-02-29")},
         64,
         QStringLiteral("--date precisa de uma data válida no formato AAAA-MM-DD")},
        {audit,
         {QStringLiteral("--date"), QStringLiteral("01/03/2026")},
         64,
         QStringLiteral("--date precisa de uma data válida no formato AAAA-MM-DD")},
        {audit,
         {QStringLiteral("--all"), QStringLiteral("--from"), day, QStringLiteral("--to"), QStringLiteral("2026-3-2")},
         64,
         QStringLiteral("--to precisa de uma data válida no formato AAAA-MM-DD")},
        {audit,
         {QStringLiteral("--sale"), QStringLiteral("hunter2")},
         64,
         QStringLiteral("--sale precisa de um número de venda inteiro de 1 a 999999999999999999")},
        {audit,
         {QStringLiteral("--sale"), QStringLiteral("0")},
         64,
         QStringLiteral("--sale precisa de um número de venda inteiro de 1 a 999999999999999999")},
        {audit,
         {QStringLiteral("--sale"), QStringLiteral("-5")},
         64,
         QStringLiteral("--sale precisa de um número de venda inteiro de 1 a 999999999999999999")},
        {audit,
         {QStringLiteral("--sale=1000000000000000000")},
         64,
         QStringLiteral("--sale precisa de um número de venda inteiro de 1 a 999999999999999999")},
        {audit,
         {QStringLiteral("--sale"), QStringLiteral("12"), QStringLiteral("--date"), day},
         64,
         QStringLiteral("--sale escolhe uma venda; não vai com --date, --all, --from ou --to")},
        {audit, {QStringLiteral("--all")}, 64, QStringLiteral("--all precisa de --date, ou de --from e --to")},
        {audit, {QStringLiteral("--all"), QStringLiteral("--from"), day}, 64, QStringLiteral("--from precisa de --to")},
        {audit, {QStringLiteral("--all"), QStringLiteral("--to"), day}, 64, QStringLiteral("--to precisa de --from")},
        {audit,
         {QStringLiteral("--from"), day, QStringLiteral("--to"), day},
         64,
         QStringLiteral("--from e --to escolhem um período; use com --all")},
        {audit,
         {QStringLiteral("--all"), QStringLiteral("--date"), day, QStringLiteral("--from"), day, QStringLiteral("--to"),
          day},
         64,
         QStringLiteral("--date não vai com --from e --to")},
        {audit,
         {QStringLiteral("--all"), QStringLiteral("--from"), QStringLiteral("2026-03-02"), QStringLiteral("--to"), day},
         64,
         QStringLiteral("período invertido: --from é depois de --to")},
        {audit,
         {QStringLiteral("--jobs"), QStringLiteral("0")},
         64,
         QStringLiteral("--jobs precisa de um número inteiro de 1 a 256")},
        {audit,
         {QStringLiteral("--all"), QStringLiteral("--date"), day, QStringLiteral("--export"), QStringLiteral("a.xlsx")},
         64,
         QStringLiteral("--export grava a planilha de uma venda; não vai com --all")},
        {audit,
         {QStringLiteral("--snapshot"), QStringLiteral("--report"), QStringLiteral("a.xlsx")},
         64,
         QStringLiteral("--export e --report gravam vendas verificadas; não vão com --snapshot")},
        {audit,
         {QStringLiteral("--snapshot"), QStringLiteral("--all"), QStringLiteral("--date"), day},
         64,
         QStringLiteral("--snapshot imprime os registros de uma venda; não vai com --all")},
        {audit, {QStringLiteral("--report=")}, 64, QStringLiteral("--report precisa de um nome de arquivo")},
        {audit, {QStringLiteral("--help")}, 0, {}},
        {audit, {QStringLiteral("-h"), QStringLiteral("--")}, 0, {}},
        {audit, {QStringLiteral("--version")}, 0, {}},
        {audit,
         {QStringLiteral("--")},
         3,
         QStringLiteral("nenhuma configuração de conexão encontrada (procurada em {settings}); informe --server")},
        {window, {QStringLiteral("--help")}, 0, {}},
        {window, {QStringLiteral("--version")}, 0, {}},
        {window, {QStringLiteral("--frobnicate")}, 64, QStringLiteral("opção desconhecida (argumento 1)")},
        {window, {QStringLiteral("-style")}, 64, QStringLiteral("--style precisa de um valor")},
        {window,
         {QStringLiteral("--"), QStringLiteral("hunter2")},
         64,
         QStringLiteral("argumento inesperado (argumento 2)")},
    };
    for (const Case& c : cases) {
        const std::string line = (c.program + u' ' + c.args.join(u' ')).toStdString();
        const ProgramRun run = RunProgram(c.program, c.args, home.path());
        EXPECT_EQ(run.status, c.status) << line;
        EXPECT_FALSE(run.err.contains(QLatin1String("hunter2"))) << line;
        const QString expected = QString(c.firstErrorLine).replace(QStringLiteral("{settings}"), settings);
        if (c.status == 64) {
            // One line naming the fault and the hint, not the usage text.
            EXPECT_EQ(run.err, c.program + QStringLiteral(": ") + expected + QStringLiteral("\nTente '") + c.program +
                                   QStringLiteral(" --help'.\n"))
                << line;
            EXPECT_EQ(run.out, QString()) << line;
        } else if (c.status == 0) {
            EXPECT_EQ(run.err, QString()) << line;
            if (c.args.contains(QStringLiteral("--version")))
                EXPECT_EQ(run.out, c.program + QStringLiteral(" 1.0.0.1\n")) << line;
            else
                EXPECT_TRUE(run.out.startsWith(QStringLiteral("Uso: ") + c.program + QStringLiteral(" [OPÇÕES]\n")))
                    << line;
        } else {
            EXPECT_EQ(run.err, c.program + QStringLiteral(": ") + expected + u'\n') << line;
        }
    }
}

TEST(CommandLineConventions, UsageTextListsEveryOption)
{
    QTemporaryDir home;
    const QString usage = RunProgram(QStringLiteral("nuvexo-audit"), {QStringLiteral("--help")}, home.path()).out;
    for (const char* option :
         {"--server ID", "--user NOME", "--password-stdin", "--snapshot", "--format text|json|jsonl",
          "--export ARQUIVO.xlsx", "--report ARQUIVO.xlsx", "--date AAAA-MM-DD", "--sale N", "--all",
          "--from AAAA-MM-DD", "--to AAAA-MM-DD", "--jobs N", "--help", "--version"})
        EXPECT_TRUE(usage.contains(QLatin1String(option))) << option;
    EXPECT_TRUE(usage.contains(QLatin1String("74 "))) << usage.toStdString(); // the exit statuses
}

// A standard output that cannot be written is exit 74 with a message, never a silent success or 1.
TEST(CommandLineConventions, UnwritableStandardOutputExits74WithAMessage)
{
    QTemporaryDir home;
    const QString store = home.filePath(QStringLiteral("demo.sqlite"));
    nuvexo::demo::WriteDemoStore(store, {});
    const QStringList report{QStringLiteral("--server"), QStringLiteral("sqlite:") + store};
    struct OutputCase {
        QString program;
        QStringList args;
        Output output;
    };
    const OutputCase cases[] = {
        {QStringLiteral("nuvexo-audit"), {QStringLiteral("--help")}, Output::DevFull},
        {QStringLiteral("nuvexo-audit"), {QStringLiteral("--version")}, Output::ClosedPipe},
        {QStringLiteral("nuvexo-audit"), report, Output::DevFull},    // a report with findings: 1 when written
        {QStringLiteral("nuvexo-audit"), report, Output::ClosedPipe}, // the same into a closed pipe
        {QStringLiteral("nuvexo"), {QStringLiteral("--version")}, Output::DevFull},
        {QStringLiteral("nuvexo"), {QStringLiteral("--help")}, Output::ClosedPipe},
    };
    ASSERT_EQ(RunProgram(cases[2].program, report, home.path()).status, 1); // what the lost report would say
    for (const OutputCase& c : cases) {
        const std::string line = (c.program + u' ' + c.args.join(u' ')).toStdString();
        const ProgramRun run = RunProgram(c.program, c.args, home.path(), c.output);
        EXPECT_EQ(run.status, 74) << line;
        EXPECT_TRUE(run.err.startsWith(c.program + QStringLiteral(": não foi possível escrever na saída padrão: ")))
            << line << ": " << run.err.toStdString();
        EXPECT_EQ(run.err.count(u'\n'), 1) << line << ": " << run.err.toStdString();
    }
}

} // namespace
