#pragma once

#include <locale.h>
#include <optional>

namespace nuvexo {

// The calling thread's locale with its numbers those of the "C" locale, made once for an object that
// calls a C library many times (the workbook writer, cell by cell): each call then switches to it
// in a CNumericLocale made from it, at the cost of two pointer swaps instead of a new locale.
class CNumbers {
public:
    CNumbers();
    ~CNumbers();
    CNumbers(const CNumbers&) = delete;
    CNumbers& operator=(const CNumbers&) = delete;

private:
    friend class CNumericLocale;
    locale_t locale_ = nullptr;
};

// While it lives, the calling thread formats and reads numbers as the "C" locale does, its other
// locale categories unchanged. The toolkit sets the C library's locale from the user's at start-up,
// and a C library that prints numbers with printf (the workbook writer) would otherwise write
// "0,7" into files whose format wants "0.7". What the window shows keeps the user's separator: it
// is formatted by the toolkit, not by the C library.
class CNumericLocale {
public:
    CNumericLocale();
    // With numbers made before, in this thread or another; they must outlive this object.
    explicit CNumericLocale(const CNumbers& numbers);
    ~CNumericLocale();
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;

private:
    void switchTo(const CNumbers& numbers);

    std::optional<CNumbers> own_;
    locale_t previous_ = nullptr;
    bool switched_ = false;
};

} // namespace nuvexo
