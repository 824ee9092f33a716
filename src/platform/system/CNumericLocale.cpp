// Switches the calling thread's numbers, and nothing else, to the "C" locale while a C library writes a file.
#include "platform/system/CNumericLocale.h"

namespace nuvexo {

CNumbers::CNumbers()
{
    // A copy of the thread's locale with only its numbers changed, so that texts keep their encoding.
    const locale_t current = ::uselocale(nullptr);
    const locale_t copy = ::duplocale(current);
    if (copy)
        locale_ = ::newlocale(LC_NUMERIC_MASK, "C", copy);
    if (!locale_) {
        if (copy)
            ::freelocale(copy);
        // Without memory for a copy, the plain "C" locale still writes the numbers right.
        locale_ = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    }
}

CNumbers::~CNumbers()
{
    if (locale_)
        ::freelocale(locale_);
}

CNumericLocale::CNumericLocale()
{
    own_.emplace();
    switchTo(*own_);
}

CNumericLocale::CNumericLocale(const CNumbers& numbers)
{
    switchTo(numbers);
}

void CNumericLocale::switchTo(const CNumbers& numbers)
{
    if (numbers.locale_) {
        previous_ = ::uselocale(numbers.locale_);
        switched_ = true;
    }
}

CNumericLocale::~CNumericLocale()
{
    if (switched_)
        ::uselocale(previous_);
}

} // namespace nuvexo
