// What nuvexo-audit writes on standard output, as text, one JSON document or JSON lines, sale by sale.
#include "audit/AuditOutput.h"

#include "platform/numbers/NumberText.h"

#include <QByteArray>
#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <type_traits>

namespace nuvexo {

namespace {

void appendAscii(QString& out, const char* text, std::size_t size)
{
    out.append(QLatin1StringView(text, static_cast<qsizetype>(size)));
}

void appendInteger(QString& out, qint64 value)
{
    char text[24];
    appendAscii(out, text, static_cast<std::size_t>(std::to_chars(text, text + sizeof text, value).ptr - text));
}

// A double as QJsonDocument writes it: null when not finite, an integer when whole, otherwise its shortest digits in
// the shorter of the positional and the scientific form. Positional is always the shorter when
// the point falls within or just before the digits, as for money; Qt itself writes the rest.
void appendDouble(QString& out, double value)
{
    if (!std::isfinite(value)) {
        out.append(QLatin1StringView("null"));
        return;
    }
    // QJsonValue holds a whole double within the double's 53 bits as an integer.
    constexpr double kExactIntegers = 9007199254740992.0;
    if (std::trunc(value) == value && std::fabs(value) <= kExactIntegers) {
        appendInteger(out, static_cast<qint64>(value));
        return;
    }
    char scientific[32];
    const char* const end =
        std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific).ptr;
    const char* const e = std::find(static_cast<const char*>(scientific), end, 'e');
    int exponent = 0;
    std::from_chars(e + 1 + (e[1] == '+'), end, exponent);
    const char* digits = scientific;
    const bool negative = *digits == '-';
    if (negative)
        ++digits;
    char significand[20];
    int count = 0;
    for (const char* p = digits; p < e; ++p)
        if (*p != '.')
            significand[count++] = *p;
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
    if (point < count) {
        *at++ = '.';
        at = std::copy(significand + point, significand + count, at);
    }
    appendAscii(out, text, static_cast<std::size_t>(at - text));
}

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
    out.append(QLatin1StringView(first ? "\"" : ",\""))
        .append(QLatin1StringView(name))
        .append(QLatin1StringView("\":"));
}

// A compared value also as text, as a person reads it: up to 15 significant digits, a point as the
// decimal separator (171.66 where the double prints 171.66000000000003).
void appendValueText(QString& out, const std::optional<double>& value)
{
    if (value)
        SaleJsonWriter::AppendString(out, FormatFloatGeneral(*value, QStringLiteral(".")));
    else
        out.append(QLatin1StringView("null"));
}

// The members in QJsonObject's order, which sorts the keys.
void appendFinding(QString& out, const Finding& finding)
{
    appendKey(out, "check", true);
    SaleJsonWriter::AppendString(out, finding.check);
    appendKey(out, "codprod");
    appendOptional(out, finding.codprod);
    appendKey(out, "codprodmp");
    appendOptional(out, finding.codprodmp);
    appendKey(out, "difference");
    appendOptional(out, finding.difference);
    appendKey(out, "expected");
    appendOptional(out, finding.expected);
    appendKey(out, "expected_text");
    appendValueText(out, finding.expected);
    appendKey(out, "found");
    appendOptional(out, finding.found);
    appendKey(out, "found_text");
    appendValueText(out, finding.found);
    appendKey(out, "message");
    SaleJsonWriter::AppendString(out, finding.message);
    appendKey(out, "numseq");
    appendOptional(out, finding.numseq);
    appendKey(out, "tolerance_applied");
    out.append(QLatin1StringView(finding.toleranceApplied ? "true" : "false"));
}

// The same sale as a QJsonObject, for the reports that add members of their own to it.
template <typename T> QJsonValue orNull(const std::optional<T>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// A compared value also as text, as a person reads it: up to 15 significant digits, a point as the
// decimal separator (171.66 where the double prints 171.66000000000003).
QJsonValue textOf(const std::optional<double>& value)
{
    return value ? QJsonValue(FormatFloatGeneral(*value, QStringLiteral("."))) : QJsonValue(QJsonValue::Null);
}

QJsonObject findingJson(const Finding& finding)
{
    return {
        {QStringLiteral("check"), finding.check},
        {QStringLiteral("message"), finding.message},
        {QStringLiteral("numseq"), orNull(finding.numseq)},
        {QStringLiteral("codprod"), orNull(finding.codprod)},
        {QStringLiteral("codprodmp"), orNull(finding.codprodmp)},
        {QStringLiteral("expected"), orNull(finding.expected)},
        {QStringLiteral("found"), orNull(finding.found)},
        {QStringLiteral("expected_text"), textOf(finding.expected)},
        {QStringLiteral("found_text"), textOf(finding.found)},
        {QStringLiteral("difference"), orNull(finding.difference)},
        {QStringLiteral("tolerance_applied"), finding.toleranceApplied},
    };
}

class TextOutput final : public AuditOutput {
public:
    TextOutput(QTextStream& out, bool severalSales, const TextReportOptions& options)
        : out_(out), severalSales_(severalSales), options_(options)
    {}

    // The text of one sale lists its messages alone; several sales name each sale.
    bool NeedsSaleIdentity() const override { return severalSales_; }

    void Sale(const SaleAudit& sale) override
    {
        ++sales_;
        if (severalSales_ && options_.onlyFindings && sale.status == AuditStatus::Clean && sale.findings.empty())
            return;
        if (severalSales_)
            out_ << SaleNameLine(sale.identity) << '\n';
        if (sale.status == AuditStatus::CheckFailed) {
            // Alone, a sale's check error goes to standard error as it always did, and the findings listed
            // before it are not printed; the counts go by what the block shows.
            ++failed_;
            if (severalSales_)
                out_ << QStringLiteral("Erro na verificação: ") << sale.error << '\n';
        } else if (sale.status == AuditStatus::LoadFailed) {
            ++notLoaded_;
            out_ << QStringLiteral("Erro na carga: ") << sale.error << '\n';
        } else {
            for (const Finding& finding : sale.findings) {
                out_ << finding.message << '\n';
                if (options_.figures)
                    out_ << FiguresLine(finding) << '\n';
            }
            if (!sale.findings.empty())
                ++inconsistent_;
        }
        if (severalSales_)
            out_.flush();
    }

    void Finish(AuditStatus status, const QString&) override
    {
        if (!severalSales_ || status == AuditStatus::NoSale)
            return;
        out_ << QStringLiteral("Vendas auditadas: %1; com inconsistências: %2").arg(sales_).arg(inconsistent_);
        if (failed_)
            out_ << QStringLiteral("; com erro na verificação: %1").arg(failed_);
        if (notLoaded_)
            out_ << QStringLiteral("; com erro na carga: %1").arg(notLoaded_);
        out_ << ".\n";
    }

    void FailBeforeAuditing(const QString&) override {}

private:
    QTextStream& out_;
    bool severalSales_;
    TextReportOptions options_;
    int sales_ = 0;
    int inconsistent_ = 0;
    int failed_ = 0;
    int notLoaded_ = 0;
};

// One document, written as the sales come so that a long period needs no more memory than one sale.
class JsonOutput final : public AuditOutput {
public:
    explicit JsonOutput(QTextStream& out) : out_(out) {}

    bool NeedsSaleIdentity() const override { return true; }

    void Sale(const SaleAudit& sale) override
    {
        begin();
        text_.resize(0);
        writer_.Append(text_, sale);
        out_ << (first_ ? "\n    " : ",\n    ") << text_;
        first_ = false;
    }

    void Finish(AuditStatus status, const QString& error) override
    {
        begin();
        out_ << (first_ ? "],\n" : "\n  ],\n");
        out_ << "  \"status\": \"" << StatusName(status) << '"';
        if (!error.isEmpty()) {
            text_.resize(0);
            SaleJsonWriter::AppendString(text_, error);
            out_ << ",\n  \"error\": " << text_;
        }
        out_ << "\n}\n";
    }

    void FailBeforeAuditing(const QString& error) override { Finish(AuditStatus::LoadFailed, error); }

private:
    // The document's opening, written with its first part so that a run that ends otherwise leaves
    // no half document.
    void begin()
    {
        if (begun_)
            return;
        begun_ = true;
        out_ << "{\n  \"schema\": 1,\n  \"sales\": [";
    }

    QTextStream& out_;
    SaleJsonWriter writer_;
    QString text_; // each sale's object, its memory kept from sale to sale
    bool begun_ = false;
    bool first_ = true;
};

class JsonLinesOutput final : public AuditOutput {
public:
    explicit JsonLinesOutput(QTextStream& out) : out_(out) {}
    bool NeedsSaleIdentity() const override { return true; }
    void Sale(const SaleAudit& sale) override
    {
        text_.resize(0);
        writer_.Append(text_, sale);
        out_ << text_ << '\n';
        out_.flush();
    }
    void Finish(AuditStatus, const QString&) override {}
    void FailBeforeAuditing(const QString&) override {}

private:
    QTextStream& out_;
    SaleJsonWriter writer_;
    QString text_;
};

} // namespace

std::unique_ptr<AuditOutput> MakeAuditOutput(AuditFormat format, bool severalSales, QTextStream& out,
                                             const TextReportOptions& text)
{
    switch (format) {
    case AuditFormat::Json:
        return std::make_unique<JsonOutput>(out);
    case AuditFormat::Jsonl:
        return std::make_unique<JsonLinesOutput>(out);
    case AuditFormat::Text:
        break;
    }
    return std::make_unique<TextOutput>(out, severalSales, text);
}

QString FiguresLine(const Finding& finding)
{
    const auto figure = [](const std::optional<double>& value) {
        return value ? FormatFloatGeneral(*value, QStringLiteral(".")) : QStringLiteral("-");
    };
    return QStringLiteral("  esperado %1, encontrado %2, diferença %3")
        .arg(figure(finding.expected), figure(finding.found), figure(finding.difference));
}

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
        out.append(QChar(c));
        if (pairedHigh)
            out.append(QChar(*++at));
    }
    out.append(QLatin1Char('"'));
}

void SaleJsonWriter::Append(QString& out, const SaleAudit& sale)
{
    out.append(QLatin1Char('{'));
    appendKey(out, "data", true);
    const QDate& date = sale.identity.data;
    if (date.isValid() && date.year() >= 0 && date.year() <= 9999) {
        char day[16];
        const int size = std::snprintf(day, sizeof day, "\"%04d-%02d-%02d\"", date.year(), date.month(), date.day());
        appendAscii(out, day, static_cast<std::size_t>(size));
    } else if (date.isValid()) {
        AppendString(out, date.toString(Qt::ISODate)); // Qt's own text for a year beyond four digits
    } else {
        out.append(QLatin1StringView("null"));
    }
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
    headerOrder_.resize(sale.header.size());
    for (std::size_t i = 0; i < headerOrder_.size(); ++i)
        headerOrder_[i] = i;
    std::stable_sort(headerOrder_.begin(), headerOrder_.end(), [&](std::size_t a, std::size_t b) {
        return QString::compare(sale.header[a].name, sale.header[b].name, Qt::CaseSensitive) < 0;
    });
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
    out.append(QLatin1Char('}'));
}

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

AuditedSale AuditedSaleOf(const SaleAudit& sale)
{
    const AuditedSaleStatus status = sale.status == AuditStatus::CheckFailed    ? AuditedSaleStatus::CheckFailed
                                     : sale.status == AuditStatus::LoadFailed   ? AuditedSaleStatus::LoadFailed
                                     : sale.status == AuditStatus::Inconsistent ? AuditedSaleStatus::Inconsistent
                                                                                : AuditedSaleStatus::Clean;
    return AuditedSale{sale.identity, status, sale.error, sale.findings};
}

QString SaleNameLine(const SaleIdentity& identity)
{
    const auto number = [](const std::optional<qint64>& value) {
        return value ? QString::number(*value) : QStringLiteral("-");
    };
    return QStringLiteral("Venda %1, cupom %2, caixa %3, %4")
        .arg(identity.numberText.isEmpty() ? QString::number(identity.numpedecf) : identity.numberText,
             number(identity.numcupom), number(identity.numcaixafiscal),
             identity.data.isValid() ? identity.data.toString(QStringLiteral("dd/MM/yyyy")) : QStringLiteral("-"));
}

QString CompactJson(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString JsonString(const QJsonValue& value)
{
    // The one element of a compact array, brackets cut off.
    const QString array = QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
    return array.mid(1, array.size() - 2);
}

} // namespace nuvexo
