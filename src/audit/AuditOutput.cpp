#include "audit/AuditOutput.h"

#include "platform/numbers/NumberText.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace nuvexo {

namespace {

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
    TextOutput(QTextStream& out, bool severalSales) : out_(out), severalSales_(severalSales) {}

    // The text of one sale lists its messages alone; several sales name each sale.
    bool NeedsSaleIdentity() const override { return severalSales_; }

    void Sale(const SaleAudit& sale) override
    {
        ++sales_;
        if (severalSales_)
            out_ << SaleNameLine(sale.identity) << '\n';
        if (sale.status == AuditStatus::CheckFailed) {
            // Alone, a sale's check error goes to standard error as it always did, and the findings listed
            // before it are not printed; the counts go by what the block shows.
            ++failed_;
            if (severalSales_)
                out_ << QStringLiteral("Erro na verificação: ") << sale.error << '\n';
        } else {
            for (const Finding& finding : sale.findings)
                out_ << finding.message << '\n';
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
        out_ << ".\n";
    }

    void FailBeforeAuditing(const QString&) override {}

private:
    QTextStream& out_;
    bool severalSales_;
    int sales_ = 0;
    int inconsistent_ = 0;
    int failed_ = 0;
};

// One document, written as the sales come so that a long period needs no more memory than one sale.
class JsonOutput final : public AuditOutput {
public:
    explicit JsonOutput(QTextStream& out) : out_(out) {}

    bool NeedsSaleIdentity() const override { return true; }

    void Sale(const SaleAudit& sale) override
    {
        begin();
        out_ << (first_ ? "\n    " : ",\n    ") << CompactJson(SaleJson(sale));
        first_ = false;
    }

    void Finish(AuditStatus status, const QString& error) override
    {
        begin();
        out_ << (first_ ? "],\n" : "\n  ],\n");
        out_ << "  \"status\": \"" << StatusName(status) << '"';
        if (!error.isEmpty()) {
            out_ << ",\n  \"error\": " << JsonString(error);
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
    bool begun_ = false;
    bool first_ = true;
};

class JsonLinesOutput final : public AuditOutput {
public:
    explicit JsonLinesOutput(QTextStream& out) : out_(out) {}
    bool NeedsSaleIdentity() const override { return true; }
    void Sale(const SaleAudit& sale) override
    {
        out_ << CompactJson(SaleJson(sale)) << '\n';
        out_.flush();
    }
    void Finish(AuditStatus, const QString&) override {}
    void FailBeforeAuditing(const QString&) override {}

private:
    QTextStream& out_;
};

} // namespace

std::unique_ptr<AuditOutput> MakeAuditOutput(AuditFormat format, bool severalSales, QTextStream& out)
{
    switch (format) {
    case AuditFormat::Json:
        return std::make_unique<JsonOutput>(out);
    case AuditFormat::Jsonl:
        return std::make_unique<JsonLinesOutput>(out);
    case AuditFormat::Text:
        break;
    }
    return std::make_unique<TextOutput>(out, severalSales);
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
        {QStringLiteral("numpedecf"), sale.identity.numpedecf},
        {QStringLiteral("numcupom"), orNull(sale.identity.numcupom)},
        {QStringLiteral("numcaixafiscal"), orNull(sale.identity.numcaixafiscal)},
        {QStringLiteral("data"), sale.identity.data.isValid() ? QJsonValue(sale.identity.data.toString(Qt::ISODate))
                                                              : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("status"), StatusName(sale.status)},
        {QStringLiteral("header"), header},
        {QStringLiteral("findings"), findings},
    };
    if (sale.status == AuditStatus::CheckFailed)
        object.insert(QStringLiteral("error"), sale.error);
    return object;
}

QString SaleNameLine(const SaleIdentity& identity)
{
    const auto number = [](const std::optional<qint64>& value) {
        return value ? QString::number(*value) : QStringLiteral("-");
    };
    return QStringLiteral("Venda %1, cupom %2, caixa %3, %4")
        .arg(QString::number(identity.numpedecf), number(identity.numcupom), number(identity.numcaixafiscal),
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
