#pragma once

#include <locale.h>

namespace nuvexo {

// While it lives, the calling thread formats and reads numbers as the "C" locale does, its other
// locale categories unchanged. The toolkit sets the C library's locale from the user's at start-up,
// and a C library that prints numbers with printf (the workbook writer) would otherwise write
// "0,7" into files whose format wants "0.7". What the window shows keeps the user's separator: it
// is formatted by the toolkit, not by the C library.
class CNumericLocale {
public:
    CNumericLocale();
    ~CNumericLocale();
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;

private:
    locale_t own_ = nullptr;
    locale_t previous_ = nullptr;
};

} // namespace nuvexo
