// nuvexo-audit --check-connection: today's latest sale read both ways on one connection, and what each took.
#include "audit/ConnectionCheck.h"

#include "audit/AuditCommand.h"
#include "audit/AuditOptions.h"
#include "audit/AuditOutput.h"
#include "audit/AuditRun.h"
#include "platform/system/CommandLine.h"
#include "platform/system/Error.h"
#include "snapshot/SaleSelection.h"
#include "snapshot/SaleSnapshot.h"

#include <QElapsedTimer>
#include <algorithm>

namespace nuvexo {

namespace {

// Oracle counts the round trips of the session itself; reading the count needs SELECT on the two
// views, which many store accounts lack.
const QString kRoundTrips =
    QStringLiteral("SELECT S.VALUE AS VALOR FROM V$MYSTAT S JOIN V$STATNAME N ON N.STATISTIC# = S.STATISTIC# "
                   "WHERE N.NAME = 'SQL*Net roundtrips to/from client'");
// ORDER BY PARAMETER returns NLS_CHARACTERSET ahead of NLS_NCHAR_CHARACTERSET. CheckConnection
// reads the columns by position, the name at 0 and the value at 1, so their order in the SELECT
// matters.
const QString kCharacterSets = QStringLiteral("SELECT PARAMETER, VALUE FROM NLS_DATABASE_PARAMETERS "
                                              "WHERE PARAMETER IN ('NLS_CHARACTERSET', 'NLS_NCHAR_CHARACTERSET') "
                                              "ORDER BY PARAMETER");

QString textOf(const DbValue& value)
{
    if (const auto* text = std::get_if<QString>(&value))
        return *text;
    // Seventeen significant digits are enough to tell any two doubles apart, at the price of long
    // texts: 0.1 comes out as 0.10000000000000001.
    if (const auto* number = std::get_if<double>(&value))
        return QString::number(*number, 'g', 17);
    if (const auto* integer = std::get_if<std::int64_t>(&value))
        return QString::number(*integer);
    // A value that is neither text nor a number, such as a null, gives an empty string.
    return QString();
}

// What one step cost: its time and, where the driver tells, its calls and round trips.
struct StepCost {
    qint64 milliseconds = 0;
    // Empty when the session gave no count at the start or at the end of the step; costText then
    // leaves the calls out.
    std::optional<std::uint64_t> calls;
    std::optional<qint64> roundTrips;
};

// Measures one step at a time between Start and Stop, and can be started again for the next step.
// It keeps a reference to the session, which must outlive it.
class StepMeter {
public:
    explicit StepMeter(DbSession& session) : session_(session), oracle_(session.Capabilities().serverStatistics) {}

    void Start()
    {
        // The round-trip count is itself a query, so it runs before the call count is taken and
        // the clock starts. In a later position its own cost would be charged to the step.
        roundTripsBefore_ = roundTrips();
        callsBefore_ = session_.ServerCalls();
        timer_.start();
    }

    StepCost Stop()
    {
        StepCost cost;
        // Stop mirrors Start in reverse: the time first, then the calls, and last the query for
        // the round trips, which would otherwise add to both.
        cost.milliseconds = timer_.elapsed();
        if (const auto calls = session_.ServerCalls(); calls && callsBefore_)
            cost.calls = *calls - *callsBefore_;
        // With 100 round trips before the step and 108 after it, the step is given 7.
        if (const auto after = roundTrips(); after && roundTripsBefore_)
            cost.roundTrips = *after - *roundTripsBefore_ - 1; // the count's own query is one of them
        return cost;
    }

private:
    // Gives the session's running total, not a step's cost. A failed query is swallowed, because a
    // missing count must not end the connection check.
    std::optional<qint64> roundTrips()
    {
        if (!oracle_ || !roundTripsReadable_)
            return std::nullopt;
        try {
            const ResultSet result = session_.FetchAll(kRoundTrips, {});
            if (!result.rows.empty())
                if (const auto* value = std::get_if<double>(&result.rows.front().front()))
                    return static_cast<qint64>(*value);
        } catch (const Error&) {
        }
        // Reached when the query failed or gave no usable number. The meter then stops asking, so
        // an account without access to the views pays for one failed attempt, not one per reading.
        roundTripsReadable_ = false;
        return std::nullopt;
    }

    DbSession& session_;
    bool oracle_;
    bool roundTripsReadable_ = true;
    QElapsedTimer timer_;
    std::optional<std::uint64_t> callsBefore_;
    std::optional<qint64> roundTripsBefore_;
};

// Picks the most telling figure at hand: round trips end the text at once, else the calls are
// given. The closing note explains the missing round trips and so appears just for a session with
// server statistics.
QString costText(const StepCost& cost, bool oracle)
{
    // The session's own count is of round trips; the driver's counts every call, a fetch that the
    // prefetched rows answered too, so it says more than went over the network.
    QString text = QStringLiteral("%1 ms").arg(cost.milliseconds);
    if (cost.roundTrips)
        return text + QStringLiteral(", %1 idas e voltas ao servidor").arg(*cost.roundTrips);
    if (cost.calls)
        text += QStringLiteral(", %1 chamadas ao cliente Oracle").arg(*cost.calls);
    if (oracle)
        text += QStringLiteral(" (idas e voltas não disponíveis sem acesso a V$MYSTAT; as chamadas contam também "
                               "as buscas que a pré-busca serviu sem ir ao servidor)");
    return text;
}

// The five record sets of the loaded sale, each as its rows of display texts in sorted order and
// without the row numbers: the two ways may number and order the rows of a sale differently.
struct LoadedSale {
    std::vector<std::pair<QString, QStringList>> sets;
    QStringList findings;
};

// Takes the loaded sale out of dados as plain texts and findings, then closes the record sets, so
// a second load can follow and be compared with this copy.
LoadedSale loadedSale(TdmDados& dados, const SaleIdentity& identity)
{
    LoadedSale sale;
    for (RecordSet* set :
         {&dados.cdsQXPEDCECF, &dados.cdsQXPEDIECF, &dados.cdsQXPEDIECFCESTA, &dados.cdsCMV, &dados.cdsQXPRESTECF}) {
        QStringList rows;
        for (set->First(); !set->Eof(); set->Next()) {
            QStringList texts;
            for (const Field& field : set->Fields())
                if (field.FieldName() != QLatin1String("ID") && field.FieldName() != QLatin1String("DADOSID"))
                    texts << field.DisplayText();
            rows << texts.join(QLatin1Char('\t'));
        }
        // Sorting makes the comparison independent of row order, while a repeated row still counts
        // as often as it occurs.
        rows.sort();
        sale.sets.emplace_back(set->Name(), rows);
    }
    // The checks read the open record sets, so they run before the close below. Findings keep the
    // order in which the checks listed them.
    for (const Finding& finding : AuditLoadedSale(dados, identity).findings)
        sale.findings << finding.message;
    CloseSaleRecordSets(dados);
    return sale;
}

// Turns both a failed load and a missing sale into an Error, which CheckConnection reports as
// AuditLoadFailed.
void load(TdmDados& dados)
{
    const SnapshotLoad load = LoadSaleSnapshot(dados);
    if (!load.Loaded())
        throw Error(load.outcome == SnapshotLoad::Outcome::Failed ? load.message
                                                                  : QStringLiteral("A venda não foi encontrada."));
}

} // namespace

// Returns AuditClean when both ways agree, AuditInconsistencies when they differ, AuditNoSale when
// today has no sale, and AuditLoadFailed for an exception at any step.
int CheckConnection(TdmDados& dados, QTextStream& out, QTextStream& err)
{
    DbSession& session = dados.dbLogin;
    auto line = [&out](const QString& name, const QString& value) {
        out << name << ": " << value << '\n';
        // Flushed line by line, so what was learned so far is visible while a slow step runs.
        out.flush();
    };
    try {
        const bool oracle = session.Capabilities().serverStatistics;
        line(QStringLiteral("Conexão"), QStringLiteral("%1, só leitura").arg(session.Server));
        const ConsistentRead readOnly(session); // ended however the check ends
        for (const auto& [name, value] : session.Facts())
            line(name, value);
        if (oracle) {
            for (const std::vector<DbValue>& row : session.FetchAll(kCharacterSets, {}).rows)
                line(textOf(row.at(0)) == QLatin1String("NLS_CHARACTERSET")
                         ? QStringLiteral("Conjunto de caracteres do banco")
                         : QStringLiteral("Conjunto de caracteres nacional do banco"),
                     textOf(row.at(1)));
        }

        StepMeter meter(session);
        // Looked up before the meter starts, so finding the sale is not charged to either way of
        // reading it.
        const std::optional<SaleIdentity> identity = LatestSaleIdentity(session, std::nullopt);
        if (!identity) {
            line(QStringLiteral("Última venda de hoje"), QStringLiteral("nenhuma; não há o que comparar"));
            return AuditNoSale;
        }
        line(QStringLiteral("Última venda de hoje"), SaleNameLine(*identity));

        meter.Start();
        load(dados);
        const StepCost fiveCost = meter.Stop();
        // Copying and checking the sale come after Stop, which keeps their time out of the
        // comparison.
        const LoadedSale five = loadedSale(dados, *identity);

        // The period statements of the sale's day, read up to the sale: the latest of its day, so
        // nearly the whole day.
        meter.Start();
        std::size_t sales = 0;
        bool found = false;
        // Declared outside the stream's block because the matching sale's rows are still needed
        // once the stream is gone.
        SaleRows rows;
        {
            // One day as part 0 of 1, so the single part covers all the day's sales, in blocks of
            // 64 numbers.
            SaleStream stream(session, PeriodPart{identity->data, identity->data, 0, 1, 64});
            // Testing found first stops the loop before another Next could replace the matching
            // rows. If the sale is the 40th read, sales ends at 40.
            while (!found && stream.Next(rows)) {
                ++sales;
                found = rows.identity.numpedecf == identity->numpedecf;
            }
        }
        if (!found)
            throw Error(QStringLiteral("As consultas do período não encontraram a venda %1.").arg(identity->numpedecf));
        ProvideSaleRows(dados, rows);
        load(dados);
        // This cost covers the sales read before the wanted one as well, which is why the output
        // line states how many were read.
        const StepCost periodCost = meter.Stop();
        const LoadedSale period = loadedSale(dados, *identity);

        line(QStringLiteral("As cinco consultas da janela"), costText(fiveCost, oracle));
        line(QStringLiteral("As consultas do período de %1 (%2 vendas lidas)")
                 .arg(identity->data.toString(QStringLiteral("dd/MM/yyyy")))
                 .arg(sales),
             costText(periodCost, oracle));

        QStringList differences;
        qsizetype rowCount = 0;
        // loadedSale lists the record sets in a fixed order, so the same index means the same set
        // on both sides.
        for (std::size_t i = 0; i < five.sets.size(); ++i) {
            const auto& [name, fiveRows] = five.sets[i];
            const QStringList& periodRows = period.sets[i].second;
            rowCount += fiveRows.size();
            // Three rows against two reports the counts alone; three against three with an unequal
            // text adds that the values differ.
            if (fiveRows != periodRows)
                differences << QStringLiteral("%1: %2 linhas pelas cinco consultas, %3 pelas do período%4")
                                   .arg(name)
                                   .arg(fiveRows.size())
                                   .arg(periodRows.size())
                                   .arg(fiveRows.size() == periodRows.size()
                                            ? QStringLiteral(", com valores diferentes")
                                            : QString());
        }
        // Compared in order, message by message, so the same findings listed in another order
        // count as a difference.
        if (five.findings != period.findings)
            differences << QStringLiteral("divergências: %1 pelas cinco consultas, %2 pelas do período")
                               .arg(five.findings.size())
                               .arg(period.findings.size());
        if (differences.isEmpty()) {
            line(QStringLiteral("Comparação"),
                 QStringLiteral("as duas formas dão a mesma venda (%1 linhas em 5 conjuntos de registros, %2 "
                                "divergências)")
                     .arg(rowCount)
                     .arg(five.findings.size()));
            return AuditClean;
        }
        line(QStringLiteral("Comparação"), QStringLiteral("as duas formas diferem"));
        for (const QString& difference : differences)
            out << "  " << difference << '\n';
        out.flush();
        return AuditInconsistencies;
    } catch (const std::exception& error) {
        // The lines already written go out ahead of the error, so the two streams read in the
        // right order on one terminal.
        out.flush();
        err << ErrorLines(kAuditProgram, OperatorMessage(error));
        err.flush();
        return AuditLoadFailed;
    }
}

} // namespace nuvexo
