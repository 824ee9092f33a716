#pragma once

#include "platform/database/ColumnRows.h"
#include "platform/session/DbSession.h"
#include "platform/system/Error.h"
#include "snapshot/PeriodStatements.h"
#include "snapshot/SaleCostRules.h"
#include "snapshot/uDmDados.h"

#include <QDate>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace nuvexo {

// Where a sale stands in NUMPEDECF order as the statements sort the column: a null first, then
// the numbers by value, then the texts.
struct SalePlace {
    enum Kind { Null, Number, Text };
    Kind kind = Number;
    long double number = 0; // exact for every 64-bit integer
    QByteArray text = {};   // UTF-8, compared byte by byte as the database compares texts

    static SalePlace Of(const DbValue& value);
    bool operator<(const SalePlace& other) const;
    bool operator==(const SalePlace& other) const;
};

// What names a sale to its auditor: its number, coupon, till and day.
struct SaleIdentity {
    qint64 numpedecf = 0;
    std::optional<qint64> numcupom;
    std::optional<qint64> numcaixafiscal;
    QDate data; // invalid when the row's DATA is null or of no known form
    // A NUMPEDECF that is not an integer, as the row holds it ("100060.5", "\"abc\"", "nulo"); then
    // numpedecf is 0 and the sale cannot be audited.
    QString numberText = {};
    SalePlace place = {};
};

// A sale whose rows could not be read: its error names it, and the sales after it are read on.
class SaleRowsError : public Error {
public:
    using Error::Error;
};

// A header row that a period could not place: its DATA is no date, and its NUMPEDECF lies between
// the period's first and last sale without being one of them. The identity it would have, and why,
// in NUMPEDECF order.
struct UnplacedSale {
    SaleIdentity identity;
    QString reason;
};
std::vector<UnplacedSale> UnplacedSales(DbSession& session, const QDate& from, const QDate& to);

// One sale's rows as its statements delivered them, column by column, the record sets' to take as
// they stand: the leading NUMPEDECF column kept where a statement has it (the record sets have no
// field of that name), and the cost rules computed from their inputs without it.
struct SaleRows {
    SaleIdentity identity;
    ColumnRows header;
    ColumnRows items;
    ColumnRows basket;
    ColumnRows costRules;
    ColumnRows receivables;
};

// The identity of the latest sale of a day (today, as the five statements take it, when day is
// empty); none when that day has no sale. Throws Error with the database's message.
std::optional<SaleIdentity> LatestSaleIdentity(DbSession& session, const std::optional<QDate>& day);

// Makes the data module's five record sets read the latest sale of that day instead of today's,
// through the five statements with the day bound. Opened as usual by the load.
void ReadLatestSaleOfDay(TdmDados& dados, const QDate& day);

// Hands one sale's rows to the five record sets in place of their queries: the next load opens
// them from these rows, and each set takes its rows once, their columns moved, not copied; a load
// after a release reads the queries again.
void ProvideSaleRows(TdmDados& dados, SaleRows& sale);

// Which part of a period one reader takes: the period's sale numbers, cut into blocks of `block`
// numbers, dealt out in turns to `parts` readers.
struct PeriodPart {
    QDate from;
    QDate to;
    int part = 0;
    int parts = 1;
    int block = 64;
    // On SQLite the part's sales are found once, then read in passes of the six statements over
    // this many sales each, so that what the database holds for a pass (the basket sums, its sorts)
    // does not grow with the period; 0 reads the whole part in one pass. The header rows of the
    // part's sales are found once, by one scan of the header table, which no pass scans again.
    int salesPerPass = 8192;
};

// Reads the six sale statements side by side and hands out one sale at a time, in NUMPEDECF
// order: a fixed number of statements however many sales, and the rows of one sale in memory
// at a time. The statements run on the session, which must outlive the stream.
class SaleStream {
public:
    SaleStream(DbSession& session, qint64 numpedecf); // one sale
    SaleStream(DbSession& session, const PeriodPart& period);
    // On Oracle, the part from the sale after this number on (SaleScope::PeriodAfter).
    SaleStream(DbSession& session, const PeriodPart& period, std::optional<qint64> after);
    ~SaleStream();
    SaleStream(const SaleStream&) = delete;
    SaleStream& operator=(const SaleStream&) = delete;

    // The next sale into sale; false after the last. A sale whose rows cannot be read throws
    // SaleRowsError with sale.identity naming it, and the next call goes on with the sale after it;
    // any other Error (the database's message) ends the stream.
    bool Next(SaleRows& sale);

private:
    struct Source;
    void open(sql::SaleScope scope, const BindVariables& binds);
    std::int64_t lastPeriodSale();
    static BindVariables passBinds(std::int64_t after, std::int64_t upTo);
    void openPass();
    void forgetPeriodSales();
    void readAlone(SaleRows& sale);
    bool takeSale(SaleRows& sale);

    DbSession& session_;
    bool period_ = false;
    // Once a statement of the pass has failed, its later rows are out of reach and the failing
    // row's sale unknown: each sale from there on to the pass's end is read by its own
    // statements, which name it.
    bool aloneFromHere_ = false;
    // Whether the stream reads the rules' inputs, which SaleCostRules turns into its rows.
    bool costInputs_ = false;
    CostRuleMemo costRules_; // the rows worked out in earlier sales of the stream
    // Whether the items' source reads the rules' inputs, and the fifth source each sale's basket
    // sums (its row of them, kept for its kits' rules).
    bool sumsApart_ = false;
    ColumnRows basketSums_;
    std::vector<DbValue> sums_;
    // A period reads the database as it was when it began, all six statements alike: a sale written
    // meanwhile cannot be read by some statements and not by others. Ended after the statements.
    std::optional<ConsistentRead> consistentRead_;
    std::vector<std::unique_ptr<Source>> sources_; // identity, header, items, basket, cost rules, receivables
    // A period read in passes: where its sales begin in the session's table of them, where each
    // pass ends, and the pass being read.
    std::vector<std::int64_t> passBounds_;
    std::optional<std::size_t> pass_;
};

} // namespace nuvexo
