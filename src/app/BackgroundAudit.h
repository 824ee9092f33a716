#pragma once

#include "audit/AuditRun.h"

#include <QDate>
#include <QString>

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace nuvexo {

// What the window audits: one sale by its number, the latest sale of a day, or every sale of a day
// or a period, chosen as nuvexo-audit's --sale, --date and --all choose them.
struct AuditChoice {
    enum class Kind { Sale, LatestOfDay, Period };
    Kind kind = Kind::Sale;
    qint64 sale = 0;
    QDate from; // the day, for LatestOfDay
    QDate to;
};

// An audit run off the window's thread, over the window's own session, with as many more read-only
// sessions as `jobs` asks on a SQLite copy (one session on Oracle, as nuvexo-audit does). The
// window takes the sales as they come, shows how far the run is and may cancel it; the session
// must not be used by anyone else until Finished() is true or the run is destroyed.
class BackgroundAudit {
public:
    enum class Ending { Running, Completed, NoSale, Failed, Cancelled };

    BackgroundAudit(DbSession& session, const AuditChoice& choice, int jobs);
    ~BackgroundAudit(); // cancels the run and waits for it
    BackgroundAudit(const BackgroundAudit&) = delete;
    BackgroundAudit& operator=(const BackgroundAudit&) = delete;

    // The run stops before the next sale; sales done meanwhile are dropped.
    void Cancel();
    // Waits for the run's thread; true once it has ended.
    void Wait();

    // At most `most` of the sales audited and not yet taken, in NUMPEDECF order.
    std::vector<SaleAudit> TakeSales(std::size_t most);
    // Whether sales are waiting to be taken.
    bool HasSales() const;
    std::size_t Total() const { return total_; } // the sales of the choice, once counted (0 before)
    std::size_t Done() const { return done_; }
    Ending End() const;
    QString Message() const;    // why, for NoSale and Failed
    QString ReadMoment() const; // how a completed Oracle period read its database, else empty

private:
    void run(DbSession& session, const AuditChoice& choice, int jobs);
    void deliver(SaleAudit&& sale);
    void finish(Ending ending, const QString& message = {});

    std::atomic<bool> cancel_{false};
    std::atomic<std::size_t> total_{0};
    std::atomic<std::size_t> done_{0};
    mutable std::mutex mutex_;
    std::deque<SaleAudit> pending_;
    Ending ending_ = Ending::Running;
    QString message_;
    QString readMoment_;
    std::thread thread_;
};

} // namespace nuvexo
