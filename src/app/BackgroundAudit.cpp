// Runs the window's audit of a sale, a day or a period on a thread of its own and reports its progress to the window.
#include "app/BackgroundAudit.h"

#include "audit/SelectionRun.h"
#include "platform/system/Error.h"
#include "snapshot/uDmDados.h"

#include <future>
#include <memory>

namespace nuvexo {

namespace {

// The window's own connection lent to a data module of the run: its statements go through the
// session that Conectar opened, which stays open when the module is destroyed.
class BorrowedConnection final : public DbConnection {
public:
    explicit BorrowedConnection(DbSession& owner) : owner_(owner) {}

    SqlDialect Dialect() const override { return owner_.Dialect(); }
    DbCapabilities Capabilities() const override { return owner_.Capabilities(); }
    bool IsOpen() const override { return owner_.Connected(); }
    ResultSet Execute(const QString& sql) override { return owner_.Execute(sql); }
    std::unique_ptr<RowCursor> OpenCursor(const QString& sql, const BindVariables& binds) override
    {
        return owner_.OpenCursor(sql, binds);
    }

private:
    DbSession& owner_;
};

// Thrown through the audit's own loops when the window cancels; never an Error, so that no step of
// the audit takes it for a failed load.
struct Cancelled {};

} // namespace

BackgroundAudit::BackgroundAudit(DbSession& session, const AuditChoice& choice, int jobs)
{
    thread_ = std::thread([this, &session, choice, jobs] { run(session, choice, jobs); });
}

BackgroundAudit::~BackgroundAudit()
{
    Cancel();
    Wait();
}

void BackgroundAudit::Cancel()
{
    cancel_ = true;
}

void BackgroundAudit::Wait()
{
    if (thread_.joinable())
        thread_.join();
}

std::vector<SaleAudit> BackgroundAudit::TakeSales(std::size_t most)
{
    std::lock_guard lock(mutex_);
    const std::size_t taken = std::min(most, pending_.size());
    std::vector<SaleAudit> sales(std::make_move_iterator(pending_.begin()),
                                 std::make_move_iterator(pending_.begin() + std::ptrdiff_t(taken)));
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(taken));
    return sales;
}

bool BackgroundAudit::HasSales() const
{
    std::lock_guard lock(mutex_);
    return !pending_.empty();
}

BackgroundAudit::Ending BackgroundAudit::End() const
{
    std::lock_guard lock(mutex_);
    return ending_;
}

QString BackgroundAudit::Message() const
{
    std::lock_guard lock(mutex_);
    return message_;
}

QString BackgroundAudit::ReadMoment() const
{
    std::lock_guard lock(mutex_);
    return readMoment_;
}

void BackgroundAudit::deliver(SaleAudit&& sale)
{
    if (cancel_)
        throw Cancelled{};
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(sale));
    ++done_;
}

void BackgroundAudit::finish(Ending ending, const QString& message)
{
    std::lock_guard lock(mutex_);
    if (ending == Ending::Cancelled)
        pending_.clear();
    ending_ = ending;
    message_ = message;
}

void BackgroundAudit::run(DbSession& session, const AuditChoice& choice, int jobs)
{
    try {
        TdmDados first;
        first.dbLogin.SetConnectionFactory(
            [&session](const QString&, const QString&, const GuardedSecret&) -> std::unique_ptr<DbConnection> {
                return std::make_unique<BorrowedConnection>(session);
            });
        first.dbLogin.SetConnected(true);

        AuditSelection selection;
        switch (choice.kind) {
        case AuditChoice::Kind::Sale:
            selection.sale = choice.sale;
            break;
        case AuditChoice::Kind::LatestOfDay:
            selection.day = choice.from;
            break;
        case AuditChoice::Kind::Period:
            selection.period = std::pair{choice.from, choice.to};
            break;
        }
        std::vector<TdmDados*> modules{&first};
        DbSession counting;
        std::future<void> counted;
        std::vector<std::unique_ptr<TdmDados>> more;
        if (selection.period && session.Capabilities().moreReadOnlySessions) {
            // Further sessions of their own on a SQLite copy, opened read-only as nuvexo-audit's jobs
            // are; one of them counts the period's sales beside the audit, so that the first sales
            // come as soon as the command's would.
            counting.Server = session.Server;
            counting.SetConnected(true);
            counted = std::async(std::launch::async, [this, &counting, &choice] {
                try {
                    total_ = CountPeriodSales(counting, choice.from, choice.to);
                } catch (const std::exception&) {
                    // The bar stays busy: the audit itself says what went wrong with the store.
                }
            });
            for (int job = 1; job < jobs; ++job) {
                more.push_back(std::make_unique<TdmDados>());
                more.back()->dbLogin.Server = session.Server;
                more.back()->dbLogin.SetConnected(true);
                modules.push_back(more.back().get());
            }
        } else if (selection.period) {
            // On Oracle's one session the count comes first.
            total_ = CountPeriodSales(first.dbLogin, choice.from, choice.to);
        }
        if (cancel_)
            throw Cancelled{};
        SelectionSteps steps;
        steps.done = [this, &selection](SaleAudit&& sale) {
            if (!selection.period)
                total_ = 1;
            deliver(std::move(sale));
        };
        const SelectionOutcome outcome = RunSelection(selection, modules, steps);
        {
            std::lock_guard lock(mutex_);
            readMoment_ = outcome.readMoment;
        }
        switch (outcome.ending) {
        case SelectionOutcome::Ending::LoadFailed:
            return finish(Ending::Failed, outcome.message);
        case SelectionOutcome::Ending::NoSale:
            return finish(Ending::NoSale, outcome.message);
        case SelectionOutcome::Ending::Audited:
        case SelectionOutcome::Ending::Stopped:
            break;
        }
        finish(Ending::Completed);
    } catch (const Cancelled&) {
        finish(Ending::Cancelled);
    } catch (const std::exception& error) {
        finish(cancel_ ? Ending::Cancelled : Ending::Failed, OperatorMessage(error));
    } catch (...) {
        finish(Ending::Failed, QStringLiteral("Erro interno inesperado na auditoria."));
    }
}

} // namespace nuvexo
