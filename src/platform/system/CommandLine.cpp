// What the three programs' command lines share: options declared as data, their parsing, usage lines and exit statuses.
#include "platform/system/CommandLine.h"

#include "platform/system/Error.h"

#include <QFileDevice>

#include <QRegularExpression>
#include <cerrno>
#include <cstring>

namespace nuvexo {

namespace {

// The pointer leads into specs, so it holds only while that vector lives unchanged. When two
// entries share a name, the earlier one wins.
const CommandLineOptionSpec* findSpec(const std::vector<CommandLineOptionSpec>& specs, const QString& name)
{
    for (const CommandLineOptionSpec& spec : specs)
        if (spec.names.contains(name))
            return &spec;
    return nullptr;
}

// One letter takes one dash and a longer name two, so a message shows "--name" even when the user
// typed "-name".
QString dashed(const QString& name)
{
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// Walks the arguments the way the parser does and names the first one at fault; empty when none is.
// With positionalTaken, arguments that are not options are no fault.
QString firstFault(const std::vector<CommandLineOptionSpec>& specs, const QStringList& args, bool positionalTaken)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        const qsizetype place = i + 1;
        // Everything after "--" is positional, so the walk ends here. For the arguments "--" and
        // "a", i is 0, place is 1, and the message names argument 2.
        if (arg == QLatin1String("--")) {
            if (i + 1 < args.size() && !positionalTaken)
                return QStringLiteral("argumento inesperado (argumento %1)").arg(place + 1);
            return {};
        }
        if ((!arg.startsWith(u'-') || arg.size() == 1) && positionalTaken)
            continue;
        // A lone "-" counts as positional, not as an option with an empty name.
        if (!arg.startsWith(u'-') || arg.size() == 1)
            return QStringLiteral("argumento inesperado (argumento %1); as opções começam com --").arg(place);
        const QString body = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
        const qsizetype equals = body.indexOf(u'=');
        // Without an equals sign the index is -1, and left() then returns the whole body.
        const QString name = body.left(equals);
        const CommandLineOptionSpec* spec = findSpec(specs, name);
        if (!spec)
            return QStringLiteral("opção desconhecida (argumento %1)").arg(place);
        // A refused option is never registered with the parser, so using it makes the parse fail
        // and its own message comes from here.
        if (!spec->refusal.isEmpty())
            return spec->refusal;
        if (spec->valueName.isEmpty()) {
            if (equals >= 0)
                return QStringLiteral("%1 não aceita valor").arg(dashed(name));
        } else if (equals < 0) {
            if (i + 1 >= args.size())
                return QStringLiteral("%1 precisa de um valor").arg(dashed(name));
            // Skips the option's value, so that a value such as "-5" is not taken for an option.
            ++i;
        }
    }
    return {};
}

} // namespace

// The parser decides whether the line is valid; firstFault runs only afterwards, to word the
// message. Positional arguments are accepted only when the option named by positionalOwner is set,
// and an empty positionalOwner accepts none.
void ParseCommandLine(QCommandLineParser& parser, const std::vector<CommandLineOptionSpec>& specs,
                      const QStringList& args, const QString& positionalOwner)
{
    // Makes "-name" one long option instead of a cluster of letters, which matches firstFault
    // stripping either one dash or two.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const CommandLineOptionSpec& spec : specs) {
        if (spec.refusal.isEmpty())
            parser.addOption(QCommandLineOption(spec.names, spec.description, spec.valueName));
    }
    // The parser takes the program's name first.
    const bool parsed = parser.parse(QStringList{QString()} + args);
    const bool owned = !positionalOwner.isEmpty() && parsed && parser.isSet(positionalOwner);
    if (parsed && (parser.positionalArguments().isEmpty() || owned))
        return;
    // After a failed parse it is unknown whether the owner option was given, so a program that has
    // one passes over positional arguments and looks for the real fault. After a successful parse
    // the positional argument itself is the fault.
    const QString fault = firstFault(specs, args, !positionalOwner.isEmpty() && !parsed);
    throw CommandLineError(fault.isEmpty() ? QStringLiteral("linha de comando inválida") : fault);
}

QString UsageOptionLines(const std::vector<CommandLineOptionSpec>& specs)
{
    // Every option gets a head, even one without a description, so that heads and specs share
    // their indexes in the second loop.
    QStringList heads;
    qsizetype width = 0;
    for (const CommandLineOptionSpec& spec : specs) {
        QStringList names;
        for (const QString& name : spec.names)
            names << dashed(name);
        QString head = QStringLiteral("  ") + names.join(QStringLiteral(", "));
        if (!spec.valueName.isEmpty())
            head += u' ' + spec.valueName;
        // Only options that will be printed widen the column. A head "  -o, --out FILE" has 16
        // characters, so with it as the longest the descriptions start after 18.
        if (!spec.description.isEmpty())
            width = std::max(width, head.size());
        heads << head;
    }
    heads << QStringLiteral("  --");
    QString text;
    for (size_t i = 0; i < specs.size(); ++i) {
        if (specs[i].description.isEmpty())
            continue;
        const QStringList lines = specs[i].description.split(u'\n');
        text += heads[qsizetype(i)].leftJustified(width + 2) + lines.first() + u'\n';
        // Further lines of a description are indented to the same column as its first.
        for (qsizetype line = 1; line < lines.size(); ++line)
            text += QString(width + 2, u' ') + lines[line] + u'\n';
    }
    return text + heads.last().leftJustified(width + 2) + QStringLiteral("encerra as opções\n");
}

QString VersionLine(const QString& program)
{
    // The literals are joined at compile time, so NUVEXO_VERSION must be a string literal.
    return program + QStringLiteral(" " NUVEXO_VERSION "\n");
}

QString ErrorLines(const QString& program, const QString& message)
{
    // The pair "\r\n" stands first so that it counts as one break and leaves no empty line
    // between.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = message.split(lineBreak);
    // Drops the empty piece after a final line break: "a\nb\n" gives two lines. An empty message
    // still gives one line with the program's name.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    QString text;
    for (const QString& line : lines)
        text += program + QStringLiteral(": ") + line + u'\n';
    return text;
}

void PrintUsageError(QTextStream& err, const QString& program, const QString& fault)
{
    err << ErrorLines(program, fault) << QStringLiteral("Tente '%1 --help'.\n").arg(program);
    err.flush();
}

QString OperatorSystemText(const QString& systemText)
{
    // The toolkit gives only the system's text; it is the C library's for one of these codes.
    for (const int code : {ENOSPC, EDQUOT, EPIPE, EACCES, EPERM, EROFS, ENOENT, EISDIR, EMFILE, ENFILE, EIO}) {
        // The match is on the text itself, so both must be in the same language; a text that
        // matches no code is returned unchanged.
        if (systemText == QString::fromLocal8Bit(std::strerror(code)))
            return QStringLiteral("%1 (%2)").arg(FileErrorReason(code), systemText);
    }
    return systemText;
}

// To be called after the last output, since its result is the exit status. A failed write replaces
// even a status that already reported an error.
int FinishStandardOutput(QTextStream& out, QTextStream& err, const QString& program, int status)
{
    // The stream buffers its text, so a full disk or closed pipe may show only once it is flushed.
    out.flush();
    if (out.status() != QTextStream::WriteFailed)
        return status;
    QString message = QStringLiteral("não foi possível escrever na saída padrão");
    // A stream without a file device gives a null pointer here, and the message then goes out
    // without a cause.
    if (const auto* file = qobject_cast<QFileDevice*>(out.device()); file && file->error() != QFileDevice::NoError)
        message += QStringLiteral(": ") + OperatorSystemText(file->errorString());
    err << ErrorLines(program, message);
    err.flush();
    return ExitOutputFailed;
}

} // namespace nuvexo
