/*
 * Compares SaleJsonWriter with QJsonDocument byte for byte over a long run of generated sales.
 * Each sale is built from the loop counter s, whose remainders decide which fields are present,
 * and from a pool of difficult numbers handed out in turn. One writer serves the whole run, so
 * state left over from one sale would show in the next. The generator has a fixed seed, so a
 * failure comes back at the same sale.
 */
#include "audit/AuditOutput.h"

#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>

using namespace nuvexo;

namespace {

// The sale as QJsonDocument writes it: the reference the writer must match byte for byte.
QString documentOf(const SaleAudit& sale)
{
    return CompactJson(SaleJson(sale));
}

QString written(SaleJsonWriter& writer, const SaleAudit& sale)
{
    QString text = QStringLiteral("reused");
    text.resize(0);
    writer.Append(text, sale);
    return text;
}

// Texts that need escaping or are not plain ASCII, a lone surrogate of either half among them.
const QString kTexts[] = {
    QString(),
    QStringLiteral("plain"),
    QStringLiteral("aspas \" e barra \\ e / barra"),
    QStringLiteral("\b\f\n\r\t fim"),
    QString(QChar(0x01)) + QChar(0x1f) + QChar(0x7f) + QChar(0x00) + QStringLiteral("x"),
    QStringLiteral("Preço de venda é R$ 1,5 — ok"),
    QString::fromUtf8("emoji \xF0\x9F\x98\x80 e \xE2\x82\xAC"),
    QString(QChar(0xd83d)) + QStringLiteral("só a primeira metade"),
    QStringLiteral("só a segunda ") + QChar(0xde00),
    QString(QChar(0xde00)) + QChar(0xd83d),
};

TEST(AuditJson, WriterGivesTheBytesOfQJsonDocument)
{
    std::vector<double> numbers = {0.0,
                                   -0.0,
                                   0.5,
                                   -171.66000000000003,
                                   171.66,
                                   1.0 / 3.0,
                                   25.0,
                                   120.0,
                                   1e15,
                                   1e16,
                                   123456789012345680000.0,
                                   9007199254740993.0,
                                   0.0001,
                                   0.001,
                                   1e-5,
                                   1.5e-7,
                                   5e-324,
                                   std::numeric_limits<double>::max(),
                                   std::numeric_limits<double>::infinity(),
                                   std::nan("")};
    std::mt19937_64 random(22);
    for (int i = 0; i < 3000; ++i) {
        // Any bit pattern at all, so subnormals, huge values and NaNs turn up too.
        numbers.push_back(std::bit_cast<double>(random()));
        // The remainder is made signed before the subtraction, which would otherwise wrap below
        // zero: 12345678 becomes -37654322 and then -376543.22.
        numbers.push_back(static_cast<double>(static_cast<std::int64_t>(random() % 100'000'000) - 50'000'000) / 100);
        numbers.push_back(std::pow(10.0, static_cast<double>(random() % 60) - 30) * (random() % 1000));
    }

    SaleJsonWriter writer;
    std::size_t next = 0;
    // The index wraps but next keeps counting, so the loop below ends only after each number has
    // been drawn at least twice.
    const auto number = [&] { return numbers[next++ % numbers.size()]; };
    for (int s = 0; next < numbers.size() * 2; ++s) {
        SaleAudit sale;
        // The shift keeps the sign and shortens the number as s grows, from up to 19 digits down
        // to 0 or -1.
        sale.identity.numpedecf = static_cast<qint64>(random()) >> (s % 64);
        if (s % 3)
            sale.identity.numcupom = -s;
        if (s % 4)
            sale.identity.numcaixafiscal = s;
        if (s % 5)
            sale.identity.data = QDate(s % 7 == 0 ? 12026 : 2026, 1 + s % 12, 1 + s % 28);
        sale.status = static_cast<AuditStatus>(s % 5);
        sale.error = kTexts[s % std::size(kTexts)];
        // Names out of order and one twice, as QJsonObject sorts them and keeps the last.
        for (const char* name : {"VLTOTAL", "NUMITENS", "VLATEND", "NUMITENS", "ZZ", "A", "VLTABELA"}) {
            // The second letter varies which names are integers in a given sale. For "A" it is the
            // terminating zero, so at s = 0 both "A" and "ZZ" (90) are integers and "VLTOTAL" (76)
            // is not.
            HeaderValue value{QString::fromLatin1(name), number(), (s + static_cast<int>(name[1])) % 3 == 0};
            // An integer field holds a whole finite number: the record sets never give it anything else.
            value.integer = value.integer && std::isfinite(*value.value);
            if (value.integer)
                value.value = std::trunc(std::fmod(*value.value, 1e15));
            // Comes last because the steps above read the value, which must still be there.
            if (s % 6 == 0 && name[0] == 'V')
                value.value.reset();
            sale.header.push_back(value);
        }
        if (s % 9 == 0)
            sale.header.push_back({kTexts[s % std::size(kTexts)], number(), false});
        for (int f = 0; f < s % 4; ++f) {
            Finding finding;
            finding.check = kTexts[(s + f) % std::size(kTexts)];
            finding.message = kTexts[(s + 2 * f + 1) % std::size(kTexts)];
            if ((s + f) % 2)
                finding.expected = number();
            if ((s + f) % 3)
                finding.found = number();
            finding.difference = number();
            finding.toleranceApplied = f % 2;
            if (f % 2)
                finding.numseq = f;
            // Most of these exceed 2^53, so passing one through a double would change its digits.
            finding.codprod = static_cast<qint64>(random());
            if (s % 2)
                finding.codprodmp = -f;
            sale.findings.push_back(finding);
        }
        ASSERT_EQ(written(writer, sale).toStdString(), documentOf(sale).toStdString()) << "sale " << s;
    }
}

} // namespace
