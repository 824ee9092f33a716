// nuvexo-audit: core dumps off, then the audit command over the program's arguments and standard streams.
#include "audit/AuditCommand.h"
#include "platform/secrets/CoreDumps.h"
#include "platform/system/Error.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>

int main(int argc, char* argv[])
try {
    nuvexo::DisableCoreDumps();
    // A closed pipe on standard output is a write error to report (exit 74), not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QTextStream in(stdin);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return nuvexo::RunAudit(app.arguments().mid(1), in, out, err);
} catch (...) {
    return nuvexo::ReportUncaughtError("nuvexo-audit");
}
