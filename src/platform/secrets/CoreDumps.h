#pragma once

namespace nuvexo {

// Turns core dumps off for this process (a core file size limit of 0, and the process marked
// not dumpable, which also keeps other processes of the user from reading its memory): a dump
// could hold the password in clear. Each program calls it first thing in main.
void DisableCoreDumps();

} // namespace nuvexo
