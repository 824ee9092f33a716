// Runs the window's audit of a sale, a day or a period on a thread of its own and reports its progress to the window.
#include "app/BackgroundAudit.h"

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
            [&session](const QString&, const QString&, const QString&) -> std::unique_ptr<DbConnection> {
                return std::make_unique<BorrowedConnection>(session);
            });
        first.dbLogin.SetConnected(true);

        if (choice.kind != AuditChoice::Kind::Period) {
            const bool bySale = choice.kind == AuditChoice::Kind::Sale;
            const std::optional<qint64> sale = bySale ? std::optional<qint64>(choice.sale) : std::nullopt;
            const std::optional<QDate> day = bySale ? std::nullopt : std::optional<QDate>(choice.from);
            const ChosenSaleLoad chosen = LoadChosenSale(first, sale, day);
            if (chosen.load.outcome == SnapshotLoad::Outcome::Failed)
                return finish(Ending::Failed, chosen.load.message);
            if (!chosen.load.Loaded())
                return finish(Ending::NoSale, NoSaleMessage(sale, day, day));
            std::optional<SaleIdentity> identity = chosen.identity;
            if (!identity)
                identity = LatestSaleIdentity(first.dbLogin, day);
            total_ = 1;
            deliver(AuditLoadedSale(first, identity.value_or(SaleIdentity{})));
            return finish(Ending::Completed);
        }

        // Further sessions of their own on a SQLite copy, opened read-only as nuvexo-audit's jobs are;
        // one of them counts the period's sales beside the audit, so that the first sales come as soon
        // as the command's would. On Oracle's one session the count comes first.
        const bool sqlite = session.Dialect() == SqlDialect::Sqlite;
        DbSession counting;
        std::future<void> counted;
        if (sqlite) {
            counting.Server = session.Server;
            counting.SetConnected(true);
            counted = std::async(std::launch::async, [this, &counting, &choice] {
                try {
                    total_ = CountPeriodSales(counting, choice.from, choice.to);
                } catch (const std::exception&) {
                    // The bar stays busy: the audit itself says what went wrong with the store.
                }
            });
        } else {
            total_ = CountPeriodSales(first.dbLogin, choice.from, choice.to);
        }
        if (cancel_)
            throw Cancelled{};
        std::vector<std::unique_ptr<TdmDados>> more;
        std::vector<TdmDados*> modules{&first};
        if (sqlite) {
            for (int job = 1; job < jobs; ++job) {
                more.push_back(std::make_unique<TdmDados>());
                more.back()->dbLogin.Server = session.Server;
                more.back()->dbLogin.SetConnected(true);
                modules.push_back(more.back().get());
            }
        }
        const std::size_t sales =
            AuditPeriod(modules, choice.from, choice.to, [this](SaleAudit&& sale) { deliver(std::move(sale)); });
        if (sales == 0)
            return finish(Ending::NoSale, NoSaleMessage(std::nullopt, choice.from, choice.to));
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
