// The window program's command line, answered before any window or display is needed.
#include "app/NuvexoCommandLine.h"

#include "platform/system/CommandLine.h"

namespace nuvexo {

namespace {

// The name under which errors, the version line and the output check report.
const QString kProgram = QStringLiteral("nuvexo");

// Ours, then the ones Qt's application object reads itself, unlisted in the usage text.
std::vector<CommandLineOptionSpec> nuvexoOptionSpecs()
{
    std::vector<CommandLineOptionSpec> specs{
        {{QStringLiteral("help"), QStringLiteral("h")}, {}, QStringLiteral("mostra este texto")},
        {{QStringLiteral("version")}, {}, QStringLiteral("mostra a versão")},
    };
    // These take a value, so the word after -style belongs to the option and is not read as an
    // argument of its own.
    for (const char* name :
         {"platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger", "qwindowgeometry",
          "qwindowicon", "qwindowtitle", "session", "display", "geometry", "style", "stylesheet", "title"})
        specs.push_back({{QString::fromLatin1(name)}, QStringLiteral("VALOR"), {}});
    // Plain switches, with no value name and so no value to take.
    for (const char* name : {"reverse", "widgetcount", "nograb", "dograb", "sync"})
        specs.push_back({{QString::fromLatin1(name)}, {}, {}});
    return specs;
}

QString nuvexoUsage(const std::vector<CommandLineOptionSpec>& specs)
{
    // The Qt options are only summed up in a sentence here, since their specs carry no
    // description. The exit statuses are written out as text, so a change to a status constant
    // must be repeated here.
    return QStringLiteral("Uso: nuvexo [OPÇÕES]\n"
                          "Abre a janela do Nuvexo: conecta ao banco de vendas da loja, carrega a última venda de\n"
                          "hoje, executa as verificações de consistência e exporta os dados para uma planilha.\n"
                          "\n"
                          "Opções:\n") +
           UsageOptionLines(specs) +
           QStringLiteral(
               "\nAceita também as opções do Qt, como -platform NOME, -style NOME e -reverse.\n"
               "\n"
               "Status de saída: 0 a janela foi fechada, 64 uso incorreto, 69 nenhuma sessão gráfica, 70 erro\n"
               "interno inesperado, 74 a saída padrão não pôde ser escrita.\n");
}

} // namespace

// Returns the exit status when the command line ends the program, or no value when the window
// should open. A usage error goes to err; help and version go to out.
std::optional<int> AnswerNuvexoCommandLine(const QStringList& args, QTextStream& out, QTextStream& err)
{
    const std::vector<CommandLineOptionSpec> specs = nuvexoOptionSpecs();
    QCommandLineParser parser;
    try {
        ParseCommandLine(parser, specs, args);
    } catch (const CommandLineError& error) {
        PrintUsageError(err, kProgram, error.message());
        return ExitUsage;
    }
    // Help is tested first, so --help --version prints only the usage text.
    if (parser.isSet(QStringLiteral("help")))
        out << nuvexoUsage(specs);
    else if (parser.isSet(QStringLiteral("version")))
        out << VersionLine(kProgram);
    else
        return std::nullopt;
    // The 0 is the status for an answer that was written; the usage text names 74 for output that
    // could not be.
    return FinishStandardOutput(out, err, kProgram, 0);
}

// Returns no value when the program may go on to open its window, else the exit status after
// writing the reason to err. The environment is read through the function passed in, which must be
// callable.
std::optional<int> RefuseWithoutDisplay(const QStringList& args, const std::function<QString(const char*)>& environment,
                                        QTextStream& err)
{
    // A platform named by the user is left to Qt, as some of its platforms need no display. The
    // name must match whole or be followed by an equals sign, so -platformtheme does not count,
    // and nothing after -- is looked at.
    for (const QString& arg : args) {
        if (arg == QLatin1String("--"))
            break;
        if (arg == QLatin1String("-platform") || arg == QLatin1String("--platform") ||
            arg.startsWith(QLatin1String("-platform=")) || arg.startsWith(QLatin1String("--platform=")))
            return std::nullopt;
    }
    // One variable with text in it is enough; one that is set but empty counts as missing.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (!environment(name).isEmpty())
            return std::nullopt;
    err << ErrorLines(kProgram, QStringLiteral("nenhuma sessão gráfica encontrada (DISPLAY e WAYLAND_DISPLAY estão "
                                               "vazias); abra o Nuvexo numa sessão gráfica, ou confira sem janela "
                                               "com nuvexo-audit"));
    // The stream buffers its text, so it is written out before the caller acts on the status.
    err.flush();
    return kExitNoDisplay;
}

} // namespace nuvexo
