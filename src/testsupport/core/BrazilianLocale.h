#pragma once

#include <QLocale>

namespace nuvexo::testing {

// Makes pt_BR (comma decimals) the default locale while it lives, then puts C back.
class BrazilianLocale {
public:
    BrazilianLocale() { QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil)); }
    ~BrazilianLocale() { QLocale::setDefault(QLocale::c()); }
    BrazilianLocale(const BrazilianLocale&) = delete;
    BrazilianLocale& operator=(const BrazilianLocale&) = delete;
};

} // namespace nuvexo::testing
