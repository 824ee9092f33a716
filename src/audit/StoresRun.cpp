// Audits a chain's stores on threads of their own and hands them to the report in order, each store whole.
#include "audit/StoresRun.h"

#include "audit/SaleChannel.h"
#include "platform/system/Error.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <variant>

namespace nuvexo {

namespace {

// A store audited ahead of its turn holds at most this many sales before it waits: enough for a
// day of a large store, so that the stores ahead run on while the report takes the one before.
constexpr std::size_t kSalesAhead = 2048;
// A report waiting for the store it is writing is woken for this many of its sales at once (or
// for the store's end), not for each.
constexpr std::size_t kSalesPerWakeUp = 16;

struct StoreEnd {
    AuditStatus status = AuditStatus::Clean;
    QString error;
};
using StoreEvent = std::variant<SaleAudit, StoreEnd>;

// One store's results on their way from its thread to the report; the report takes each as it comes.
using StoreChannel = SaleChannel<StoreEvent>;

// What the audit of one store hands on: its sales, then exactly one end.
class StoreFeed final : public AuditSink {
public:
    explicit StoreFeed(StoreChannel& channel) : channel_(channel) {}

    bool NeedsSaleIdentity() const override { return true; }
    void Begin() override {}
    void Add(const SaleAudit& sale) override
    {
        status_ = WorseStatus(status_, sale.status);
        channel_.Push(SaleAudit(sale));
    }
    // A store has no step after its sales (no --export); one that failed would fail the store.
    void StepFailed(const QString& message) override
    {
        status_ = AuditStatus::LoadFailed;
        error_ = message;
    }
    int Finish() override { return end(status_, error_); }
    int Stop(AuditStatus status, const QString& message) override { return end(status, message); }
    int FailBeforeAuditing(const QString& message) override { return end(AuditStatus::LoadFailed, message); }

    // The end of a store whose audit returned without one.
    void EndIfOpen()
    {
        if (!ended_)
            end(AuditStatus::LoadFailed, QStringLiteral("a auditoria da loja terminou sem resultado"));
    }

private:
    int end(AuditStatus status, const QString& error)
    {
        if (!ended_)
            channel_.Push(StoreEnd{status, error});
        ended_ = true;
        return 0; // the run's exit status is the report's, over every store
    }

    StoreChannel& channel_;
    AuditStatus status_ = AuditStatus::Clean;
    QString error_;
    bool ended_ = false;
};

} // namespace

int SessionCeiling()
{
    return std::min(64, 4 * std::max(1, QThread::idealThreadCount()));
}

StoreSessions PlanStoreSessions(int storeJobs, std::size_t stores)
{
    StoreSessions plan;
    plan.storeJobs = int(std::max<std::size_t>(
        1, std::min({std::size_t(std::max(1, storeJobs)), stores, std::size_t(SessionCeiling())})));
    plan.jobsPerStore = SessionCeiling() / plan.storeJobs;
    return plan;
}

QString SessionsLowered(int storeJobs, std::size_t stores, int mostJobs, const StoreSessions& plan)
{
    const QString ceiling =
        QStringLiteral("%1 sessões abertas ao mesmo tempo é o máximo nesta máquina (4 por núcleo, até 64)")
            .arg(SessionCeiling());
    if (std::min(std::size_t(std::max(0, storeJobs)), stores) > std::size_t(SessionCeiling()))
        return QStringLiteral("%1; são auditadas %2 lojas ao mesmo tempo, cada uma com uma conexão")
            .arg(ceiling)
            .arg(plan.storeJobs);
    if (mostJobs > plan.jobsPerStore)
        return QStringLiteral("%1; com %2 lojas ao mesmo tempo, cada loja abre no máximo %3 conexões")
            .arg(ceiling)
            .arg(plan.storeJobs)
            .arg(plan.jobsPerStore);
    return {};
}

void AuditStores(const std::vector<StoreHeading>& stores, int storeJobs,
                 const std::function<void(std::size_t index, AuditSink& sink)>& auditStore, StoresReport& report)
{
    std::vector<std::unique_ptr<StoreChannel>> channels;
    for (std::size_t i = 0; i < stores.size(); ++i)
        channels.push_back(std::make_unique<StoreChannel>(kSalesAhead, kSalesPerWakeUp));

    // Each thread takes the next store not yet taken: the store being reported always has one.
    std::atomic<std::size_t> next = 0;
    auto work = [&] {
        for (std::size_t index = next++; index < stores.size(); index = next++) {
            StoreFeed feed(*channels[index]);
            try {
                auditStore(index, feed);
            } catch (const std::exception& error) {
                feed.FailBeforeAuditing(OperatorMessage(error));
            }
            feed.EndIfOpen();
        }
    };
    std::vector<std::thread> threads;
    auto finish = [&] {
        for (const std::unique_ptr<StoreChannel>& channel : channels)
            if (channel)
                channel->Close();
        for (std::thread& thread : threads)
            thread.join();
    };

    try {
        // A thread that cannot be started leaves the run to those that were: every store is taken
        // all the same, only fewer at once. Without any, the run cannot be made.
        const std::size_t count = std::min(stores.size(), std::size_t(std::max(1, storeJobs)));
        threads.reserve(count); // so that no started thread is moved while the next one fails
        for (std::size_t t = 0; t < count; ++t) {
            try {
                threads.emplace_back(work);
            } catch (const std::system_error&) {
                if (threads.empty())
                    throw;
                break;
            }
        }
        for (std::size_t index = 0; index < stores.size(); ++index) {
            report.BeginStore(stores[index].name);
            std::vector<StoreEvent> batch;
            for (bool ended = false; !ended;) {
                channels[index]->Take(batch);
                for (const StoreEvent& event : batch) {
                    if (const auto* end = std::get_if<StoreEnd>(&event)) {
                        report.EndStore(stores[index].server, end->status, end->error);
                        ended = true;
                        break;
                    }
                    report.Add(std::get<SaleAudit>(event));
                }
            }
            // The store's thread has pushed its last event: what is left of the store goes now.
            channels[index].reset();
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

} // namespace nuvexo
