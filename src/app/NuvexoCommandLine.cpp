#include "app/NuvexoCommandLine.h"

#include "platform/CommandLine.h"

namespace nuvexo {

namespace {

const QString kProgram = QStringLiteral("nuvexo");

// Ours, then the ones Qt's application object reads itself, unlisted in the usage text.
std::vector<CommandLineOptionSpec> nuvexoOptionSpecs()
{
    std::vector<CommandLineOptionSpec> specs{
        {{QStringLiteral("help"), QStringLiteral("h")}, {}, QStringLiteral("mostra este texto")},
        {{QStringLiteral("version")}, {}, QStringLiteral("mostra a versão")},
    };
    for (const char* name :
         {"platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger", "qwindowgeometry",
          "qwindowicon", "qwindowtitle", "session", "display", "geometry", "style", "stylesheet", "title"})
        specs.push_back({{QString::fromLatin1(name)}, QStringLiteral("VALOR"), {}});
    for (const char* name : {"reverse", "widgetcount", "nograb", "dograb", "sync"})
        specs.push_back({{QString::fromLatin1(name)}, {}, {}});
    return specs;
}

QString nuvexoUsage(const std::vector<CommandLineOptionSpec>& specs)
{
    return QStringLiteral("Uso: nuvexo [OPÇÕES]\n"
                          "Abre a janela do Nuvexo: conecta ao banco de vendas da loja, carrega a última venda de\n"
                          "hoje, executa as verificações de consistência e exporta os dados para uma planilha.\n"
                          "\n"
                          "Opções:\n") +
           UsageOptionLines(specs) +
           QStringLiteral("\nAceita também as opções do Qt, como -platform NOME, -style NOME e -reverse.\n");
}

} // namespace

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
    if (parser.isSet(QStringLiteral("help")))
        out << nuvexoUsage(specs);
    else if (parser.isSet(QStringLiteral("version")))
        out << VersionLine(kProgram);
    else
        return std::nullopt;
    return FinishStandardOutput(out, err, kProgram, 0);
}

} // namespace nuvexo
