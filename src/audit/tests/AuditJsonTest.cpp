/*
 * Checks that the audit's JSON output agrees with itself and can be read back. Generated sales go
 * through one reused SaleJsonWriter and through SaleJson with CompactJson, and the two texts must
 * be equal. Single findings take the other route: they are wrapped in a sale, cut out of its JSON
 * as an object and handed to FindingFromJson, which must either restore them or refuse a damaged
 * member by name. The generated data comes from a fixed seed and from the sale's index, so a
 * failure named by its sale number can be repeated.
 */
#include "audit/AuditOutput.h"
#include "checks/Explanation.h"
#include "platform/system/Error.h"

#include <QJsonArray>
#include <QJsonDocument>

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

QString written(SaleJsonWriter& writer, const SaleAudit& sale, const QString* store = nullptr)
{
    // Emptied after holding text, so the writer appends to a string that has been used before and
    // not to a null one; anything left of the old content would show up in the comparison.
    QString text = QStringLiteral("reused");
    text.resize(0);
    writer.Append(text, sale, store);
    return text;
}

// A derivation with the texts given, an input with and one without an item, a term with and one
// without a running sum.
std::shared_ptr<const Explanation> explanationOf(const QString& text, bool exact)
{
    Explanation explanation;
    explanation.operation = text;
    explanation.inputs = {
        {QStringLiteral("QT"), {QStringLiteral("cdsQXPEDIECF"), 2, 7, QStringLiteral("QT")}, "2", false},
        {text, {QStringLiteral("cdsQXPEDCECF"), 1, std::nullopt, text}, QStringLiteral("0"), true}};
    explanation.terms = {{QStringLiteral("QT × PVENDA"), {0, 1}, QStringLiteral("26.0434"), QStringLiteral("26.0434")},
                         {text, {}, QStringLiteral("1e-07"), QString()}};
    explanation.expected = QStringLiteral("26.04235");
    explanation.found = QStringLiteral("26.39235");
    explanation.difference = QStringLiteral("0.35");
    explanation.tolerance = exact ? ExplanationTolerance::Exact : ExplanationTolerance::UpTo021;
    return std::make_shared<const Explanation>(std::move(explanation));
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
    // The edges of number formatting: negative zero, very large and very small magnitudes,
    // integers around the limit of what a double holds exactly (9007199254740993 is already
    // rounded to ...992 here), the smallest subnormal, and infinity and NaN, for which JSON has no
    // number.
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
        // Any 64-bit pattern is taken as a double, so NaNs, infinities and subnormals can turn up
        // among these too.
        numbers.push_back(std::bit_cast<double>(random()));
        // Amounts in cents, from -500000.00 to 499999.99. The cast to a signed type comes before
        // the subtraction, which would otherwise wrap around for remainders below 50 million.
        numbers.push_back(static_cast<double>(static_cast<std::int64_t>(random() % 100'000'000) - 50'000'000) / 100);
        numbers.push_back(std::pow(10.0, static_cast<double>(random() % 60) - 30) * (random() % 1000));
    }

    SaleJsonWriter writer;
    std::size_t next = 0;
    const auto number = [&] { return numbers[next++ % numbers.size()]; };
    // Runs until twice as many numbers have been drawn as the list holds, so each value is used at
    // least twice. Every sale draws at least seven for its header, which guarantees the loop ends.
    for (int s = 0; next < numbers.size() * 2; ++s) {
        SaleAudit sale;
        // The shift keeps the sign and varies the magnitude: s = 0 leaves all 64 bits, s = 63
        // leaves only 0 or -1.
        sale.identity.numpedecf = static_cast<qint64>(random()) >> (s % 64);
        // The periods 3, 4 and 5 of the optional identity fields share no factor, so every mix of
        // present and absent fields occurs within 60 sales.
        if (s % 3)
            sale.identity.numcupom = -s;
        if (s % 4)
            sale.identity.numcaixafiscal = s;
        // Every seventh sale that gets a date has a five-digit year; days stop at 28 so that the
        // date is valid in any month.
        if (s % 5)
            sale.identity.data = QDate(s % 7 == 0 ? 12026 : 2026, 1 + s % 12, 1 + s % 28);
        sale.status = static_cast<AuditStatus>(s % 5);
        sale.error = kTexts[s % std::size(kTexts)];
        // Names out of order and one twice, as QJsonObject sorts them and keeps the last.
        for (const char* name : {"VLTOTAL", "NUMITENS", "VLATEND", "NUMITENS", "ZZ", "A", "VLTABELA"}) {
            // For the one-letter name "A", name[1] is the terminating zero, so its flag depends on
            // s alone. Both NUMITENS entries get the same flag but different numbers, which shows
            // which of them was kept.
            HeaderValue value{QString::fromLatin1(name), number(), (s + static_cast<int>(name[1])) % 3 == 0};
            // An integer field holds a whole finite number: the record sets never give it anything else.
            value.integer = value.integer && std::isfinite(*value.value);
            // Brings the value below 1e15 in magnitude, where a double still holds every integer
            // exactly, and then drops the fraction: -171.66 becomes -171 and 1e16 becomes 0.
            if (value.integer)
                value.value = std::trunc(std::fmod(*value.value, 1e15));
            // Must come after the integer steps, which dereference the value.
            if (s % 6 == 0 && name[0] == 'V')
                value.value.reset();
            sale.header.push_back(value);
        }
        // A member name that may itself need escaping, or be empty. As 9 and 10 share no factor,
        // all ten texts get their turn as a name.
        if (s % 9 == 0)
            sale.header.push_back({kTexts[s % std::size(kTexts)], number(), false});
        for (int f = 0; f < s % 4; ++f) {
            Finding finding;
            finding.check = kTexts[(s + f) % std::size(kTexts)];
            finding.message = kTexts[(s + 2 * f + 1) % std::size(kTexts)];
            // Together with the test on 3 below, this gives findings with both figures, either one
            // alone, or neither.
            if ((s + f) % 2)
                finding.expected = number();
            if ((s + f) % 3)
                finding.found = number();
            finding.difference = number();
            finding.toleranceApplied = f % 2;
            if (f % 2)
                finding.numseq = f;
            finding.codprod = static_cast<qint64>(random());
            // The first finding gets 0 here, a value that is present and must not be written like
            // an absent one.
            if (s % 2)
                finding.codprodmp = -f;
            if ((s + f) % 3 == 1)
                finding.explanation = explanationOf(kTexts[(s + f) % std::size(kTexts)], f % 2);
            sale.findings.push_back(finding);
        }
        // The writer is the same object for every sale, so state left over from an earlier one
        // would show as a difference. The first mismatch ends the test.
        ASSERT_EQ(written(writer, sale).toStdString(), documentOf(sale).toStdString()) << "sale " << s;
        const QString store = kTexts[s % std::size(kTexts)];
        ASSERT_EQ(written(writer, sale, &store).toStdString(), CompactJson(StoreSaleLine(store, sale)).toStdString())
            << "sale " << s;
    }
}

Finding findingOf(double expected, double found)
{
    Finding finding;
    finding.check = QStringLiteral("ValidaCustos");
    finding.message = QStringLiteral("Divergência na regra do CMV, CUSTOFIN do produto 2005");
    finding.expected = expected;
    finding.found = found;
    // Subtracted in long double and rounded once to double, which keeps the binary error of the
    // operands: the result for 26.39235 and 26.04235 is near 0.35 but not equal to it.
    finding.difference = static_cast<double>(static_cast<long double>(found) - expected);
    finding.codprod = 2005;
    finding.explanation = explanationOf(QStringLiteral("Regra do CMV"), true);
    return finding;
}

QJsonObject findingObject(const Finding& finding)
{
    SaleAudit sale;
    sale.findings.push_back(finding);
    return SaleJson(sale).value(QStringLiteral("findings")).toArray().at(0).toObject();
}

TEST(AuditJson, AFindingHasItsExactDifferenceAndItsExplanationAndReadsBackAsItWas)
{
    const Finding finding = findingOf(26.04235, 26.39235);
    const QJsonObject object = findingObject(finding);
    EXPECT_EQ(object.value(QStringLiteral("difference_text")).toString(), QStringLiteral("0.35"));
    EXPECT_NE(object.value(QStringLiteral("difference")).toDouble(), 0.35); // the double's own, kept as it was
    EXPECT_EQ(object.value(QStringLiteral("explanation")).toObject(), ExplanationJson(*finding.explanation));
    EXPECT_EQ(FiguresLine(finding), QStringLiteral("  esperado 26.04235, encontrado 26.39235, diferença 0.35"));

    const Finding back = FindingFromJson(object);
    // Comparing the JSON of both findings covers every member that is written, without naming each
    // one.
    EXPECT_EQ(CompactJson(findingObject(back)), CompactJson(object));
    ASSERT_TRUE(back.explanation);
    // Compares the contents, since the finding read back owns an explanation of its own. The
    // assertion before it guards the dereference.
    EXPECT_EQ(*back.explanation, *finding.explanation);

    Finding bare;
    bare.check = QStringLiteral("ComparaContasAReceber");
    bare.message = QStringLiteral("Divergência");
    const QJsonObject none = findingObject(bare);
    EXPECT_TRUE(none.value(QStringLiteral("difference_text")).isNull());
    EXPECT_TRUE(none.value(QStringLiteral("explanation")).isNull());
    EXPECT_EQ(FiguresLine(bare), QStringLiteral("  esperado -, encontrado -, diferença -"));
    EXPECT_FALSE(FindingFromJson(none).explanation);
}

TEST(AuditJson, AFindingWithAMemberOfTheWrongKindIsRefusedByName)
{
    // A valid finding as the base: each case replaces a single member, so only that member can be
    // the cause of the refusal.
    const QJsonObject good = findingObject(findingOf(0.1 + 0.2, 0.3));
    const std::pair<const char*, QJsonValue> cases[] = {
        {"check", QJsonValue(3)},
        {"numseq", QJsonValue(1.5)},
        {"expected", QJsonValue(QStringLiteral("1"))},
        {"tolerance_applied", QJsonValue(QJsonValue::Null)},
        {"explanation", QJsonValue(QStringLiteral("texto"))},
        {"explanation", QJsonObject{{QStringLiteral("operation"), QStringLiteral("só isto")}}},
    };
    // Matched with the cases above by index, so both arrays must keep the same length and order.
    // The last two share a message: an explanation object lacking members is refused just like a
    // plain text.
    const std::pair<const char*, const char*> faults[] = {
        {"check", "um texto"},
        {"numseq", "um número inteiro"},
        {"expected", "um número"},
        {"tolerance_applied", "verdadeiro ou falso"},
        {"explanation", "uma explicação"},
        {"explanation", "uma explicação"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        QJsonObject damaged = good;
        damaged.insert(QLatin1String(cases[i].first), cases[i].second);
        try {
            FindingFromJson(damaged);
            // Reached only when the damaged finding was accepted without an exception.
            ADD_FAILURE() << cases[i].first;
        } catch (const Error& error) {
            EXPECT_EQ(
                error.message(),
                QStringLiteral("%1 não é %2").arg(QLatin1String(faults[i].first), QString::fromUtf8(faults[i].second)));
        }
    }
}

} // namespace
