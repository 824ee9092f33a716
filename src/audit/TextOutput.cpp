#include "audit/TextOutput.h"

#include "audit/AuditOutput.h"
#include "checks/Explanation.h"

#include <QTextStream>

namespace nuvexo {

namespace {

// The counts of a closing line.
struct SaleCounts {
    qint64 sales = 0;
    qint64 inconsistent = 0;
    qint64 checkFailed = 0;
    qint64 notLoaded = 0;
};

class TextOutput final : public AuditOutput {
public:
    TextOutput(QTextStream& out, RunShape shape, const TextReportOptions& options)
        : out_(out), severalSales_(shape != RunShape::OneSale), stores_(shape == RunShape::Stores), options_(options)
    {}

    // The text of one sale lists its messages alone; several sales name each sale.
    bool NeedsSaleIdentity() const override { return severalSales_; }

    void BeginStore(const QString& name) override
    {
        out_ << QStringLiteral("Loja: ") << name << '\n';
        counts_ = {};
    }

    void Sale(const SaleAudit& sale) override
    {
        ++counts_.sales;
        if (severalSales_ && options_.onlyFindings && sale.status == AuditStatus::Clean && sale.findings.empty())
            return;
        if (severalSales_)
            out_ << SaleNameLine(sale.identity) << '\n';
        if (sale.status == AuditStatus::CheckFailed) {
            // Alone, a sale's check error goes to standard error as it always did, and the findings listed
            // before it are not printed; the counts go by what the block shows.
            ++counts_.checkFailed;
            if (severalSales_)
                out_ << QStringLiteral("Erro na verificação: ") << sale.error << '\n';
        } else if (sale.status == AuditStatus::LoadFailed) {
            ++counts_.notLoaded;
            out_ << QStringLiteral("Erro na carga: ") << sale.error << '\n';
        } else {
            for (const Finding& finding : sale.findings)
                printFinding(finding);
            if (!sale.findings.empty())
                ++counts_.inconsistent;
        }
        if (severalSales_)
            out_.flush();
    }

    void EndStore(const StoreResult& store) override
    {
        ++chain_.stores;
        chain_.sales += store.sales;
        chain_.inconsistent += store.inconsistent;
        chain_.checkFailed += store.checkFailed;
        chain_.notLoaded += counts_.notLoaded;
        if (store.sales > 0 && store.status != AuditStatus::NoSale) // the counts of the store's sales, as a period ends
            countsLine({});
        if (store.status == AuditStatus::NoSale) {
            ++chain_.withoutSale;
            out_ << QStringLiteral("Nenhuma venda: ") << store.error << '\n';
        } else if (store.status == AuditStatus::LoadFailed && !store.error.isEmpty()) {
            // A store whose sales went on after one failed to load has no failure of its own.
            ++chain_.failed;
            out_ << QStringLiteral("Falha na conexão ou na carga: ") << store.error << '\n';
        }
        out_.flush();
    }

    void Finish(AuditStatus status, const QString&) override
    {
        if (stores_)
            return chainLine();
        if (severalSales_ && status != AuditStatus::NoSale)
            countsLine(stopped_);
    }

    // A period that stops on a failed load says so in its closing line, beside the sales it audited.
    void Stop(AuditStatus status, const QString& reason) override
    {
        if (status == AuditStatus::LoadFailed)
            stopped_ = reason;
        Finish(status, reason);
    }

    void FailBeforeAuditing(const QString&) override {}

private:
    void printFinding(const Finding& finding)
    {
        out_ << finding.message << '\n';
        if (options_.figures)
            out_ << FiguresLine(finding) << '\n';
        if (options_.explain && finding.explanation)
            for (const QString& line : ExplanationLines(*finding.explanation, QStringLiteral(".")))
                out_ << QStringLiteral("  ") << line << '\n';
    }

    void countsLine(const QString& stopped)
    {
        out_ << QStringLiteral("Vendas auditadas: %1; com inconsistências: %2")
                    .arg(counts_.sales)
                    .arg(counts_.inconsistent);
        if (counts_.checkFailed)
            out_ << QStringLiteral("; com erro na verificação: %1").arg(counts_.checkFailed);
        if (counts_.notLoaded)
            out_ << QStringLiteral("; com erro na carga: %1").arg(counts_.notLoaded);
        if (!stopped.isEmpty())
            out_ << QStringLiteral("; a auditoria parou com erro na carga: ")
                 << (stopped.endsWith(u'.') ? stopped.chopped(1) : stopped);
        out_ << ".\n";
    }

    void chainLine()
    {
        if (chain_.stores > 0) {
            out_ << QStringLiteral("Lojas auditadas: %1; vendas auditadas: %2; com inconsistências: %3")
                        .arg(chain_.stores)
                        .arg(chain_.sales)
                        .arg(chain_.inconsistent);
            if (chain_.checkFailed)
                out_ << QStringLiteral("; com erro na verificação: %1").arg(chain_.checkFailed);
            if (chain_.notLoaded)
                out_ << QStringLiteral("; com erro na carga: %1").arg(chain_.notLoaded);
            if (chain_.withoutSale)
                out_ << QStringLiteral("; lojas sem venda: %1").arg(chain_.withoutSale);
            if (chain_.failed)
                out_ << QStringLiteral("; lojas com falha: %1").arg(chain_.failed);
            out_ << ".\n";
        }
        out_.flush();
    }

    QTextStream& out_;
    bool severalSales_;
    bool stores_;
    TextReportOptions options_;
    SaleCounts counts_; // of the run, or of the store being reported
    QString stopped_;   // why the run stopped before its end
    struct {
        qint64 stores = 0, sales = 0, inconsistent = 0, checkFailed = 0, notLoaded = 0, withoutSale = 0, failed = 0;
    } chain_;
};

} // namespace

std::unique_ptr<AuditOutput> MakeTextOutput(QTextStream& out, RunShape shape, const TextReportOptions& text)
{
    return std::make_unique<TextOutput>(out, shape, text);
}

} // namespace nuvexo
