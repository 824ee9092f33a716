// Nuvexo: the window, then the data module, then the event loop.
#include "app/Startup.h"
#include "platform/Error.h"

int main(int argc, char** argv)
try {
    return nuvexo::RunNuvexo(argc, argv);
} catch (...) {
    return nuvexo::ReportUncaughtError("nuvexo");
}
