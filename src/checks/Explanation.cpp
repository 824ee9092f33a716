// A finding's derivation as data, and its JSON and text forms.
#include "checks/Explanation.h"

#include <QJsonArray>
#include <QJsonValue>
#include <charconv>
#include <cmath>

namespace nuvexo {

namespace {

// Gives the fewest digits that read back as the same value of the same type, with a decimal point
// in every locale: 18.37 gives "18.37", and the double sum 0.1 + 0.2 gives "0.30000000000000004".
template <typename Number> QString shortest(Number value)
{
    // Handled here so that the spelling is fixed and the sign of a NaN is dropped.
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // Without a format argument to_chars takes the shorter of plain and exponent notation, so
    // 1e300 becomes "1e+300" and not 301 digits, and 64 characters are enough.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminating zero, so the length has to come from the end pointer.
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

// An absent number is written as an explicit null, not left out, because sourceFromJson refuses a
// source without the member.
QJsonValue orNull(const std::optional<qint64>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// Empty text and null stand for the same thing: readText, when called as nullable, turns the null
// back into empty text.
QJsonValue orNull(const QString& text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QJsonObject sourceJson(const ExplanationSource& source)
{
    return {
        {QStringLiteral("record_set"), source.recordSet},
        {QStringLiteral("row"), source.row},
        {QStringLiteral("numseq"), orNull(source.numseq)},
        {QStringLiteral("field"), source.field},
    };
}

// The readers below refuse any member of the wrong type, so that a damaged line is never read as a
// different explanation.
bool readText(const QJsonObject& object, const char* key, QString& out, bool nullable = false)
{
    // A missing member comes back as undefined, which is neither null nor a string, so it is
    // refused even where null is allowed. On refusal out keeps its earlier value.
    const QJsonValue value = object.value(QLatin1String(key));
    if (nullable && value.isNull()) {
        out.clear();
        return true;
    }
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

// Accepts whole numbers strictly between -2^53 and 2^53: 3 passes, 3.5 and "3" do not. From 2^53
// on, neighbouring integers share a double, so the number read might not be the one written. The
// range test must also precede the cast, which is undefined for a double that does not fit.
bool readInteger(const QJsonValue& value, qint64& out)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    if (number != std::trunc(number) || !(std::fabs(number) < 0x1p53))
        return false;
    out = qint64(number);
    return true;
}

std::optional<ExplanationSource> sourceFromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    ExplanationSource source;
    if (!readText(object, "record_set", source.recordSet) || !readText(object, "field", source.field) ||
        !readInteger(object.value(QStringLiteral("row")), source.row))
        return std::nullopt;
    // Only an explicit null means no item number. A missing member is undefined, goes on to
    // readInteger and makes the whole source fail.
    const QJsonValue numseq = object.value(QStringLiteral("numseq"));
    if (!numseq.isNull()) {
        qint64 number = 0;
        if (!readInteger(numseq, number))
            return std::nullopt;
        source.numseq = number;
    }
    return source;
}

std::optional<ExplanationInput> inputFromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    ExplanationInput input;
    const auto source = sourceFromJson(object.value(QStringLiteral("source")));
    // The flag is separate from the value, which must be a string even when the flag is true.
    const QJsonValue null = object.value(QStringLiteral("null"));
    if (!source || !null.isBool() || !readText(object, "name", input.name) || !readText(object, "value", input.value))
        return std::nullopt;
    input.source = *source;
    input.null = null.toBool();
    return input;
}

// The count of inputs is needed because operands are zero-based positions in the explanation's
// list of inputs.
std::optional<ExplanationTerm> termFromJson(const QJsonValue& value, std::size_t inputs)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    ExplanationTerm term;
    const QJsonValue operands = object.value(QStringLiteral("operands"));
    if (!operands.isArray() || !readText(object, "formula", term.formula) || !readText(object, "value", term.value) ||
        !readText(object, "running", term.running, true))
        return std::nullopt;
    for (const QJsonValue operand : operands.toArray()) {
        qint64 index = 0;
        // With three inputs, 0 to 2 pass and 3 is refused. The test for a negative index comes
        // before the cast to an unsigned type, which would turn -1 into a huge number.
        if (!readInteger(operand, index) || index < 0 || std::size_t(index) >= inputs)
            return std::nullopt;
        term.operands.push_back(int(index));
    }
    return term;
}

} // namespace

QString ShortestText(double value)
{
    return shortest(value);
}

// The type decides the digits: where long double is wider, a double 18.37 passed as one shows the
// rounding error of the double, so a figure should arrive in its own type.
QString ShortestText(long double value)
{
    return shortest(value);
}

// The figures are written as the strings they already are, so no digit is lost or reformatted.
// ExplanationFromJson reads this form back, and a member added or renamed here must change there
// too.
QJsonObject ExplanationJson(const Explanation& explanation)
{
    QJsonArray inputs;
    for (const ExplanationInput& input : explanation.inputs)
        inputs.append(QJsonObject{
            {QStringLiteral("name"), input.name},
            {QStringLiteral("source"), sourceJson(input.source)},
            {QStringLiteral("value"), input.value},
            {QStringLiteral("null"), input.null},
        });
    QJsonArray terms;
    for (const ExplanationTerm& term : explanation.terms) {
        QJsonArray operands;
        for (const int operand : term.operands)
            operands.append(operand);
        terms.append(QJsonObject{
            {QStringLiteral("formula"), term.formula},
            {QStringLiteral("operands"), operands},
            {QStringLiteral("value"), term.value},
            {QStringLiteral("running"), orNull(term.running)},
        });
    }
    // Any tolerance other than Exact is written as "0.21". A further enum value would need its own
    // text here, in ExplanationFromJson and in ToleranceText.
    return {
        {QStringLiteral("operation"), explanation.operation},
        {QStringLiteral("inputs"), inputs},
        {QStringLiteral("terms"), terms},
        {QStringLiteral("expected"), explanation.expected},
        {QStringLiteral("found"), explanation.found},
        {QStringLiteral("difference"), explanation.difference},
        {QStringLiteral("tolerance"),
         explanation.tolerance == ExplanationTolerance::Exact ? QStringLiteral("exact") : QStringLiteral("0.21")},
    };
}

// All or nothing: one bad member, input or term gives nullopt, not a partly filled explanation.
// Empty lists of inputs and terms are accepted.
std::optional<Explanation> ExplanationFromJson(const QJsonObject& object)
{
    Explanation explanation;
    QString tolerance;
    const QJsonValue inputs = object.value(QStringLiteral("inputs"));
    const QJsonValue terms = object.value(QStringLiteral("terms"));
    if (!inputs.isArray() || !terms.isArray() || !readText(object, "operation", explanation.operation) ||
        !readText(object, "expected", explanation.expected) || !readText(object, "found", explanation.found) ||
        !readText(object, "difference", explanation.difference) || !readText(object, "tolerance", tolerance))
        return std::nullopt;
    if (tolerance == QLatin1String("exact"))
        explanation.tolerance = ExplanationTolerance::Exact;
    else if (tolerance == QLatin1String("0.21"))
        explanation.tolerance = ExplanationTolerance::UpTo021;
    else
        return std::nullopt;
    for (const QJsonValue value : inputs.toArray()) {
        auto input = inputFromJson(value);
        if (!input)
            return std::nullopt;
        explanation.inputs.push_back(std::move(*input));
    }
    // The terms come after the inputs because their operands are checked against the number of
    // inputs read.
    for (const QJsonValue value : terms.toArray()) {
        auto term = termFromJson(value, explanation.inputs.size());
        if (!term)
            return std::nullopt;
        explanation.terms.push_back(std::move(*term));
    }
    return explanation;
}

QString SourceText(const ExplanationSource& source)
{
    QString text = source.recordSet + QStringLiteral(", linha ") + QString::number(source.row);
    // Tests for presence, not for zero, so an item number 0 is still shown.
    if (source.numseq)
        text += QStringLiteral(", item ") + QString::number(*source.numseq);
    return text + QStringLiteral(", ") + source.field;
}

QString ToleranceText(ExplanationTolerance tolerance, const QString& decimalSeparator)
{
    return tolerance == ExplanationTolerance::Exact ? QStringLiteral("exata")
                                                    : QStringLiteral("até 0") + decimalSeparator + QStringLiteral("21");
}

// Replaces every point in the text, so it suits single figures and not sentences: "18.37" with a
// comma becomes "18,37". The copy is needed because replace changes the string it is called on.
QString WithDecimalSeparator(const QString& text, const QString& decimalSeparator)
{
    QString shown = text;
    return shown.replace(QLatin1Char('.'), decimalSeparator);
}

// Gives the operation, one line for each input and term, and the result line, so two inputs and
// one term make five lines. Only figures go through the separator; names, formulas and sources
// keep their points.
QStringList ExplanationLines(const Explanation& explanation, const QString& decimalSeparator)
{
    const auto shown = [&](const QString& text) { return WithDecimalSeparator(text, decimalSeparator); };
    QStringList lines{explanation.operation};
    for (const ExplanationInput& input : explanation.inputs)
        lines << input.name + QStringLiteral(" = ") + shown(input.value) +
                     (input.null ? QStringLiteral(" (NULL, ") : QStringLiteral(" (")) + SourceText(input.source) +
                     QStringLiteral(")");
    for (const ExplanationTerm& term : explanation.terms) {
        QString line = term.formula + QStringLiteral(" = ") + shown(term.value);
        // Empty means that the term has no running sum, as when null was read from the JSON.
        if (!term.running.isEmpty())
            line += QStringLiteral(" (soma ") + shown(term.running) + QStringLiteral(")");
        lines << line;
    }
    lines << ExplanationResultLine(explanation, decimalSeparator);
    return lines;
}

QString ExplanationResultLine(const Explanation& explanation, const QString& decimalSeparator)
{
    const auto shown = [&](const QString& text) { return WithDecimalSeparator(text, decimalSeparator); };
    // The four texts are passed in one call to arg, which fills the places in a single pass;
    // chained calls would also replace a "%2" that came in with an earlier value.
    return QStringLiteral("esperado %1, encontrado %2, diferença %3, tolerância %4")
        .arg(shown(explanation.expected), shown(explanation.found), shown(explanation.difference),
             ToleranceText(explanation.tolerance, decimalSeparator));
}

} // namespace nuvexo
