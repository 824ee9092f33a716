// Nuvexo: the window, then the data module, then the event loop.
#include "app/Startup.h"
#include "platform/CoreDumps.h"
#include "platform/Error.h"
#include "platform/SpreadsheetApplication.h"

int main(int argc, char** argv)
try {
    nuvexo::DisableCoreDumps();
    nuvexo::SpreadsheetApplication::RemoveStaleFiles(); // copies shown by earlier runs hold sale data
    return nuvexo::RunNuvexo(argc, argv);
} catch (...) {
    return nuvexo::ReportUncaughtError("nuvexo");
}
