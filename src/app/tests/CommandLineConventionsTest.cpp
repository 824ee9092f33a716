// The built programs' command lines: exit status and the first line of standard error for each
// argument line, and a standard output that cannot be written.
#include "app/NuvexoCommandLine.h"
#include "demo/DemoStore.h"
#include "testsupport/core/QtPrinters.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// What a finished program left behind. Text can only reach out when the output was Captured; in
// the other two modes the child writes somewhere that QProcess does not read, so out stays empty.
struct ProgramRun {
    int status = -1;
    QString out, err;
};

// Where the program's standard output goes. DevFull is the Linux device that refuses written data
// as if the disk were full; ClosedPipe gives a broken pipe, which kills a program by signal unless
// it ignores or handles SIGPIPE.
enum class Output { Captured, DevFull, ClosedPipe };

// Runs a built program to its end and returns its status and texts. XDG_CONFIG_HOME is pointed at
// configHome, so the user's own settings there are not picked up. The checks in here are EXPECT,
// not ASSERT, because a function that returns a value cannot use ASSERT; after a failure the
// caller still gets a result to compare.
ProgramRun runProgram(const QString& program, const QStringList& args, const QString& configHome,
                      Output output = Output::Captured, const QStringList& unset = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    // Removal comes after the insert and works on a copy, so the test process keeps its own
    // variables.
    for (const QString& name : unset)
        env.remove(name);
    process.setProcessEnvironment(env);
    // -1 marks an end that was never opened; the close after the run relies on it to do nothing in
    // the other two modes.
    int pipeEnds[2] = {-1, -1};
    if (output == Output::DevFull) {
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
    } else if (output == Output::ClosedPipe) {
        // A pipe whose reading end is gone before the program writes a byte.
        EXPECT_EQ(pipe(pipeEnds), 0);
        // This must happen before the start. With a reader still open, the few bytes written would
        // fit in the pipe's buffer and the program would see a success.
        close(pipeEnds[0]);
        // Runs in the child just before the program is loaded and puts the broken pipe in place of
        // the descriptor QProcess had set up. Capturing pipeEnds by reference works because the
        // start happens while this function's variables are still alive.
        process.setChildProcessModifier([&pipeEnds] { dup2(pipeEnds[1], STDOUT_FILENO); });
    }
    process.start(QStringLiteral(NUVEXO_BIN_DIR "/") + program, args);
    // Gives the program an end of file on its standard input, so that one that reads from it does
    // not sit waiting until the timeout.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    if (pipeEnds[1] >= 0)
        close(pipeEnds[1]);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << program.toStdString(); // no death by SIGPIPE
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// An argument line (split at blanks), the exit status, and the first line of standard error after the
// program's name; "{settings}" stands for the settings file looked for.
struct Case {
    const char* program;
    // The split makes one argument per blank, so no argument here can contain a blank itself. An
    // empty string would give one empty argument rather than none, so a run without options is
    // written as "--".
    const char* args;
    int status;
    const char* firstErrorLine;
};

// Starts one process per row and compares the whole of standard error, not just a part of it. Many
// rows carry the same marker word as a value or stray argument, and the loop checks that no
// message echoes it: a misplaced argument could be a password, so messages give its position
// instead.
TEST(CommandLineConventions, EachArgumentLineGivesItsStatusAndFirstErrorLine)
{
    QTemporaryDir home;
    // The temporary folder is empty, so this file does not exist. The "--" row depends on that:
    // with nothing configured and no --server it ends with 3 and names this path.
    const QString settings = home.path() + QStringLiteral("/Nuvexo/Nuvexo.ini");
    // The upper limit is eighteen nines. The rows try both sides of the range: 0 is one below the
    // lower limit, and 1 followed by eighteen zeros is one above the upper.
    const char* const badSale = "--sale precisa de um número de venda inteiro de 1 a 999999999999999999";
    // The rows fail in different ways: 2026-02-29 has the right form but 2026 is no leap year, and
    // 01/03/2026 has the wrong order and separators. The --to row's 2026-3-2 lacks its leading
    // zeros.
    const char* const badDate = "--date precisa de uma data válida no formato AAAA-MM-DD";
    // Argument numbers count from 1 after the program's name and include option values and "--":
    // in "--user auditor" followed by a stray word, the stray word is argument 3. After "--" even
    // --help is a plain argument, so "-- --help" is refused at argument 2, while "-h --" still
    // prints the help.
    const Case cases[] = {
        {"nuvexo-audit", "--frobnicate", 64, "opção desconhecida (argumento 1)"},
        {"nuvexo-audit", "--all -x", 64, "opção desconhecida (argumento 2)"},
        {"nuvexo-audit", "--server", 64, "--server precisa de um valor"},
        {"nuvexo-audit", "--server=", 64, "--server precisa de um identificador de conexão"},
        {"nuvexo-audit", "--password=hunter2", 64, "a senha nunca é dada como argumento; use --password-stdin"},
        {"nuvexo-audit", "--user auditor hunter2", 64, "argumento inesperado (argumento 3); as opções começam com --"},
        {"nuvexo-audit", "--snapshot=hunter2", 64, "--snapshot não aceita valor"},
        {"nuvexo-audit", "-- --help", 64, "argumento inesperado (argumento 2)"},
        {"nuvexo-audit", "--format hunter2", 64, "--format é text, json ou jsonl"},
        {"nuvexo-audit", "--snapshot --format jsonl", 64, "--snapshot imprime apenas texto"},
        {"nuvexo-audit", "--date hunter2", 64, badDate},
        {"nuvexo-audit", "--date=2026-02-29", 64, badDate},
        {"nuvexo-audit", "--date 01/03/2026", 64, badDate},
        {"nuvexo-audit", "--all --from 2026-03-01 --to 2026-3-2", 64,
         "--to precisa de uma data válida no formato AAAA-MM-DD"},
        {"nuvexo-audit", "--sale hunter2", 64, badSale},
        {"nuvexo-audit", "--sale 0", 64, badSale},
        {"nuvexo-audit", "--sale -5", 64, badSale},
        {"nuvexo-audit", "--sale=1000000000000000000", 64, badSale},
        {"nuvexo-audit", "--sale 12 --date 2026-03-01", 64,
         "--sale escolhe uma venda; não vai com --date, --all, --from ou --to"},
        {"nuvexo-audit", "--all", 64, "--all precisa de --date, ou de --from e --to"},
        {"nuvexo-audit", "--all --from 2026-03-01", 64, "--from precisa de --to"},
        {"nuvexo-audit", "--all --to 2026-03-01", 64, "--to precisa de --from"},
        {"nuvexo-audit", "--from 2026-03-01 --to 2026-03-01", 64, "--from e --to escolhem um período; use com --all"},
        {"nuvexo-audit", "--all --date 2026-03-01 --from 2026-03-01 --to 2026-03-01", 64,
         "--date não vai com --from e --to"},
        {"nuvexo-audit", "--all --from 2026-03-02 --to 2026-03-01", 64, "período invertido: --from é depois de --to"},
        {"nuvexo-audit", "--jobs 0", 64, "--jobs precisa de um número inteiro de 1 a 256"},
        {"nuvexo-audit", "--all --date 2026-03-01 --export a.xlsx", 64,
         "--export grava a planilha de uma venda; não vai com --all"},
        {"nuvexo-audit", "--snapshot --report a.xlsx", 64,
         "--export e --report gravam vendas verificadas; não vão com --snapshot"},
        {"nuvexo-audit", "--snapshot --all --date 2026-03-01", 64,
         "--snapshot imprime os registros de uma venda; não vai com --all"},
        {"nuvexo-audit", "--report=", 64, "--report precisa de um nome de arquivo"},
        {"nuvexo-audit", "--help", 0, ""},
        {"nuvexo-audit", "-h --", 0, ""},
        {"nuvexo-audit", "--version", 0, ""},
        {"nuvexo-audit", "--", 3,
         "nenhuma configuração de conexão encontrada (procurada em {settings}); informe --server"},
        {"nuvexo", "--help", 0, ""},
        {"nuvexo", "--version", 0, ""},
        {"nuvexo", "--frobnicate", 64, "opção desconhecida (argumento 1)"},
        {"nuvexo", "-style", 64, "--style precisa de um valor"},
        {"nuvexo", "-- hunter2", 64, "argumento inesperado (argumento 2)"},
        {"nuvexo-demo-store", "--help", 0, ""},
        {"nuvexo-demo-store", "--version", 0, ""},
        {"nuvexo-demo-store", "--frobnicate=hunter2", 64, "opção desconhecida (argumento 1)"},
        {"nuvexo-demo-store", "--force=hunter2", 64, "--force não aceita valor"},
        {"nuvexo-demo-store", "--seed hunter2", 64, "--seed precisa de um número inteiro não negativo"},
        {"nuvexo-demo-store", "--force", 64, "falta o ARQUIVO da loja a gravar"},
    };
    for (const Case& c : cases) {
        const QString program = QString::fromUtf8(c.program);
        const QStringList args = QString::fromUtf8(c.args).split(u' ');
        const std::string line = std::string(c.program) + ' ' + c.args;
        // All rows share one settings folder, so a row that left a settings file there would
        // change what the "--" row sees.
        const ProgramRun run = runProgram(program, args, home.path());
        EXPECT_EQ(run.status, c.status) << line;
        EXPECT_FALSE(run.err.contains(QLatin1String("hunter2"))) << line;
        const QString expected = QString::fromUtf8(c.firstErrorLine).replace(QStringLiteral("{settings}"), settings);
        if (c.status == 64) {
            // One line naming the fault and the hint, not the usage text.
            EXPECT_EQ(run.err, program + QStringLiteral(": ") + expected + QStringLiteral("\nTente '") + program +
                                   QStringLiteral(" --help'.\n"))
                << line;
            EXPECT_EQ(run.out, QString()) << line;
        } else if (c.status == 0) {
            // Help and version texts are results, so they go to standard output and leave standard
            // error empty. The version line is compared in full; the help only by its first words,
            // as its options are covered by the next test.
            EXPECT_EQ(run.err, QString()) << line;
            if (args.contains(QStringLiteral("--version")))
                EXPECT_EQ(run.out, program + QStringLiteral(" 1.0.0.1\n")) << line;
            else
                EXPECT_TRUE(run.out.startsWith(QStringLiteral("Uso: ") + program + QStringLiteral(" [OPÇÕES]")))
                    << line;
        } else {
            // A failure that is not a usage error gives its message alone, without the line
            // pointing to --help.
            EXPECT_EQ(run.err, program + QStringLiteral(": ") + expected + u'\n') << line;
        }
    }
}

// Looks for each option together with the placeholder of its value, so renaming a placeholder in
// the usage text also fails here.
TEST(CommandLineConventions, UsageTextListsEveryOption)
{
    QTemporaryDir home;
    const QString usage = runProgram(QStringLiteral("nuvexo-audit"), {QStringLiteral("--help")}, home.path()).out;
    for (const char* option : {"--server ID",
                               "--user NOME",
                               "--password-stdin",
                               "--snapshot",
                               "--format text|json|jsonl",
                               "--export ARQUIVO.xlsx",
                               "--report ARQUIVO.xlsx",
                               "--date AAAA-MM-DD",
                               "--sale N",
                               "--all",
                               "--from AAAA-MM-DD",
                               "--to AAAA-MM-DD",
                               "--jobs N",
                               "--stores",
                               "--store NOME",
                               "--store-jobs N",
                               "--stores-file ARQUIVO",
                               "--save-store NOME",
                               "--remove-store NOME",
                               "--list-stores",
                               "--merge",
                               "--help",
                               "--version"})
        EXPECT_TRUE(usage.contains(QLatin1String(option))) << option;

    // Every exit status the command can end with, each with its meaning: "Status de saída: 0 ..., 1 ...".
    const qsizetype statuses = usage.indexOf(QStringLiteral("Status de saída:"));
    // Stops here when the heading is missing: indexOf then gives -1, and mid(-1) would search the
    // whole usage text for numbers.
    ASSERT_GE(statuses, 0) << usage.toStdString();
    QList<int> listed;
    // Takes a number only after a colon or comma and before a blank and a small letter, so "saída:
    // 0 abc, 1 def" gives 0 and 1 while a number inside a meaning is passed over. The \s+ also
    // spans a line break, so the list may wrap.
    static const QRegularExpression status(QStringLiteral("[:,]\\s+([0-9]+) [a-z]"));
    for (const QRegularExpressionMatch& match : status.globalMatch(usage.mid(statuses)))
        listed << match.captured(1).toInt();
    // Order counts as well as content: a status added to or dropped from the usage text needs the
    // same change here.
    EXPECT_EQ(listed, (QList<int>{0, 1, 2, 3, 4, 5, 6, 64, 70, 74})) << usage.toStdString();
}

// A standard output that cannot be written is exit 74 with a message, never a silent success or 1.
TEST(CommandLineConventions, UnwritableStandardOutputExits74WithAMessage)
{
    QTemporaryDir home;
    const QString store = home.filePath(QStringLiteral("demo.sqlite"));
    // The store has to be on disk before the first run, because the audit opens it by path through
    // the sqlite: prefix.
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
        {QStringLiteral("nuvexo-demo-store"), {QStringLiteral("--version")}, Output::DevFull},
        {QStringLiteral("nuvexo-demo-store"), {QStringLiteral("--help")}, Output::ClosedPipe},
    };
    // Shows first that the same command ends with 1 when its output can be written. A 74 in the
    // loop therefore means that the lost output outranks the findings. The index 2 has to keep
    // pointing at a row of the audit program if rows are moved.
    ASSERT_EQ(runProgram(cases[2].program, report, home.path()).status, 1); // what the lost report would say
    for (const OutputCase& c : cases) {
        const std::string line = (c.program + u' ' + c.args.join(u' ')).toStdString();
        const ProgramRun run = runProgram(c.program, c.args, home.path(), c.output);
        EXPECT_EQ(run.status, 74) << line;
        // Only the start is compared, because the system's reason after the colon differs between
        // a full device and a broken pipe. The newline count then makes sure that nothing follows
        // the message.
        EXPECT_TRUE(run.err.startsWith(c.program + QStringLiteral(": não foi possível escrever na saída padrão: ")))
            << line << ": " << run.err.toStdString();
        EXPECT_EQ(run.err.count(u'\n'), 1) << line << ": " << run.err.toStdString();
    }
}

// Without a display the window says so in one line and exits 69, instead of the toolkit's abort;
// a display named by the environment or by -platform lets the window start.
TEST(CommandLineConventions, TheWindowWithoutADisplaySaysSoAndExits69)
{
    QTemporaryDir home;
    // Qt on Linux finds its display through these variables. All three are taken away so that the
    // result does not depend on whether the tests run inside a desktop session.
    const QStringList displays{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("DISPLAY"),
                               QStringLiteral("WAYLAND_DISPLAY")};
    const ProgramRun run = runProgram(QStringLiteral("nuvexo"), {}, home.path(), Output::Captured, displays);
    EXPECT_EQ(run.status, 69);
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("nuvexo: nenhuma sessão gráfica encontrada")))
        << run.err.toStdString();
    EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
    // Asking for the version opens no window, so it has to succeed with the same variables
    // missing.
    EXPECT_EQ(
        runProgram(QStringLiteral("nuvexo"), {QStringLiteral("--version")}, home.path(), Output::Captured, displays)
            .status,
        0);

    // From here the decision is tested in-process by calling RefuseWithoutDisplay, so the accepted
    // cases need no real display and open no window.
    struct DisplayCase {
        QStringList args;
        const char* variable; // the one set, or nullptr for none
        bool refused;
    };
    // The refused rows show what does not count as a display: an option with a value other than a
    // platform, and -platform after "--", where it is a plain argument. Both spellings of the
    // option are accepted, with one dash and a separate value or with two dashes and "=".
    const DisplayCase cases[] = {
        {{}, nullptr, true},
        {{QStringLiteral("-style"), QStringLiteral("fusion")}, nullptr, true},
        {{QStringLiteral("--"), QStringLiteral("-platform")}, nullptr, true},
        {{}, "DISPLAY", false},
        {{}, "WAYLAND_DISPLAY", false},
        {{}, "QT_QPA_PLATFORM", false},
        {{QStringLiteral("-platform"), QStringLiteral("offscreen")}, nullptr, false},
        {{QStringLiteral("--platform=offscreen")}, nullptr, false},
    };
    for (const DisplayCase& c : cases) {
        const std::string line = c.args.join(u' ').toStdString() + " with " + (c.variable ? c.variable : "nothing");
        // Stands in for the process environment: it answers ":0" for the row's one variable and a
        // null string for the others, so the real environment is neither read nor changed.
        const auto environment = [&c](const char* name) {
            return c.variable && qstrcmp(name, c.variable) == 0 ? QStringLiteral(":0") : QString();
        };
        QString err;
        QTextStream errStream(&err);
        const std::optional<int> status = nuvexo::RefuseWithoutDisplay(c.args, environment, errStream);
        // An empty optional means the window may start; a value is the exit status to end with.
        // The error text must be there in exactly the refused cases.
        EXPECT_EQ(status.has_value(), c.refused) << line;
        EXPECT_EQ(err.isEmpty(), !c.refused) << line;
    }
}

} // namespace
