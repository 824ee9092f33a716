// nuvexo-demo-store: core dumps off, then the demo-store command over the program's arguments and standard streams.
#include "demo/DemoStoreCommand.h"
#include "platform/secrets/CoreDumps.h"
#include "platform/system/Error.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>

int main(int argc, char* argv[])
try {
    nuvexo::DisableCoreDumps();
    // A closed pipe on standard output is a write error that the command reports, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return nuvexo::demo::RunDemoStore(app.arguments().mid(1), out, err);
} catch (...) {
    return nuvexo::ReportUncaughtError("nuvexo-demo-store");
}
