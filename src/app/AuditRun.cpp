/*
 * Audits the sales of a period on several threads and hands the results to one caller. AuditPeriod
 * starts a thread per data module; each runs auditPart, which loads a sale, checks it through
 * AuditLoadedSale and pushes the outcome into that job's own JobQueue. The calling thread takes up
 * to 64 results from each queue in turn and passes the audits to `done`, so the callback never
 * runs on a job's thread. A job's failure travels through its queue as a result and is thrown
 * again on the calling thread.
 */
#include "app/AuditRun.h"

#include "checks/uConsistencias.h"
#include "platform/Error.h"
#include "snapshot/SaleSnapshot.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <variant>

namespace nuvexo {

namespace {

// Sales a job hands out at a time in its turn, and how many of its blocks it may hold ahead.
constexpr int saleBlock = 64;
constexpr std::size_t blocksAhead = 2;

std::vector<HeaderValue> headerValues(RecordSet& header)
{
    std::vector<HeaderValue> values;
    // The checks have already used this record set, so the read starts again from its first row.
    header.First();
    for (const Field& field : header.Fields()) {
        if (field.FieldName() == QLatin1String("ID") || field.FieldName() == QLatin1String("DADOSID"))
            continue;
        HeaderValue value{field.FieldName(), std::nullopt, field.Kind() == FieldKind::Integer};
        // A null field keeps nullopt, which tells it apart from a stored 0.
        if (!field.IsNull())
            value.value = field.AsFloat();
        values.push_back(std::move(value));
    }
    return values;
}

struct LoadFailure {
    QString message;
};
// Marks that a job's part ran out; this or a LoadFailure is the last thing a job pushes while its
// queue is open.
struct PartDone {};
using JobResult = std::variant<SaleAudit, LoadFailure, PartDone>;

// What one job has audited and the report has not yet taken. The job waits while it holds enough.
class JobQueue {
public:
    // False once the run is over and nothing more is wanted.
    bool Push(JobResult&& result)
    {
        std::unique_lock lock(mutex_);
        // Full means 2 * 64 = 128 results. Closing also ends the wait, otherwise a job with a full
        // queue could not be joined.
        spaceFree_.wait(lock, [this] { return closed_ || results_.size() < blocksAhead * saleBlock; });
        if (closed_)
            return false;
        results_.push_back(std::move(result));
        resultReady_.notify_one();
        return true;
    }

    JobResult Pop()
    {
        std::unique_lock lock(mutex_);
        // Closing does not end this wait, so Pop relies on the job still having a result to push,
        // at the latest its PartDone or LoadFailure.
        resultReady_.wait(lock, [this] { return !results_.empty(); });
        JobResult result = std::move(results_.front());
        results_.pop_front();
        spaceFree_.notify_one();
        return result;
    }

    void Close()
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        spaceFree_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable spaceFree_;
    std::condition_variable resultReady_;
    std::deque<JobResult> results_;
    bool closed_ = false;
};

// One job: its part of the period, sale by sale, through its own data module and session.
void auditPart(TdmDados& dados, const PeriodPart& part, JobQueue& queue)
{
    try {
        SaleStream stream(dados.dbLogin, part);
        SaleRows rows;
        while (stream.Next(rows)) {
            const SaleIdentity identity = rows.identity;
            ProvideSaleRows(dados, rows);
            // Tells the two unsuccessful loads apart: with a message the whole part ends, without
            // one only this sale is skipped.
            std::optional<QString> loadError;
            const bool loaded = LoadSaleSnapshot(dados, [&](const QString& message) { loadError = message; });
            if (!loaded) {
                CloseSaleRecordSets(dados);
                if (loadError) {
                    queue.Push(LoadFailure{*loadError});
                    return;
                }
                continue; // no header row: nothing to audit
            }
            SaleAudit audit = AuditLoadedSale(dados, identity);
            // Closed only now, because AuditLoadedSale still reads the header fields after the
            // checks.
            CloseSaleRecordSets(dados);
            if (!queue.Push(std::move(audit)))
                return;
        }
        queue.Push(PartDone{});
    } catch (const std::exception& error) {
        CloseSaleRecordSets(dados);
        queue.Push(LoadFailure{QString::fromUtf8(error.what())});
    }
}

} // namespace

SaleAudit AuditLoadedSale(TdmDados& dados, const SaleIdentity& identity)
{
    SaleAudit audit;
    audit.identity = identity;
    // Declared outside the try, so findings gathered before a check threw are still reported
    // beside CheckFailed.
    InconsistencyList list;
    try {
        ValidaInconsistencias(dados, list);
        audit.status = list.IsEmpty() ? AuditStatus::Clean : AuditStatus::Inconsistent;
    } catch (const std::exception& error) {
        audit.status = AuditStatus::CheckFailed;
        audit.error = QString::fromUtf8(error.what());
    }
    audit.findings = list.Findings();
    audit.header = headerValues(dados.cdsQXPEDCECF);
    return audit;
}

void CloseSaleRecordSets(TdmDados& dados)
{
    for (RecordSet* set :
         {&dados.cdsQXPEDCECF, &dados.cdsQXPEDIECF, &dados.cdsQXPEDIECFCESTA, &dados.cdsCMV, &dados.cdsQXPRESTECF})
        set->Close();
}

std::size_t AuditPeriod(const std::vector<TdmDados*>& jobs, const QDate& from, const QDate& to,
                        const std::function<void(SaleAudit&&)>& done)
{
    const int parts = static_cast<int>(jobs.size());
    std::vector<std::unique_ptr<JobQueue>> queues;
    std::vector<std::thread> threads;
    // The queues all exist before the first thread starts, and the pointers keep their addresses
    // fixed for the references the threads hold.
    for (int part = 0; part < parts; ++part)
        queues.push_back(std::make_unique<JobQueue>());
    for (int part = 0; part < parts; ++part)
        threads.emplace_back(auditPart, std::ref(*jobs[static_cast<std::size_t>(part)]),
                             PeriodPart{from, to, part, parts, saleBlock}, std::ref(*queues[part]));
    // Closing comes before joining: a job waiting for space wakes, sees its Push refused and
    // returns.
    auto finish = [&] {
        for (const std::unique_ptr<JobQueue>& queue : queues)
            queue->Close();
        for (std::thread& thread : threads)
            thread.join();
    };

    // Block b of the period is job b mod parts's; a job that ends mid-block held the last block.
    std::size_t sales = 0;
    try {
        for (std::size_t block = 0;; ++block) {
            JobQueue& queue = *queues[block % queues.size()];
            for (int i = 0; i < saleBlock; ++i) {
                JobResult result = queue.Pop();
                // With two jobs and 70 sales, job 0 gives 64, job 1 gives 6 and then PartDone, and
                // 70 is returned.
                if (std::holds_alternative<PartDone>(result)) {
                    finish();
                    return sales;
                }
                if (const auto* failure = std::get_if<LoadFailure>(&result))
                    throw Error(failure->message);
                ++sales;
                done(std::get<SaleAudit>(std::move(result)));
            }
        }
    } catch (...) {
        // Reached by a job's failure and by an exception from `done` alike; the threads must be
        // joined before the queues they use are destroyed.
        finish();
        throw;
    }
}

} // namespace nuvexo
