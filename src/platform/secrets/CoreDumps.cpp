// Turns core dumps off for the process, as a dump could hold the password in clear.
#include "platform/secrets/CoreDumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace nuvexo {

void DisableCoreDumps()
{
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

} // namespace nuvexo
