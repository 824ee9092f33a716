// Silences standard error while a C library that prints its own failures is called.
#include "platform/system/LibraryQuiet.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace nuvexo {

LibraryQuiet::LibraryQuiet()
{
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0)
        ::dup2(null, STDERR_FILENO);
    if (null >= 0)
        ::close(null);
}

LibraryQuiet::~LibraryQuiet()
{
    std::fflush(stderr);
    if (saved_ >= 0) {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
}

} // namespace nuvexo
