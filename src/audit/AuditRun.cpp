// Audits one sale or every sale of a period, on one session or several jobs, handing on each sale in order.
#include "audit/AuditRun.h"

#include "audit/PeriodMoment.h"
#include "audit/SaleChannel.h"
#include "checks/uConsistencias.h"
#include "platform/system/Error.h"
#include "snapshot/PeriodStatements.h"
#include "snapshot/SaleSnapshot.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <variant>

namespace nuvexo {

namespace {

// Jobs take the period's sale numbers in turns of blocks of this many numbers; a job holds at most
// this many audited sales that the report has not yet taken. The report takes the jobs' blocks in
// turn, so a job slowed down for a while (by the report's own thread on the same cores, or by a
// sale far larger than the rest) holds back every other job once they are that far ahead: sixteen
// blocks ride out what four did not.
constexpr int kNumberBlock = 64;
constexpr std::size_t kSalesAhead = 16 * kNumberBlock;
constexpr std::size_t kSalesPerWakeUp = 16;

std::vector<HeaderValue> headerValues(RecordSet& header)
{
    std::vector<HeaderValue> values;
    header.First();
    for (const Field& field : header.Fields()) {
        if (field.FieldName() == QLatin1String("ID") || field.FieldName() == QLatin1String("DADOSID"))
            continue;
        HeaderValue value{field.FieldName(), std::nullopt, field.Kind() == FieldKind::Integer};
        if (!field.IsNull())
            value.value = field.AsFloat();
        values.push_back(std::move(value));
    }
    return values;
}

// A failure that stops the period, placed in NUMPEDECF order just after the job's last sale (before
// its first when it has none): the sales after it are not known to this job.
struct LoadFailure {
    QString message;
    std::optional<SalePlace> after;
};
struct PartDone {};
using JobResult = std::variant<SaleAudit, LoadFailure, PartDone>;

// What one job has audited and the report has not yet taken, woken for a handful of sales at a
// time or for the job's last word.
using JobQueue = SaleChannel<JobResult>;

SaleAudit loadFailed(const SaleIdentity& identity, const QString& message)
{
    SaleAudit audit;
    audit.identity = identity;
    audit.status = AuditStatus::LoadFailed;
    audit.error = message;
    return audit;
}

// One job: its part of the period, sale by sale, through its own data module and session, each
// result handed to deliver (false: nothing more is wanted). A sale that fails to load is reported
// as such and the next one follows. After a lost connection (or a call that timed out) the new
// session joins the period's moment and reads the part from the sale after the last one handed on.
// An error that says the moment is out of reach stops the period.
void auditPart(TdmDados& dados, const PeriodPart& part, const std::function<bool(JobResult&&)>& deliver,
               const Reconnect& reconnect, const PeriodMoment& moment)
{
    std::optional<SalePlace> last; // of the last sale handed on
    std::optional<qint64> after;   // where the part is read from, after a reconnect
    int reconnects = reconnect ? 1 : 0;
    auto stopped = [&](const QString& message) {
        CloseSaleRecordSets(dados);
        deliver(LoadFailure{message, last});
    };
    auto handOn = [&](SaleAudit&& audit) {
        last = audit.identity.place;
        return deliver(std::move(audit));
    };
    auto handedOn = [&](const SaleIdentity& identity) { return last && !(*last < identity.place); };
    for (;;) {
        try {
            SaleStream stream(dados.dbLogin, part, after);
            SaleRows rows;
            for (;;) {
                try {
                    if (!stream.Next(rows))
                        break;
                } catch (const SaleRowsError& error) {
                    if (!dados.dbLogin.Connected())
                        throw; // read again once connected
                    if (const std::optional<QString> lost = MomentLostMessage(error.message()))
                        throw Error(*lost);
                    CloseSaleRecordSets(dados);
                    if (!handedOn(rows.identity) && !handOn(loadFailed(rows.identity, error.message())))
                        return;
                    continue;
                }
                const SaleIdentity identity = rows.identity;
                if (handedOn(identity))
                    continue; // handed on before the connection was lost
                ProvideSaleRows(dados, rows);
                const SnapshotLoad load = LoadSaleSnapshot(dados);
                if (!load.Loaded()) {
                    CloseSaleRecordSets(dados);
                    if (load.outcome == SnapshotLoad::Outcome::Failed) {
                        if (!dados.dbLogin.Connected())
                            throw Error(load.message);
                        if (const std::optional<QString> lost = MomentLostMessage(load.message))
                            throw Error(*lost);
                        if (!handOn(loadFailed(identity, load.message)))
                            return;
                    }
                    continue; // no header row: nothing to audit
                }
                SaleAudit audit = AuditLoadedSale(dados, identity);
                CloseSaleRecordSets(dados);
                if (!handOn(std::move(audit)))
                    return;
            }
            deliver(PartDone{});
            return;
        } catch (const std::exception& error) {
            const QString message = OperatorMessage(error);
            if (dados.dbLogin.Connected() || reconnects == 0)
                return stopped(message);
            --reconnects;
            CloseSaleRecordSets(dados);
            try {
                reconnect(dados.dbLogin);
            } catch (const std::exception& again) {
                return stopped(message + QStringLiteral(" A nova conexão também falhou: ") + OperatorMessage(again));
            }
            try {
                moment.Join(dados.dbLogin);
            } catch (const std::exception& again) {
                return stopped(OperatorMessage(again));
            }
            // Resumed after the last sale handed on: none of the rows before it is fetched again.
            if (last && last->kind == SalePlace::Number)
                after = static_cast<qint64>(std::floor(last->number));
        }
    }
}

// Where a result stands in the report's order: a sale at its place, a stopping failure just after
// the place it follows.
std::pair<SalePlace, int> placeOf(const JobResult& result)
{
    if (const auto* failure = std::get_if<LoadFailure>(&result)) {
        if (failure->after)
            return {*failure->after, 1};
        SalePlace first;
        first.kind = SalePlace::Null;
        return {first, -1};
    }
    return {std::get<SaleAudit>(result).identity.place, 0};
}

} // namespace

AuditStatus WorseStatus(AuditStatus a, AuditStatus b)
{
    auto rank = [](AuditStatus status) {
        switch (status) {
        case AuditStatus::NoSale:
            return 0;
        case AuditStatus::Clean:
            return 1;
        case AuditStatus::Inconsistent:
            return 2;
        case AuditStatus::CheckFailed:
            return 3;
        case AuditStatus::LoadFailed:
            return 4;
        }
        return 4;
    };
    return rank(b) > rank(a) ? b : a;
}

SaleAudit AuditLoadedSale(TdmDados& dados, const SaleIdentity& identity)
{
    SaleAudit audit;
    audit.identity = identity;
    InconsistencyList list;
    // An identity the run could not name (no number, no coupon) gives the cost rules no sale to read again.
    const bool named = identity.numberText.isEmpty() && (identity.numpedecf != 0 || identity.numcupom);
    try {
        ValidaInconsistencias(dados, list, named ? std::optional<qint64>(identity.numpedecf) : std::nullopt);
        audit.status = list.IsEmpty() ? AuditStatus::Clean : AuditStatus::Inconsistent;
    } catch (const std::exception& error) {
        audit.status = AuditStatus::CheckFailed;
        audit.error = OperatorMessage(error);
    }
    audit.findings = list.Findings();
    audit.header = headerValues(dados.cdsQXPEDCECF);
    return audit;
}

ChosenSaleLoad LoadChosenSale(TdmDados& dados, const std::optional<qint64>& sale, const std::optional<QDate>& day)
{
    ChosenSaleLoad chosen;
    try {
        if (sale) {
            SaleStream stream(dados.dbLogin, *sale);
            SaleRows rows;
            if (!stream.Next(rows)) {
                chosen.load.outcome = SnapshotLoad::Outcome::NoSale;
                return chosen;
            }
            chosen.identity = rows.identity;
            ProvideSaleRows(dados, rows);
        } else if (day) {
            ReadLatestSaleOfDay(dados, *day);
        }
    } catch (const std::exception& error) {
        chosen.load = {SnapshotLoad::Outcome::Failed, OperatorMessage(error)};
        return chosen;
    }
    chosen.load = LoadSaleSnapshot(dados, day);
    return chosen;
}

QString NoSaleMessage(const std::optional<qint64>& sale, const std::optional<QDate>& from,
                      const std::optional<QDate>& to)
{
    const auto dayText = [](const QDate& day) { return day.toString(QStringLiteral("dd/MM/yyyy")); };
    if (sale)
        return QStringLiteral("Não há venda com NUMPEDECF %1.").arg(*sale);
    if (from && to && *from != *to)
        return QStringLiteral("Não há venda de %1 a %2.").arg(dayText(*from), dayText(*to));
    if (from)
        return QStringLiteral("Não há venda em %1.").arg(dayText(*from));
    return QStringLiteral("Não existem dados a serem validados!");
}

QString ChoiceTitle(const std::optional<qint64>& sale, const std::optional<QDate>& day,
                    const std::optional<std::pair<QDate, QDate>>& period)
{
    const auto dayText = [](const QDate& date) { return date.toString(QStringLiteral("dd/MM/yyyy")); };
    if (sale)
        return QStringLiteral("Venda %1").arg(*sale);
    if (period && period->first == period->second)
        return QStringLiteral("Vendas de %1").arg(dayText(period->first));
    if (period)
        return QStringLiteral("Vendas de %1 a %2").arg(dayText(period->first), dayText(period->second));
    if (day)
        return QStringLiteral("Última venda de %1").arg(dayText(*day));
    return QStringLiteral("Última venda de hoje");
}

std::size_t CountPeriodSales(DbSession& session, const QDate& from, const QDate& to)
{
    // The period's identity statement read as one part names each sale once.
    const QString statement = QStringLiteral("SELECT COUNT(*) FROM (%1) C")
                                  .arg(sql::SaleIdentityStatement(session.Dialect(), sql::SaleScope::Period));
    const ResultSet result = session.FetchAll(statement, {{QStringLiteral("DE"), from.toString(Qt::ISODate)},
                                                          {QStringLiteral("ATE"), to.toString(Qt::ISODate)},
                                                          {QStringLiteral("BLOCO"), std::int64_t{kNumberBlock}},
                                                          {QStringLiteral("PARTES"), std::int64_t{1}},
                                                          {QStringLiteral("PARTE"), std::int64_t{0}}});
    if (result.rows.empty() || result.rows.front().empty())
        return 0;
    const DbValue& count = result.rows.front().front();
    if (const auto* integer = std::get_if<std::int64_t>(&count))
        return static_cast<std::size_t>(std::max<std::int64_t>(0, *integer));
    if (const auto* number = std::get_if<double>(&count))
        return static_cast<std::size_t>(std::max(0.0, *number));
    return 0;
}

void CloseSaleRecordSets(TdmDados& dados)
{
    for (RecordSet* set :
         {&dados.cdsQXPEDCECF, &dados.cdsQXPEDIECF, &dados.cdsQXPEDIECFCESTA, &dados.cdsCMV, &dados.cdsQXPRESTECF})
        set->Close();
}

std::size_t AuditPeriod(const std::vector<TdmDados*>& jobs, const QDate& from, const QDate& to,
                        const std::function<void(SaleAudit&&)>& done, const Reconnect& reconnect)
{
    const PeriodMoment moment(jobs);
    // The header rows the period cannot place are named among its sales, each where its number puts it.
    const std::vector<UnplacedSale> unplaced = [&] {
        try {
            return UnplacedSales(jobs.front()->dbLogin, from, to);
        } catch (const Error& error) {
            if (const std::optional<QString> lost = MomentLostMessage(error.message()))
                throw Error(*lost);
            throw;
        }
    }();
    std::size_t nextUnplaced = 0;
    std::size_t sales = 0;
    auto reportUnplacedBefore = [&](const SalePlace* place) {
        for (; nextUnplaced < unplaced.size() && (!place || unplaced[nextUnplaced].identity.place < *place);
             ++nextUnplaced) {
            ++sales;
            done(loadFailed(unplaced[nextUnplaced].identity, unplaced[nextUnplaced].reason));
        }
    };
    auto report = [&](SaleAudit&& audit) {
        reportUnplacedBefore(&audit.identity.place);
        ++sales;
        done(std::move(audit));
    };

    const int parts = static_cast<int>(jobs.size());
    if (parts == 1) { // in this thread, each sale reported as soon as it is audited
        std::optional<QString> failure;
        auditPart(
            *jobs.front(), PeriodPart{from, to, 0, 1, kNumberBlock},
            [&](JobResult&& result) {
                if (auto* audit = std::get_if<SaleAudit>(&result))
                    report(std::move(*audit));
                else if (const auto* failed = std::get_if<LoadFailure>(&result))
                    failure = failed->message;
                return true;
            },
            reconnect, moment);
        if (failure)
            throw Error(*failure);
        reportUnplacedBefore(nullptr);
        return sales;
    }

    std::vector<std::unique_ptr<JobQueue>> queues;
    for (int part = 0; part < parts; ++part)
        queues.push_back(std::make_unique<JobQueue>(kSalesAhead, kSalesPerWakeUp));
    // Each job's results come in NUMPEDECF order, taken from its queue a batch at a time; the
    // output takes the least of the jobs' next ones.
    struct Taken {
        std::vector<JobResult> batch;
        std::size_t at = 0;
        bool running = true;
    };
    std::vector<Taken> taken(queues.size());
    auto nextOf = [&](std::size_t job) -> JobResult* {
        Taken& from = taken[job];
        if (!from.running)
            return nullptr;
        if (from.at == from.batch.size()) {
            queues[job]->Take(from.batch);
            from.at = 0;
        }
        if (std::holds_alternative<PartDone>(from.batch[from.at])) {
            from.running = false;
            return nullptr;
        }
        return &from.batch[from.at];
    };
    std::vector<std::thread> threads;
    auto finish = [&] {
        for (const std::unique_ptr<JobQueue>& queue : queues)
            queue->Close();
        for (std::thread& thread : threads)
            thread.join();
    };

    // The threads start inside the try: when one cannot be started, those already running are
    // still stopped and joined before the error goes on.
    try {
        for (int part = 0; part < parts; ++part)
            threads.emplace_back([&, part] {
                JobQueue& queue = *queues[static_cast<std::size_t>(part)];
                auditPart(
                    *jobs[static_cast<std::size_t>(part)], PeriodPart{from, to, part, parts, kNumberBlock},
                    [&queue](JobResult&& result) { return queue.Push(std::move(result)); }, reconnect, moment);
            });
        for (;;) {
            JobResult* least = nullptr;
            std::size_t leastJob = 0;
            for (std::size_t job = 0; job < queues.size(); ++job) {
                JobResult* result = nextOf(job);
                if (result && (!least || placeOf(*result) < placeOf(*least))) {
                    least = result;
                    leastJob = job;
                }
            }
            if (!least)
                break;
            ++taken[leastJob].at;
            if (const auto* failure = std::get_if<LoadFailure>(least))
                throw Error(failure->message);
            // What the report leaves of the sale goes back to its job with the job's next batch.
            report(std::get<SaleAudit>(std::move(*least)));
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    reportUnplacedBefore(nullptr);
    return sales;
}

} // namespace nuvexo
