#include "app/BackgroundAudit.h"
#include "app/tests/AuditTabSupport.h"
#include "platform/system/Error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

AuditChoice period(const QDate& from, const QDate& to)
{
    AuditChoice choice;
    choice.kind = AuditChoice::Kind::Period;
    choice.from = from;
    choice.to = to;
    return choice;
}

// A connection whose every statement fails the way a lost one does, just after the window has
// cancelled the run that sent it.
class LostAfterCancel final : public DbConnection {
public:
    explicit LostAfterCancel(std::atomic<BackgroundAudit*>& run) : run_(run) {}
    SqlDialect Dialect() const override { return SqlDialect::Oracle; }
    ResultSet Execute(const QString&) override { fail(); }
    std::unique_ptr<RowCursor> OpenCursor(const QString&, const BindVariables&) override { fail(); }

private:
    [[noreturn]] void fail()
    {
        while (!run_)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        run_.load()->Cancel();
        throw Error(QStringLiteral("ORA-03113: end-of-file on communication channel"));
    }
    std::atomic<BackgroundAudit*>& run_;
};

} // namespace

// Sales audited but not yet taken when Cancelar is pressed are dropped with the rest of the run.
TEST(BackgroundAudit, CancelDropsTheSalesNotYetTaken)
{
    AuditStore store(30, 300);
    const QDate today = QDate::currentDate();
    DbSession session;
    session.Server = store.Server();
    session.SetConnected(true);
    bool cancelledMidway = false;
    for (int attempt = 0; attempt < 3 && !cancelledMidway; ++attempt) {
        BackgroundAudit run(session, period(today.addDays(-30), today), 2);
        while (run.Done() == 0 && run.End() == BackgroundAudit::Ending::Running)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        run.Cancel();
        run.Wait();
        if (run.End() != BackgroundAudit::Ending::Cancelled)
            continue; // the run ended before the cancel reached it
        cancelledMidway = true;
        EXPECT_GT(run.Done(), 0U);
        EXPECT_FALSE(run.HasSales()) << "the sales audited before Cancelar are not added after it";
        EXPECT_TRUE(run.TakeSales(100000).empty());
    }
    EXPECT_TRUE(cancelledMidway);
}

// A failure that follows Cancelar (the session lost as the run stops) ends the run as cancelled.
TEST(BackgroundAudit, AnErrorAfterCancelEndsAsCancelled)
{
    std::atomic<BackgroundAudit*> pointer{nullptr};
    DbSession session;
    session.SetConnectionFactory([&pointer](const QString&, const QString&, const GuardedSecret&) {
        return std::make_unique<LostAfterCancel>(pointer);
    });
    session.SetConnected(true);
    const QDate today = QDate::currentDate();
    BackgroundAudit run(session, period(today.addDays(-3), today), 1);
    pointer = &run;
    run.Wait();
    EXPECT_EQ(run.End(), BackgroundAudit::Ending::Cancelled) << run.Message().toStdString();

    // Without Cancelar the same failure is the run's failure, with the database's message.
    DbSession plain;
    plain.SetConnectionFactory(
        [](const QString&, const QString&, const GuardedSecret&) -> std::unique_ptr<DbConnection> {
            struct Lost final : DbConnection {
                SqlDialect Dialect() const override { return SqlDialect::Oracle; }
                ResultSet Execute(const QString&) override { throw Error(QStringLiteral("ORA-03113")); }
                std::unique_ptr<RowCursor> OpenCursor(const QString&, const BindVariables&) override
                {
                    throw Error(QStringLiteral("ORA-03113"));
                }
            };
            return std::make_unique<Lost>();
        });
    plain.SetConnected(true);
    BackgroundAudit failing(plain, period(today.addDays(-3), today), 1);
    failing.Wait();
    EXPECT_EQ(failing.End(), BackgroundAudit::Ending::Failed);
    EXPECT_NE(failing.Message().indexOf(QStringLiteral("ORA-03113")), -1) << failing.Message().toStdString();
}
