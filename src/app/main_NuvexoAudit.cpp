/*
 * Runs the audit without a window: RunAudit gets the arguments after the program's name and the
 * standard streams, and its result becomes the exit status.
 */
#include "app/AuditCommand.h"
#include "platform/CoreDumps.h"
#include "platform/Error.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[])
try {
    nuvexo::DisableCoreDumps();
    QCoreApplication app(argc, argv);
    QTextStream in(stdin);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return nuvexo::RunAudit(app.arguments().mid(1), in, out, err);
} catch (...) {
    return nuvexo::ReportUncaughtError("nuvexo-audit");
}
