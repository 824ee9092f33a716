#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>
#include <vector>

namespace nuvexo {

// Where a check read one of its inputs: the record set, the record's position in it (from 1, as the
// window's tables and the workbook's sheets number the rows), the item's NUMSEQ where the record has
// one, and the field.
struct ExplanationSource {
    QString recordSet; // "cdsQXPEDIECF"
    qint64 row = 0;
    std::optional<qint64> numseq;
    QString field; // "QT"

    friend bool operator==(const ExplanationSource&, const ExplanationSource&) = default;
};

// One value the check read, exactly as it read it: the shortest decimal text that reads back as the
// same double ('.' as the separator), and whether the field was NULL (a NULL reads as 0).
struct ExplanationInput {
    QString name; // what the operation calls it, usually the field's name
    ExplanationSource source;
    QString value;
    bool null = false;

    friend bool operator==(const ExplanationInput&, const ExplanationInput&) = default;
};

// One step of the operation, in the order the check formed it: how it is formed from which inputs,
// its exact value in the check's own arithmetic (the shortest text that reads back as the same
// extended or double value, or an exact decimal for the cost rules), and, where the check keeps a
// running sum, that sum after this step.
struct ExplanationTerm {
    QString formula;           // "QT × PVENDA", in the names of its inputs
    std::vector<int> operands; // the inputs it uses, by their index in Explanation::inputs
    QString value;
    QString running; // empty where there is no running sum

    friend bool operator==(const ExplanationTerm&, const ExplanationTerm&) = default;
};

// How the verdict was reached: the exact test alone, or the exact test then the tolerance of 0.21.
enum class ExplanationTolerance { Exact, UpTo021 };

// The derivation of one finding's expected value, recorded where the check computed its figures:
// what was worked out (in plain Portuguese), the inputs with their sources, the terms in order, and
// the result. Every text value uses '.' as its decimal separator; the shown forms replace it.
struct Explanation {
    QString operation; // "Soma de QT × PVENDA sobre os itens"
    std::vector<ExplanationInput> inputs;
    std::vector<ExplanationTerm> terms;
    QString expected;
    QString found;
    QString difference; // found - expected, exact
    ExplanationTolerance tolerance = ExplanationTolerance::Exact;

    friend bool operator==(const Explanation&, const Explanation&) = default;
};

// The shortest decimal text that reads back as the same value ('.' as the separator, an exponent
// "e-07" where it is shorter), the form of every input and term of an explanation; "nan", "inf" and
// "-inf" for the values that are no number.
QString ShortestText(double value);
QString ShortestText(long double value);

// The explanation as the JSON reports write it ("explanation" on a finding): {"operation",
// "inputs": [{"name", "source": {"record_set", "row", "numseq", "field"}, "value", "null"}],
// "terms": [{"formula", "operands", "value", "running"}], "expected", "found", "difference",
// "tolerance": "exact" or "0.21"}. "running" and "numseq" are null where there is none.
QJsonObject ExplanationJson(const Explanation& explanation);
// Reads back what ExplanationJson wrote; nullopt for an object of any other shape.
std::optional<Explanation> ExplanationFromJson(const QJsonObject& object);

// "cdsQXPEDIECF, linha 3, item 3, QT": where an input was read, as people read it.
QString SourceText(const ExplanationSource& source);
// "exata" or "até 0,21" (with the given decimal separator).
QString ToleranceText(ExplanationTolerance tolerance, const QString& decimalSeparator);
// A decimal text of an explanation with the given separator in place of the point.
QString WithDecimalSeparator(const QString& text, const QString& decimalSeparator);

// "esperado 26,04235, encontrado 26,39235, diferença 0,35, tolerância exata": the result, as the
// last of ExplanationLines and the window's pane give it.
QString ExplanationResultLine(const Explanation& explanation, const QString& decimalSeparator);

// The explanation as lines of text, one input or term a line, for the text report and any other
// plain-text view: the operation, then "QT = 2 (cdsQXPEDIECF, linha 1, item 1, QT)" for each input,
// "QT × PVENDA = 26.0434 (soma 26.0434)" for each term, and the result line "esperado …,
// encontrado …, diferença …, tolerância …".
QStringList ExplanationLines(const Explanation& explanation, const QString& decimalSeparator);

} // namespace nuvexo
