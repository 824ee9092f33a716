#include "demo/DemoStore.h"
#include "platform/CoreDumps.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[])
{
    nuvexo::DisableCoreDumps();
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return nuvexo::demo::RunDemoStore(app.arguments().mid(1), out, err);
}
