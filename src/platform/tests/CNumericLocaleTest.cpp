#include "platform/system/CNumericLocale.h"
#include "testsupport/core/UserLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <langinfo.h>
#include <ostream>
#include <string>
#include <thread>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

std::string printed(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// What the calling thread's locale says of numbers, text encoding and month names.
struct LocaleView {
    std::string number, radix, codeset, month;
    bool operator==(const LocaleView&) const = default;
};

LocaleView view()
{
    return {printed(1234.5), nl_langinfo(RADIXCHAR), nl_langinfo(CODESET), nl_langinfo(MON_1)};
}

void PrintTo(const LocaleView& view, std::ostream* out)
{
    *out << view.number << ' ' << view.radix << ' ' << view.codeset << ' ' << view.month;
}

// Under the user's pt_BR.UTF-8, numbers switch to the "C" locale's and nothing else does: the
// encoding stays UTF-8 (a library's texts keep their accents) and names stay Portuguese. Numbers
// made on one thread serve another alike, and each thread gets the user's numbers back after.
TEST(CNumericLocaleTest, OnlyNumbersFollowTheCLocale)
{
    const BuiltLocale built;
    ASSERT_TRUE(built.Built()) << built.Error().toStdString();
    const CLibraryLocale user(built);
    ASSERT_TRUE(user.Active());
    const LocaleView users{"1234,50", ",", "UTF-8", "janeiro"};
    const LocaleView withCNumbers{"1234.50", ".", "UTF-8", "janeiro"};
    ASSERT_EQ(view(), users);
    {
        const CNumericLocale numbers;
        EXPECT_EQ(view(), withCNumbers);
    }
    EXPECT_EQ(view(), users);

    const CNumbers shared;
    LocaleView inside, after;
    std::thread([&] {
        {
            const CNumericLocale numbers(shared);
            inside = view();
        }
        after = view();
    }).join();
    EXPECT_EQ(inside, withCNumbers);
    EXPECT_EQ(after, users);
}

} // namespace
