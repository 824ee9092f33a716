// Nuvexo: the command line, then the window, the data module and the event loop.
#include "app/NuvexoCommandLine.h"
#include "app/Startup.h"
#include "platform/secrets/CoreDumps.h"
#include "platform/system/Error.h"
#include "platform/workbook/SpreadsheetApplication.h"

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
try {
    nuvexo::DisableCoreDumps();
    // A closed pipe on standard output is a write error to report (exit 74), not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (const std::optional<int> status = nuvexo::AnswerNuvexoCommandLine(args, out, err))
        return *status;
    const auto environment = [](const char* name) { return qEnvironmentVariable(name); };
    if (const std::optional<int> status = nuvexo::RefuseWithoutDisplay(args, environment, err))
        return *status;
    nuvexo::SpreadsheetApplication::RemoveStaleFiles(); // copies shown by earlier runs hold sale data
    return nuvexo::RunNuvexo(argc, argv);
} catch (...) {
    return nuvexo::ReportUncaughtError("nuvexo");
}
