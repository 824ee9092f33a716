#pragma once

#include "platform/system/Error.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <vector>

namespace nuvexo {

// The exit statuses every program shares (BSD sysexits).
enum CommandLineExit : int {
    ExitUsage = 64,        // the command line cannot be run
    ExitOutputFailed = 74, // standard output could not be written
};

// One option of a program, declared as data: the parser and the usage text are built from the same list.
struct CommandLineOptionSpec {
    QStringList names;    // the long name first, then any one-letter name
    QString valueName;    // empty for a flag
    QString description;  // the usage text's lines; empty keeps the option out of the usage text
    QString refusal = {}; // when set, the option is never accepted and this is the fault
};

// A command line that cannot be run. The message names the fault in one line and never repeats
// an argument's value: a mistyped line may hold a password.
class CommandLineError : public Error {
public:
    using Error::Error;
};

// Parses args (without the program's name) into parser, which gets the options of specs; "--name value",
// "--name=value" and a single dash all work, and "--" ends the options. Throws CommandLineError naming
// the first argument at fault: an unknown option (by its place), a missing value, a value given to a
// flag, a refused option, an argument that is not an option. Arguments that are not options are
// taken only when the flag positionalOwner names is given (the files of a command that reads several).
void ParseCommandLine(QCommandLineParser& parser, const std::vector<CommandLineOptionSpec>& specs,
                      const QStringList& args, const QString& positionalOwner = {});

// The usage text's option lines: each option with its value name, its description beside it, and "--".
QString UsageOptionLines(const std::vector<CommandLineOptionSpec>& specs);

// "program VERSION" and a line feed.
QString VersionLine(const QString& program);

// Each line of message prefixed with "program: ", every line ending with a line feed.
QString ErrorLines(const QString& program, const QString& message);

// The fault, then the hint to the usage text, on standard error.
void PrintUsageError(QTextStream& err, const QString& program, const QString& fault);

// Flushes out and returns status, or ExitOutputFailed with a message on err when out could not be
// written (a closed pipe, a full disk).
int FinishStandardOutput(QTextStream& out, QTextStream& err, const QString& program, int status);

} // namespace nuvexo
