/*
 * Tests the text side of a finding: how its difference is worded, how the field table reads and
 * writes findings, and how an explanation goes to JSON and to display lines. Two builders supply
 * the data: one makes a Finding from two optional figures, the other a complete explanation of a
 * failed total. The field test copies a finding through the table's own accessors, then compares
 * both sides. The JSON test first proves that the intact object reads back, so each later refusal
 * comes from the one change made to it.
 */
#include "checks/FindingFields.h"
#include "checks/Explanation.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <cmath>
#include <limits>

using namespace nuvexo;

namespace {

Finding figures(std::optional<double> expected, std::optional<double> found)
{
    Finding finding;
    finding.expected = expected;
    finding.found = found;
    // With either side missing the difference stays unset, which is how the two nullopt cases
    // below reach the function. The subtraction is found minus expected, so 10.5 against 10 gives
    // -0.5.
    if (expected && found)
        finding.difference = double(static_cast<long double>(*found) - static_cast<long double>(*expected));
    return finding;
}

// The difference is worked on the figures as shown, never on the doubles, whose difference carries
// the binary noise of both sides.
TEST(ExactDifferenceText, IsTheDecimalDifferenceOfTheShownFigures)
{
    // At 1e20 neighbouring doubles are 2^14 = 16384 apart, so that case holds two adjacent
    // doubles, the smallest step that 15 digits cannot show. An absent text means that no
    // difference may be given at all.
    const struct {
        std::optional<double> expected, found;
        std::optional<const char*> text;
    } cases[] = {
        {26.04235, 26.39235, "0.35"},
        {0.1, 0.4, "0.3"},
        {0.1 + 0.2, 0.65, "0.35"},                // 0.30000000000000004 shows as 0.3
        {0.3, 0.1 + 0.2, "5.55111512312578E-17"}, // alike in the 15 digits shown: the doubles' difference
        {5.15, 10.15, "5"},
        {18, 18.5, "0.5"},
        {10.5, 10, "-0.5"},
        {0.0148019999, 0.01, "-0.0048019999"},
        {-2.25, 1.5, "3.75"},
        {1e-7, 2e-7, "0.0000001"},
        {1e20, 1e20 + 16384, "16384"},                         // both show as 1E20: the doubles' difference
        {1.0 / 3, 0.333333333333333, "-3.33066907387547E-16"}, // alike in the 15 digits shown
        {std::nullopt, 1.0, std::nullopt},
        {1.0, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto text = ExactDifferenceText(figures(c.expected, c.found));
        // An empty result compares unequal to any QString, so a missing text fails the first
        // branch without being dereferenced.
        if (c.text)
            EXPECT_EQ(text, QString::fromLatin1(*c.text)) << c.expected.value_or(0) << " " << c.found.value_or(0);
        else
            EXPECT_FALSE(text);
    }
}

// Expected is 0 in the last two cases, so the difference is the found figure itself and the text
// must carry its exponent.
TEST(ExactDifferenceText, FallsBackToTheDoublesBeyondTheExactRange)
{
    const double infinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ(ExactDifferenceText(figures(1.0, infinity)), QStringLiteral("INF"));
    EXPECT_EQ(ExactDifferenceText(figures(0, 1e-200)), QStringLiteral("1E-200"));
    EXPECT_EQ(ExactDifferenceText(figures(0, 1e300)), QStringLiteral("1E300"));
}

TEST(FindingFields, EachOutputNameIsUniqueAndEveryReadableFieldRoundTrips)
{
    // The item number and the component code stay unset, so the round trip also covers empty
    // values.
    Finding finding = figures(26.04235, 26.39235);
    finding.check = QStringLiteral("ValidaCustos");
    finding.message = QStringLiteral("Divergência na regra do CMV, CUSTOFIN do produto 2005");
    finding.codprod = 2005;
    finding.toleranceApplied = true;
    Explanation explanation;
    explanation.operation = QStringLiteral("Regra do CMV");
    finding.explanation = std::make_shared<const Explanation>(explanation);

    Finding copy;
    QStringList keys, headers;
    for (const FindingField& field : kFindingFields) {
        if (field.jsonKey)
            keys << QLatin1String(field.jsonKey);
        if (field.header)
            headers << QString::fromUtf8(field.header);
        // A field without an assigner is skipped here, yet it is still compared below: its value
        // must follow from the fields that were copied.
        if (field.assign)
            field.assign(copy, field.value(finding));
    }
    // The set drops duplicates, so the sizes agree only when no key occurs twice.
    EXPECT_EQ(keys.size(), QSet<QString>(keys.begin(), keys.end()).size());
    // List equality also fixes the order of the headers, not just their names.
    EXPECT_EQ(headers, (QStringList{"Verificação", "Item", "Produto", "Componente", "Esperado", "Encontrado",
                                    "Diferença", "Mensagem"}));
    // The explanation is held by pointer, so it is left out here and compared by content
    // afterwards.
    for (const FindingField& field : kFindingFields)
        if (field.kind != FindingFieldKind::Explanation) {
            EXPECT_EQ(field.value(copy), field.value(finding)) << field.name;
        }
    ASSERT_TRUE(copy.explanation);
    EXPECT_EQ(*copy.explanation, explanation);
    EXPECT_EQ(std::get<QString>(FindingFieldNamed("difference_text").value(finding)), QStringLiteral("0.35"));
}

// The figures agree with each other: 2 × 13.0217 = 26.0434 expected, 0 found, difference -26.0434.
// The last input is a NULL that reads as 0, and its source has no item number.
Explanation sampleExplanation()
{
    Explanation explanation;
    explanation.operation = QStringLiteral("Soma de QT × PVENDA sobre os itens");
    explanation.inputs = {
        {QStringLiteral("QT"),
         {QStringLiteral("cdsQXPEDIECF"), 1, 1, QStringLiteral("QT")},
         QStringLiteral("2"),
         false},
        {QStringLiteral("PVENDA"),
         {QStringLiteral("cdsQXPEDIECF"), 1, 1, QStringLiteral("PVENDA")},
         QStringLiteral("13.0217"),
         false},
        {QStringLiteral("VLTOTAL"),
         {QStringLiteral("cdsQXPEDCECF"), 1, std::nullopt, QStringLiteral("VLTOTAL")},
         QStringLiteral("0"),
         true},
    };
    // The operands are positions in the inputs list, so reordering the inputs changes what this
    // term refers to. With a single term, its value and the running sum are equal.
    explanation.terms = {{QStringLiteral("QT × PVENDA"), {0, 1}, QStringLiteral("26.0434"), QStringLiteral("26.0434")}};
    explanation.expected = QStringLiteral("26.0434");
    explanation.found = QStringLiteral("0");
    explanation.difference = QStringLiteral("-26.0434");
    explanation.tolerance = ExplanationTolerance::UpTo021;
    return explanation;
}

TEST(Explanation, JsonReadsBackAndDamagedShapesAreRefused)
{
    const Explanation explanation = sampleExplanation();
    const QJsonObject json = ExplanationJson(explanation);
    EXPECT_EQ(ExplanationFromJson(json), explanation);
    EXPECT_TRUE(json.value(QStringLiteral("terms")).toArray().at(0).toObject().contains(QStringLiteral("running")));

    // Each call changes a fresh copy, so damage never carries over from one case to the next.
    const auto damaged = [&](auto change) {
        QJsonObject copy = json;
        change(copy);
        return ExplanationFromJson(copy);
    };
    EXPECT_FALSE(damaged([](QJsonObject& o) { o.remove(QStringLiteral("expected")); }));
    EXPECT_FALSE(damaged([](QJsonObject& o) { o[QStringLiteral("tolerance")] = QStringLiteral("0.5"); }));
    // The arrays and objects taken out are copies, so each level must be stored back or the damage
    // would not reach the object. Three inputs allow operands 0 to 2 only.
    EXPECT_FALSE(damaged([](QJsonObject& o) {
        QJsonArray terms = o[QStringLiteral("terms")].toArray();
        QJsonObject term = terms[0].toObject();
        term[QStringLiteral("operands")] = QJsonArray{0, 7}; // no seventh input
        terms[0] = term;
        o[QStringLiteral("terms")] = terms;
    }));
    EXPECT_FALSE(damaged([](QJsonObject& o) {
        QJsonArray inputs = o[QStringLiteral("inputs")].toArray();
        QJsonObject input = inputs[0].toObject();
        input[QStringLiteral("value")] = 2; // a number where the exact text belongs
        inputs[0] = input;
        o[QStringLiteral("inputs")] = inputs;
    }));
}

TEST(Explanation, LinesShowTheUsersDecimalsAndTheSources)
{
    // The separator replaces the point in the figures. The item number appears only where the
    // source has one, and the NULL mark only on the input flagged as such.
    EXPECT_EQ(ExplanationLines(sampleExplanation(), QStringLiteral(",")),
              (QStringList{"Soma de QT × PVENDA sobre os itens", "QT = 2 (cdsQXPEDIECF, linha 1, item 1, QT)",
                           "PVENDA = 13,0217 (cdsQXPEDIECF, linha 1, item 1, PVENDA)",
                           "VLTOTAL = 0 (NULL, cdsQXPEDCECF, linha 1, VLTOTAL)", "QT × PVENDA = 26,0434 (soma 26,0434)",
                           "esperado 26,0434, encontrado 0, diferença -26,0434, tolerância até 0,21"}));
}

TEST(Explanation, ShortestTextReadsBackAsTheSameValue)
{
    EXPECT_EQ(ShortestText(13.0217), QStringLiteral("13.0217"));
    EXPECT_EQ(ShortestText(0.1 + 0.2), QStringLiteral("0.30000000000000004"));
    const long double product = 2.0L * static_cast<long double>(13.0217);
    // The widened 13.0217 keeps its rounding error as a double, so the product's text need not be
    // 26.0434. Reading it back at the same precision and comparing exactly tests the property
    // itself.
    EXPECT_EQ(std::strtold(ShortestText(product).toLatin1().constData(), nullptr), product);
    EXPECT_EQ(ShortestText(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("nan"));
}

} // namespace
