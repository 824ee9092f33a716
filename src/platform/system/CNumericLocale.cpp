#include "platform/system/CNumericLocale.h"

namespace nuvexo {

CNumericLocale::CNumericLocale()
{
    // A copy of the thread's locale with only its numbers changed, so that texts keep their encoding.
    const locale_t current = ::uselocale(nullptr);
    const locale_t copy = ::duplocale(current);
    if (copy)
        own_ = ::newlocale(LC_NUMERIC_MASK, "C", copy);
    if (!own_) {
        if (copy)
            ::freelocale(copy);
        // Without memory for a copy, the plain "C" locale still writes the numbers right.
        own_ = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    }
    if (own_)
        previous_ = ::uselocale(own_);
}

CNumericLocale::~CNumericLocale()
{
    if (!own_)
        return;
    ::uselocale(previous_);
    ::freelocale(own_);
}

} // namespace nuvexo
