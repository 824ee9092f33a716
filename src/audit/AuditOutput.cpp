// What nuvexo-audit writes on standard output, as text, one JSON document or JSON lines, sale by sale.
#include "audit/AuditOutput.h"

#include "checks/Explanation.h"
#include "checks/FindingFields.h"
#include "checks/uConsistencias.h"
#include "platform/system/Error.h"

#include <QByteArray>
#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace nuvexo {

namespace {

// The size is passed along because the callers' buffers hold no terminating zero: std::to_chars
// writes none.
void appendAscii(QString& out, const char* text, std::size_t size)
{
    out.append(QLatin1StringView(text, static_cast<qsizetype>(size)));
}

void appendInteger(QString& out, qint64 value)
{
    // The longest qint64, -9223372036854775808, has 20 characters, so std::to_chars cannot run out
    // of room and its error code needs no check.
    char text[24];
    appendAscii(out, text, static_cast<std::size_t>(std::to_chars(text, text + sizeof text, value).ptr - text));
}

// A double as QJsonDocument writes it: null when not finite, an integer when whole, otherwise its shortest digits in
// the shorter of the positional and the scientific form. Positional is always the shorter when
// the point falls within or just before the digits, as for money; Qt itself writes the rest.
void appendDouble(QString& out, double value)
{
    // This must come first: an infinity or NaN has no exponent in its text, and the search for 'e'
    // below would run to the end of the digits.
    if (!std::isfinite(value)) {
        out.append(QLatin1StringView("null"));
        return;
    }
    // QJsonValue holds a whole double within the double's 53 bits as an integer.
    constexpr double kExactIntegers = 9007199254740992.0;
    // 18.0 leaves here as 18. The limit of 2^53 also keeps the cast to qint64 within range; larger
    // whole numbers go on to the digit handling below.
    if (std::trunc(value) == value && std::fabs(value) <= kExactIntegers) {
        appendInteger(out, static_cast<qint64>(value));
        return;
    }
    char scientific[32];
    // Without a precision, std::to_chars gives the fewest digits that read back as the same
    // double: 18.5 becomes 1.85e+01. At most 17 digits, a sign, a point and the exponent fit
    // easily in 32 characters.
    const char* const end =
        std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific).ptr;
    const char* const e = std::find(static_cast<const char*>(scientific), end, 'e');
    int exponent = 0;
    // std::from_chars accepts a minus sign but no plus, so the plus is stepped over: e+01 is read
    // from 01 and gives 1, e-01 is read from the minus and gives -1.
    std::from_chars(e + 1 + (e[1] == '+'), end, exponent);
    const char* digits = scientific;
    const bool negative = *digits == '-';
    if (negative)
        ++digits;
    // The digits without sign and point, 185 for 18.5; a shortest double has at most 17 of them.
    char significand[20];
    int count = 0;
    for (const char* p = digits; p < e; ++p)
        if (*p != '.')
            significand[count++] = *p;
    // For 18.5, exponent 1 gives point 2 of 3 digits: 18, a point, 5. For 0.5, written 5e-01,
    // point is 0 and a zero goes before the point. For 0.05 point is -1, and for 1e20 it is 21
    // with a single digit, so both are left to Qt.
    const int point = exponent + 1; // digits before the point
    if (point < 0 || point > count) {
        out.append(QString::fromLatin1(QByteArray::number(value, 'g', QLocale::FloatingPointShortest)));
        return;
    }
    char text[32];
    char* at = text;
    if (negative)
        *at++ = '-';
    if (point == 0)
        *at++ = '0';
    at = std::copy(significand, significand + point, at);
    // The point equals the count only for a whole number above 2^53 whose digits are all
    // significant, such as 9007199254740994; it gets no decimal point.
    if (point < count) {
        *at++ = '.';
        at = std::copy(significand + point, significand + count, at);
    }
    appendAscii(out, text, static_cast<std::size_t>(at - text));
}

// The choice between the two number forms is made at compile time, and a type other than double is
// converted to qint64. An empty optional is written as null, while a zero stays 0.
template <typename T> void appendOptional(QString& out, const std::optional<T>& value)
{
    if (!value)
        out.append(QLatin1StringView("null"));
    else if constexpr (std::is_same_v<T, double>)
        appendDouble(out, *value);
    else
        appendInteger(out, *value);
}

// "name": with the comma before every member but the first.
void appendKey(QString& out, const char* name, bool first = false)
{
    // The name goes in unescaped, so it must be plain text without quotes, backslashes or control
    // characters.
    out.append(QLatin1StringView(first ? "\"" : ",\""))
        .append(QLatin1StringView(name))
        .append(QLatin1StringView("\":"));
}

// kFindingFields' JSON members in QJsonObject's order, which sorts the keys.
const std::vector<const FindingField*>& jsonFields()
{
    // Built on the first call and kept for the rest of the run. The pointers refer to the entries
    // of kFindingFields themselves, so the table is not copied.
    static const std::vector<const FindingField*> fields = [] {
        std::vector<const FindingField*> sorted;
        for (const FindingField& field : kFindingFields)
            if (field.jsonKey)
                sorted.push_back(&field);
        // Byte order agrees with QJsonObject's order of keys as long as the keys are ASCII.
        std::sort(sorted.begin(), sorted.end(),
                  [](const FindingField* a, const FindingField* b) { return std::strcmp(a->jsonKey, b->jsonKey) < 0; });
        return sorted;
    }();
    return fields;
}

// Inherits the call operator of each lambda given to it, so that std::visit picks one by the type
// the variant holds. A type that no lambda accepts is a compile error.
template <typename... Visitors> struct Overloaded : Visitors... {
    using Visitors::operator()...;
};

// Writes the members only; the caller sets the braces and the comma between findings. The members
// and values must match findingJson below, and since both walk jsonFields, a new entry in
// kFindingFields reaches both.
void appendFinding(QString& out, const Finding& finding)
{
    bool first = true;
    for (const FindingField* field : jsonFields()) {
        appendKey(out, field->jsonKey, first);
        first = false;
        std::visit(Overloaded{
                       [&](std::monostate) { out.append(QLatin1StringView("null")); },
                       [&](const QString& text) { SaleJsonWriter::AppendString(out, text); },
                       [&](qint64 number) { appendInteger(out, number); },
                       [&](double number) { appendDouble(out, number); },
                       [&](bool flag) { out.append(QLatin1StringView(flag ? "true" : "false")); },
                       // Few findings have one, so the explanation is built as an object: the bytes are the same.
                       [&](const Explanation* explanation) { out.append(CompactJson(ExplanationJson(*explanation))); },
                   },
                   field->value(finding));
    }
}

// The same finding as a QJsonObject, for the reports that add members of their own to a sale.
QJsonObject findingJson(const Finding& finding)
{
    // The order of insertion does not matter, as QJsonObject sorts its keys. The generic lambda
    // takes texts, numbers and flags, while the two exact ones win over it for an empty value and
    // an explanation.
    QJsonObject object;
    for (const FindingField* field : jsonFields())
        object.insert(
            QLatin1String(field->jsonKey),
            std::visit(Overloaded{
                           [](std::monostate) { return QJsonValue(QJsonValue::Null); },
                           [](const Explanation* explanation) { return QJsonValue(ExplanationJson(*explanation)); },
                           [](const auto& value) { return QJsonValue(value); },
                       },
                       field->value(finding)));
    return object;
}

// An empty optional becomes an explicit null, so the key stays in the object.
template <typename T> QJsonValue orNull(const std::optional<T>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue textOrNull(const QString& text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

} // namespace

QString FiguresLine(const Finding& finding)
{
    QStringList figures;
    for (const FindingField& field : kFindingFields) {
        if (!field.figuresLabel)
            continue;
        // Kept in a local because the two std::get_if pointers below point into it. A field that
        // holds neither a number nor a text is shown as "-".
        const FindingFieldValue value = field.value(finding);
        const double* number = std::get_if<double>(&value);
        const QString* text = std::get_if<QString>(&value);
        figures << QString::fromUtf8(field.figuresLabel) + u' ' +
                       (number ? FigureText(*number)
                        : text ? *text
                               : QStringLiteral("-"));
    }
    return QStringLiteral("  ") + figures.join(QStringLiteral(", "));
}

// The reverse of findingJson, led by the same table. Fields without an assign function are
// skipped, even if the object has them. The first member of the wrong kind ends the reading with
// an exception, and no partly filled finding is returned.
Finding FindingFromJson(const QJsonObject& object)
{
    Finding finding;
    for (const FindingField& field : kFindingFields) {
        if (!field.jsonKey || !field.assign)
            continue;
        // An absent key gives an undefined value, which is not the same as null. Thus a missing
        // text, number or flag is a fault, while null is accepted for integers, numbers and
        // explanations.
        const QJsonValue member = object.value(QLatin1String(field.jsonKey));
        // Only builds the error; each case throws it. The message names the member and the
        // expected kind, not the value found.
        const auto fault = [&](const char* what) {
            return Error(QStringLiteral("%1 não é %2").arg(QLatin1String(field.jsonKey), QString::fromUtf8(what)));
        };
        // Starts out empty and stays so for an accepted null, so the assign at the end of the loop
        // passes on "no value".
        FindingFieldValue value;
        switch (field.kind) {
        case FindingFieldKind::Text:
        case FindingFieldKind::DecimalText:
            if (!member.isString())
                throw fault("um texto");
            value = member.toString();
            break;
        case FindingFieldKind::Integer:
            if (!member.isNull()) {
                const qint64 number = member.toInteger();
                // QJsonValue::toInteger returns 0 for what is not a whole number. So 18.5 is
                // caught by comparing 0 with 18.5, but a text would give 0 on both sides, which is
                // why isDouble is asked too.
                if (!member.isDouble() || double(number) != member.toDouble())
                    throw fault("um número inteiro");
                value = number;
            }
            break;
        case FindingFieldKind::Number:
            if (!member.isNull() && !member.isDouble())
                throw fault("um número");
            if (member.isDouble())
                value = member.toDouble();
            break;
        case FindingFieldKind::Flag:
            if (!member.isBool())
                throw fault("verdadeiro ou falso");
            value = member.toBool();
            break;
        case FindingFieldKind::Explanation:
            // Lines written before findings had explanations have none.
            if (!member.isNull() && !member.isUndefined()) {
                const std::optional<Explanation> explanation =
                    member.isObject() ? ExplanationFromJson(member.toObject()) : std::nullopt;
                // Both a member that is no object and an object that ExplanationFromJson cannot
                // read end up here.
                if (!explanation)
                    throw fault("uma explicação");
                // The value would hold a pointer to an explanation that lives only in this block,
                // so the field is assigned here and the common assign after the switch is skipped.
                field.assign(finding, &*explanation);
                continue;
            }
            break;
        }
        field.assign(finding, value);
    }
    return finding;
}

QString ChecksTable()
{
    QString table;
    // The name is read as Latin-1 and the description as UTF-8, so accents belong in the
    // description only.
    for (const CheckEntry& check : kChecks)
        table += QLatin1String(check.name) + u'\t' + QString::fromUtf8(check.description) + u'\n';
    return table;
}

// These names are written as the "status" member of sales and stores, so changing one changes the
// JSON that readers of the reports get. A value outside the enumeration gives an empty text.
QString StatusName(AuditStatus status)
{
    switch (status) {
    case AuditStatus::Clean:
        return QStringLiteral("clean");
    case AuditStatus::Inconsistent:
        return QStringLiteral("inconsistent");
    case AuditStatus::NoSale:
        return QStringLiteral("no_sale");
    case AuditStatus::LoadFailed:
        return QStringLiteral("load_failed");
    case AuditStatus::CheckFailed:
        return QStringLiteral("check_failed");
    }
    return {};
}

void SaleJsonWriter::AppendString(QString& out, const QString& text)
{
    constexpr char kHex[] = "0123456789abcdef";
    out.append(QLatin1Char('"'));
    const auto* const begin = reinterpret_cast<const char16_t*>(text.utf16());
    // The end comes from the size and not from a terminating zero, so a U+0000 inside the text is
    // written as an escape instead of cutting it short.
    const char16_t* const end = begin + text.size();
    for (const char16_t* at = begin; at < end; ++at) {
        const char16_t c = *at;
        const char* escape = nullptr;
        switch (c) {
        case '"':
            escape = "\\\"";
            break;
        case '\\':
            escape = "\\\\";
            break;
        case '\b':
            escape = "\\b";
            break;
        case '\f':
            escape = "\\f";
            break;
        case '\n':
            escape = "\\n";
            break;
        case '\r':
            escape = "\\r";
            break;
        case '\t':
            escape = "\\t";
            break;
        default:
            break;
        }
        if (escape) {
            out.append(QLatin1StringView(escape));
            continue;
        }
        // Control characters and a surrogate without its pair are written as \u escapes, as Qt does.
        const bool pairedHigh = QChar::isHighSurrogate(c) && at + 1 < end && QChar::isLowSurrogate(at[1]);
        if (c < 0x20 || (QChar::isSurrogate(c) && !pairedHigh)) {
            const char code[] = {'\\', 'u', kHex[c >> 12], kHex[(c >> 8) & 0xf], kHex[(c >> 4) & 0xf], kHex[c & 0xf]};
            appendAscii(out, code, sizeof code);
            continue;
        }
        // Everything else, accented letters included, is written as it is. For a pair the low half
        // is written and stepped over here; in the next round it would look like a surrogate
        // without its pair and be escaped.
        out.append(QChar(c));
        if (pairedHigh)
            out.append(QChar(*++at));
    }
    out.append(QLatin1Char('"'));
}

// Adds to the end of the text without clearing it, and writes no line break. The keys are placed
// by hand in sorted order, so a new member must go in at its alphabetical place, and into SaleJson
// as well, or the two stop giving the same bytes.
void SaleJsonWriter::Append(QString& out, const SaleAudit& sale, const QString* store)
{
    out.append(QLatin1Char('{'));
    appendKey(out, "data", true);
    const QDate& date = sale.identity.data;
    if (date.isValid() && date.year() >= 0 && date.year() <= 9999) {
        // With a year of four digits the quoted date has 12 characters, so it fits and the size
        // snprintf returns is the length written.
        char day[16];
        const int size = std::snprintf(day, sizeof day, "\"%04d-%02d-%02d\"", date.year(), date.month(), date.day());
        appendAscii(out, day, static_cast<std::size_t>(size));
    } else if (date.isValid()) {
        AppendString(out, date.toString(Qt::ISODate)); // Qt's own text for a year beyond four digits
    } else {
        out.append(QLatin1StringView("null"));
    }
    // Other sales have no "error" key at all, not a null one. SaleJson uses the same condition.
    if (sale.status == AuditStatus::CheckFailed || sale.status == AuditStatus::LoadFailed) {
        appendKey(out, "error");
        AppendString(out, sale.error);
    }
    appendKey(out, "findings");
    out.append(QLatin1Char('['));
    for (std::size_t i = 0; i < sale.findings.size(); ++i) {
        out.append(QLatin1StringView(i == 0 ? "{" : ",{"));
        appendFinding(out, sale.findings[i]);
        out.append(QLatin1Char('}'));
    }
    out.append(QLatin1Char(']'));

    // The header's values by name, sorted as QJsonObject sorts its keys; of the same name, the last.
    appendKey(out, "header");
    out.append(QLatin1Char('{'));
    // Indexes are sorted because the sale is const. The vector is a member so that its memory
    // serves the next sale too, which also means that one writer must not be used by two threads
    // at once.
    headerOrder_.resize(sale.header.size());
    for (std::size_t i = 0; i < headerOrder_.size(); ++i)
        headerOrder_[i] = i;
    // The sort must be stable: equal names keep their order, so the last of a group is the last in
    // the header, the one that remains in SaleJson when insert replaces the earlier ones. With
    // A=1, B=2, A=3 the order is 0, 2, 1; entry 0 is skipped, and A=3 and B=2 are written.
    std::stable_sort(headerOrder_.begin(), headerOrder_.end(), [&](std::size_t a, std::size_t b) {
        return QString::compare(sale.header[a].name, sale.header[b].name, Qt::CaseSensitive) < 0;
    });
    // The comma cannot depend on k being 0, since the first entry may be skipped as a duplicate.
    bool firstValue = true;
    for (std::size_t k = 0; k < headerOrder_.size(); ++k) {
        const HeaderValue& value = sale.header[headerOrder_[k]];
        if (k + 1 < headerOrder_.size() && sale.header[headerOrder_[k + 1]].name == value.name)
            continue;
        if (!firstValue)
            out.append(QLatin1Char(','));
        firstValue = false;
        AppendString(out, value.name);
        out.append(QLatin1Char(':'));
        if (!value.value)
            out.append(QLatin1StringView("null"));
        else if (value.integer)
            appendInteger(out, static_cast<qint64>(*value.value));
        else
            appendDouble(out, *value.value);
    }
    out.append(QLatin1Char('}'));

    appendKey(out, "numcaixafiscal");
    appendOptional(out, sale.identity.numcaixafiscal);
    appendKey(out, "numcupom");
    appendOptional(out, sale.identity.numcupom);
    appendKey(out, "numpedecf");
    if (sale.identity.numberText.isEmpty())
        appendInteger(out, sale.identity.numpedecf);
    else
        out.append(QLatin1StringView("null")); // a number that is no integer: the error names it
    appendKey(out, "status");
    AppendString(out, StatusName(sale.status));
    if (store) {
        appendKey(out, "store"); // the last of the keys in their sorted order
        AppendString(out, *store);
    }
    out.append(QLatin1Char('}'));
}

// Builds the sale as an object for callers that add members, such as StoreSaleLine. Content and
// conditions must stay in step with SaleJsonWriter::Append, though the order of insertion here is
// free.
QJsonObject SaleJson(const SaleAudit& sale)
{
    QJsonObject header;
    for (const HeaderValue& value : sale.header) {
        if (!value.value)
            header.insert(value.name, QJsonValue::Null);
        else if (value.integer)
            header.insert(value.name, static_cast<qint64>(*value.value));
        else
            header.insert(value.name, *value.value);
    }
    QJsonArray findings;
    for (const Finding& finding : sale.findings)
        findings.append(findingJson(finding));
    QJsonObject object{
        {QStringLiteral("numpedecf"),
         sale.identity.numberText.isEmpty() ? QJsonValue(sale.identity.numpedecf) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("numcupom"), orNull(sale.identity.numcupom)},
        {QStringLiteral("numcaixafiscal"), orNull(sale.identity.numcaixafiscal)},
        {QStringLiteral("data"), sale.identity.data.isValid() ? QJsonValue(sale.identity.data.toString(Qt::ISODate))
                                                              : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("status"), StatusName(sale.status)},
        {QStringLiteral("header"), header},
        {QStringLiteral("findings"), findings},
    };
    if (sale.status == AuditStatus::CheckFailed || sale.status == AuditStatus::LoadFailed)
        object.insert(QStringLiteral("error"), sale.error);
    return object;
}

QJsonObject StoreSaleLine(const QString& store, const SaleAudit& sale)
{
    QJsonObject line = SaleJson(sale);
    // This key sorts after "status", which is why SaleJsonWriter::Append can write it last and
    // still give the same line.
    line.insert(QStringLiteral("store"), store);
    return line;
}

QJsonObject StoreEndLine(const StoreResult& store)
{
    // Unlike a sale's line, this one has a "schema" member and a count in "sales", and its "error"
    // is present even when there is none, as null.
    return {
        {QStringLiteral("schema"), 2},
        {QStringLiteral("store"), store.name},
        {QStringLiteral("server"), store.server},
        {QStringLiteral("status"), StatusName(store.status)},
        {QStringLiteral("error"), textOrNull(store.error)},
        {QStringLiteral("sales"), store.sales},
    };
}

AuditedSaleStatus AuditedSaleStatusOf(AuditStatus status)
{
    // NoSale falls through to Clean along with Clean itself; it describes a run or a store that
    // found nothing, not a sale.
    return status == AuditStatus::CheckFailed    ? AuditedSaleStatus::CheckFailed
           : status == AuditStatus::LoadFailed   ? AuditedSaleStatus::LoadFailed
           : status == AuditStatus::Inconsistent ? AuditedSaleStatus::Inconsistent
                                                 : AuditedSaleStatus::Clean;
}

AuditedSale AuditedSaleOf(const SaleAudit& sale)
{
    // The values are given by position, so their order here must follow that of AuditedSale.
    return AuditedSale{sale.identity, AuditedSaleStatusOf(sale.status), sale.error, sale.findings};
}

QString SaleNameLine(const SaleIdentity& identity)
{
    const auto number = [](const std::optional<qint64>& value) {
        return value ? QString::number(*value) : QStringLiteral("-");
    };
    // All four texts go into one call of arg, which replaces the markers in a single pass; a "%2"
    // inside numberText would be left alone. A missing coupon gives "Venda 123, cupom -, caixa 2,
    // 21/12/2026".
    return QStringLiteral("Venda %1, cupom %2, caixa %3, %4")
        .arg(identity.numberText.isEmpty() ? QString::number(identity.numpedecf) : identity.numberText,
             number(identity.numcupom), number(identity.numcaixafiscal),
             identity.data.isValid() ? identity.data.toString(QStringLiteral("dd/MM/yyyy")) : QStringLiteral("-"));
}

QString CompactJson(const QJsonObject& object)
{
    // The compact form has no line breaks, and those inside texts are escaped, so the result can
    // stand as one line of JSON lines.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString JsonString(const QJsonValue& value)
{
    // The one element of a compact array, brackets cut off.
    const QString array = QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
    // The text abc comes as ["abc"], 7 characters; the 5 from position 1 are the quoted text.
    return array.mid(1, array.size() - 2);
}

} // namespace nuvexo
