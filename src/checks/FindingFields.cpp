// A finding's fields as every output names them, and its exact difference.
#include "checks/FindingFields.h"

#include "checks/Explanation.h"
#include "platform/numbers/NumberText.h"
#include "platform/numbers/OracleNumber.h"
#include "platform/system/Error.h"

#include <cmath>
#include <cstring>

namespace nuvexo {

namespace {

// An empty optional becomes the default variant, which holds monostate, so a missing figure stays
// distinct from a 0.
template <typename T> FindingFieldValue optionalValue(const std::optional<T>& value)
{
    return value ? FindingFieldValue(*value) : FindingFieldValue();
}

// Matches the held alternative exactly and converts nothing: a qint64 offered to a double field
// gives nullopt. The assign functions below therefore clear a field when the value is of another
// kind.
template <typename T> std::optional<T> optionalOf(const FindingFieldValue& value)
{
    if (const T* held = std::get_if<T>(&value))
        return *held;
    return std::nullopt;
}

// Gives an empty text, rather than throwing, when the value is monostate or another kind.
QString textOf(const FindingFieldValue& value)
{
    const QString* text = std::get_if<QString>(&value);
    return text ? *text : QString();
}

} // namespace

// Works on the digits of the exact text and never goes through a double, so nothing is rounded.
// "-12345E-3" splits into a sign, the digits "12345" and the exponent -3, and comes out as
// "-12.345".
QString PlainDecimalText(const OracleNumber& number)
{
    const std::string exact = number.ExactText(); // "-12345E-3"
    const std::size_t e = exact.find('E');
    const bool negative = exact.front() == '-';
    // Without an 'E', e is npos and the count is huge; substr clamps it to the end of the text, so
    // all the digits are taken.
    std::string digits = exact.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
    const int exponent = e == std::string::npos ? 0 : std::stoi(exact.substr(e + 1));
    // Zero leaves before the sign and the padding are applied, so it never reads "-0" or "000".
    if (digits == "0")
        return QStringLiteral("0");
    std::string text;
    // A positive exponent stands for trailing zeros: "12E2" becomes "1200".
    if (exponent >= 0)
        text = digits + std::string(std::size_t(exponent), '0');
    else {
        const std::size_t fraction = std::size_t(-exponent);
        // Zeros in front leave one digit before the point. For "5E-3" the fraction is 3 digits, so
        // three zeros are added, "0005" is cut after its first digit, and the text is "0.005".
        if (digits.size() <= fraction)
            digits.insert(0, fraction - digits.size() + 1, '0');
        text = digits.substr(0, digits.size() - fraction) + '.' + digits.substr(digits.size() - fraction);
    }
    return QString::fromLatin1((negative ? "-" : "") + text);
}

QString FigureText(double value)
{
    return FormatFloatGeneral(value, QStringLiteral("."));
}

std::optional<QString> ExactDifferenceText(const Finding& finding)
{
    if (!finding.expected || !finding.found)
        return std::nullopt;
    if (std::isfinite(*finding.expected) && std::isfinite(*finding.found)) {
        // Parse can refuse a text by returning none, and the exact arithmetic can throw Error;
        // both ways lead to the binary difference after this block.
        try {
            const auto expected = OracleNumber::Parse(FigureText(*finding.expected).toStdString());
            const auto found = OracleNumber::Parse(FigureText(*finding.found).toStdString());
            // A figure too small for an exact decimal reads as 0 there; the binary difference keeps it.
            // Figures that differ only beyond the 15 digits shown keep it too, rather than a 0 that
            // would say they agree.
            const bool shownAlike = expected && found && FigureText(*finding.expected) == FigureText(*finding.found);
            // Each figure must be zero in both forms or in neither. Figures that print alike must
            // also be equal as doubles: 0.1 + 0.2 and 0.3 both print 0.3, yet the doubles differ,
            // so the result is their tiny binary difference.
            if (expected && found && (expected->IsZero() == (*finding.expected == 0)) &&
                (found->IsZero() == (*finding.found == 0)) && (!shownAlike || *finding.expected == *finding.found))
                return PlainDecimalText(*found - *expected);
        } catch (const Error&) {
            // Beyond the exact decimals' range: the binary difference below.
        }
    }
    // The stored difference is preferred because it was formed in extended precision; the plain
    // subtraction serves findings that carry none.
    const double difference = finding.difference.value_or(*finding.found - *finding.expected);
    return FigureText(difference);
}

// The row order is the column order of the lists, so moving a row moves a column. A row without an
// assign function is computed from expected and found, and reading it back would have nothing to
// set. The count must match the declaration in the header.
const std::array<FindingField, 13> kFindingFields{{
    {"check", "Verificação", "check", nullptr, FindingFieldKind::Text,
     [](const Finding& f) { return FindingFieldValue(f.check); },
     [](Finding& f, const FindingFieldValue& v) { f.check = textOf(v); }},
    {"numseq", "Item", "numseq", nullptr, FindingFieldKind::Integer,
     [](const Finding& f) { return optionalValue(f.numseq); },
     [](Finding& f, const FindingFieldValue& v) { f.numseq = optionalOf<qint64>(v); }},
    {"codprod", "Produto", "codprod", nullptr, FindingFieldKind::Integer,
     [](const Finding& f) { return optionalValue(f.codprod); },
     [](Finding& f, const FindingFieldValue& v) { f.codprod = optionalOf<qint64>(v); }},
    {"codprodmp", "Componente", "codprodmp", nullptr, FindingFieldKind::Integer,
     [](const Finding& f) { return optionalValue(f.codprodmp); },
     [](Finding& f, const FindingFieldValue& v) { f.codprodmp = optionalOf<qint64>(v); }},
    {"expected", "Esperado", "expected", "esperado", FindingFieldKind::Number,
     [](const Finding& f) { return optionalValue(f.expected); },
     [](Finding& f, const FindingFieldValue& v) { f.expected = optionalOf<double>(v); }},
    {"found", "Encontrado", "found", "encontrado", FindingFieldKind::Number,
     [](const Finding& f) { return optionalValue(f.found); },
     [](Finding& f, const FindingFieldValue& v) { f.found = optionalOf<double>(v); }},
    // The lists and --figures show the exact difference; "difference" below keeps the double's.
    {"difference_text", "Diferença", "difference_text", "diferença", FindingFieldKind::DecimalText,
     [](const Finding& f) { return optionalValue(ExactDifferenceText(f)); }, nullptr},
    {"message", "Mensagem", "message", nullptr, FindingFieldKind::Text,
     [](const Finding& f) { return FindingFieldValue(f.message); },
     [](Finding& f, const FindingFieldValue& v) { f.message = textOf(v); }},
    {"difference", nullptr, "difference", nullptr, FindingFieldKind::Number,
     [](const Finding& f) { return optionalValue(f.difference); },
     [](Finding& f, const FindingFieldValue& v) { f.difference = optionalOf<double>(v); }},
    {"expected_text", nullptr, "expected_text", nullptr, FindingFieldKind::DecimalText,
     [](const Finding& f) { return f.expected ? FindingFieldValue(FigureText(*f.expected)) : FindingFieldValue(); },
     nullptr},
    {"found_text", nullptr, "found_text", nullptr, FindingFieldKind::DecimalText,
     [](const Finding& f) { return f.found ? FindingFieldValue(FigureText(*f.found)) : FindingFieldValue(); }, nullptr},
    {"tolerance_applied", nullptr, "tolerance_applied", nullptr, FindingFieldKind::Flag,
     [](const Finding& f) { return FindingFieldValue(f.toleranceApplied); },
     [](Finding& f, const FindingFieldValue& v) { f.toleranceApplied = optionalOf<bool>(v).value_or(false); }},
    {"explanation", nullptr, "explanation", nullptr, FindingFieldKind::Explanation,
     [](const Finding& f) { return f.explanation ? FindingFieldValue(f.explanation.get()) : FindingFieldValue(); },
     [](Finding& f, const FindingFieldValue& v) {
         // The variant only lends a pointer that the finding's shared_ptr owns, so the explanation
         // is copied into a new object. The test covers both a value of another kind and a null
         // pointer.
         const auto* held = std::get_if<const Explanation*>(&v);
         f.explanation = held && *held ? std::make_shared<const Explanation>(**held) : nullptr;
     }},
}};

// Compares the characters, not the pointers, so a name from any source matches. The reference
// stays valid for the whole run, as the table has static storage.
const FindingField& FindingFieldNamed(const char* name)
{
    for (const FindingField& field : kFindingFields)
        if (std::strcmp(field.name, name) == 0)
            return field;
    throw Error(QStringLiteral("Campo de divergência desconhecido: %1").arg(QLatin1String(name)));
}

} // namespace nuvexo
