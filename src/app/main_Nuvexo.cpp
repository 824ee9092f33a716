// Nuvexo: the window, then the data module, then the event loop.
#include "app/Startup.h"

int main(int argc, char** argv)
{
    return nuvexo::RunNuvexo(argc, argv);
}
