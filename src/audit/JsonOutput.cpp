#include "audit/JsonOutput.h"

#include "audit/AuditOutput.h"
#include "platform/oracle/ReadMoment.h"

#include <QTextStream>

namespace nuvexo {

namespace {

class JsonOutput final : public AuditOutput {
public:
    JsonOutput(QTextStream& out, RunShape shape) : out_(out), stores_(shape == RunShape::Stores) {}

    bool NeedsSaleIdentity() const override { return true; }

    void BeginStore(const QString& name) override
    {
        begin();
        out_ << (firstEntry_ ? "\n" : ",\n") << "    {\n      \"store\": " << jsonString(name)
             << ",\n      \"sales\": [";
        firstEntry_ = false;
        firstSale_ = true;
    }

    void Sale(const SaleAudit& sale) override
    {
        begin();
        text_.resize(0);
        writer_.Append(text_, sale);
        if (stores_) {
            out_ << (firstSale_ ? "\n        " : ",\n        ") << text_;
            firstSale_ = false;
        } else {
            out_ << (firstEntry_ ? "\n    " : ",\n    ") << text_;
            firstEntry_ = false;
        }
    }

    void EndStore(const StoreResult& store) override
    {
        out_ << (firstSale_ ? "],\n" : "\n      ],\n") << "      \"server\": " << jsonString(store.server)
             << ",\n      \"status\": \"" << StatusName(store.status)
             << "\",\n      \"error\": " << (store.error.isEmpty() ? QStringLiteral("null") : jsonString(store.error))
             << "\n    }";
        out_.flush();
    }

    void Finish(AuditStatus status, const QString& error) override
    {
        begin();
        out_ << (firstEntry_ ? "],\n" : "\n  ],\n");
        out_ << "  \"status\": \"" << StatusName(status) << '"';
        if (!error.isEmpty())
            out_ << ",\n  \"error\": " << jsonString(error);
        if (!stores_)
            out_ << ReadMomentJsonMember(); // an Oracle period's only
        out_ << "\n}\n";
        out_.flush();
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
        out_ << (stores_ ? "{\n  \"schema\": 2,\n  \"stores\": [" : "{\n  \"schema\": 1,\n  \"sales\": [");
    }

    const QString& jsonString(const QString& text)
    {
        value_.resize(0);
        SaleJsonWriter::AppendString(value_, text);
        return value_;
    }

    QTextStream& out_;
    bool stores_;
    SaleJsonWriter writer_;
    QString text_;  // each sale's object, its memory kept from sale to sale
    QString value_; // a text member's value
    bool begun_ = false;
    bool firstEntry_ = true; // the document's first sale, or of a chain its first store
    bool firstSale_ = true;  // the store's first sale
};

} // namespace

std::unique_ptr<AuditOutput> MakeJsonOutput(QTextStream& out, RunShape shape, const TextReportOptions&)
{
    return std::make_unique<JsonOutput>(out, shape);
}

} // namespace nuvexo
