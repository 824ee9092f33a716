// Nuvexo: the window, then the data module, then the event loop.
#include "app/Startup.h"
#include "platform/CoreDumps.h"
#include "platform/SpreadsheetApplication.h"

int main(int argc, char** argv)
{
    nuvexo::DisableCoreDumps();
    nuvexo::SpreadsheetApplication::RemoveStaleFiles(); // copies shown by earlier runs hold sale data
    return nuvexo::RunNuvexo(argc, argv);
}
