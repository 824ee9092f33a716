/*
 * Writes an audit as JSON lines, each flushed as soon as it is complete so that a reader can
 * follow a long run. In a run over stores, BeginStore must come before the store's sales, since it
 * keeps the name that Sale puts on each line. EndStore then closes the store with its own line.
 */
#include "audit/JsonLinesOutput.h"

#include "audit/AuditOutput.h"

#include <QTextStream>

namespace nuvexo {

namespace {

class JsonLinesOutput final : public AuditOutput {
public:
    JsonLinesOutput(QTextStream& out, RunShape shape) : out_(out), stores_(shape == RunShape::Stores) {}

    bool NeedsSaleIdentity() const override { return true; }

    void BeginStore(const QString& name) override { store_ = name; }

    void Sale(const SaleAudit& sale) override
    {
        text_.resize(0);
        // A null store pointer outside a chain keeps the store's name out of the line.
        writer_.Append(text_, sale, stores_ ? &store_ : nullptr);
        out_ << text_ << '\n';
        out_.flush();
    }

    void EndStore(const StoreResult& store) override
    {
        out_ << CompactJson(StoreEndLine(store)) << '\n';
        out_.flush();
    }

    // A chain that failed as a whole says so in a line of its own; a run without stores has no line
    // but its sales'.
    void Finish(AuditStatus status, const QString& error) override
    {
        if (!stores_ || error.isEmpty())
            return;
        out_ << CompactJson({{QStringLiteral("schema"), 2},
                             {QStringLiteral("status"), StatusName(status)},
                             {QStringLiteral("error"), error}})
             << '\n';
        out_.flush();
    }

    // Through Finish, so a run without stores writes nothing here even with an error.
    void FailBeforeAuditing(const QString& error) override { Finish(AuditStatus::LoadFailed, error); }

private:
    QTextStream& out_;
    bool stores_;
    SaleJsonWriter writer_;
    QString text_;
    QString store_;
};

} // namespace

std::unique_ptr<AuditOutput> MakeJsonLinesOutput(QTextStream& out, RunShape shape, const TextReportOptions&)
{
    return std::make_unique<JsonLinesOutput>(out, shape);
}

} // namespace nuvexo
