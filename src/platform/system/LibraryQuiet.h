#pragma once

namespace nuvexo {

// While it lives, the standard error goes nowhere. A C library that prints its failures in its own
// words (the workbook writer names its temporary files) is called inside one; the caller's own
// error says what happened, and every error line of ours begins with the program's name.
class LibraryQuiet {
public:
    LibraryQuiet();
    ~LibraryQuiet();
    LibraryQuiet(const LibraryQuiet&) = delete;
    LibraryQuiet& operator=(const LibraryQuiet&) = delete;

private:
    int saved_ = -1;
};

} // namespace nuvexo
