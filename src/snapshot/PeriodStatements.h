#pragma once

#include "platform/database/Database.h"

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace nuvexo::sql {

// Which sales the sale statements read, each sale as the five statements read the latest sale of
// today: its header rows, items, basket rows and cost rules by NUMPEDECF, and the receivables of
// the greatest NUMCUPOM among its header rows.
enum class SaleScope {
    // One sale: bind NUMPEDECF.
    OneSale,
    // Every sale with a header row dated from DE to ATE (texts 'YYYY-MM-DD', both days whole), or
    // one part of them: the sale numbers fall in blocks of BLOCO numbers (NUMPEDECF / BLOCO) that
    // the PARTES parts take in turns, part PARTE (0 to PARTES - 1) every PARTES-th block. Bind DE,
    // ATE, BLOCO, PARTES and PARTE.
    Period,
    // The same, from the sale after the one bound as DEPOIS on (an integer): where a job that
    // connected again goes on. Bind DEPOIS too. Not on SQLite, whose passes read the part's sales
    // once.
    PeriodAfter,
    // One pass over a period's sales on SQLite, once PeriodSalesStatement has put them in the
    // temporary table NVX_VENDAS: those of ROWID above APOS and up to ATEVENDA. Bind APOS and
    // ATEVENDA only.
    PeriodPass,
};

// Where the connection keeps a period's sales in a temporary table (DbCapabilities::periodSalesTable;
// the texts are SQLite's) the sales of a period (or of one part of it, bound as for SaleScope::Period) are read
// once, into the connection's temporary table NVX_VENDAS, before its passes read them: each sale
// once, in NUMPEDECF order, under consecutive ROWIDs after those the table holds, NUMPEDECF as the
// header table declares it, so that the statements compare it with the other tables' as before.
// The table is made if the connection has none (PeriodSalesTableStatements); the greatest ROWID
// (0 for none) bounds what an insert added (LastPeriodSaleStatement); each sale's header rows are
// then found once, by their ROWIDs, into the table NVX_CABECALHOS, under the sale's ROWID in
// NVX_VENDAS (PeriodHeadersStatement, APOS and ATEVENDA bound as for a pass, around what the
// insert added), where a pass's statements find them without a scan of the header table; a
// period's own rows are deleted when it has been read (DeletePeriodSalesStatements, bound alike).
QStringList PeriodSalesTableStatements();
QString PeriodSalesStatement(SqlDialect dialect);
QString LastPeriodSaleStatement();
QString PeriodHeadersStatement();
QStringList DeletePeriodSalesStatements();

// The six sale statements. Each returns NUMPEDECF as its first column, then the columns of its
// record set; rows come in NUMPEDECF order and, within a sale, in the order the five statements
// give them (the row numbers ID and DADOSID count within the sale; on SQLite the header, item and
// basket rows leave them NULL, for the reader to count). So the six can be read side by side, one
// sale at a time, with one pass over each.
QString SaleIdentityStatement(SqlDialect dialect, SaleScope scope); // NUMPEDECF, NUMCUPOM, NUMCAIXAFISCAL, DATA
QString SaleHeaderStatement(SqlDialect dialect, SaleScope scope);
QString SaleItemsStatement(SqlDialect dialect, SaleScope scope);
QString SaleBasketStatement(SqlDialect dialect, SaleScope scope);
QString SaleCostRulesStatement(SqlDialect dialect, SaleScope scope);
QString SaleReceivablesStatement(SqlDialect dialect, SaleScope scope);

// What the cost-rule statement reads where the connection computes the cost rules in C++
// (DbCapabilities::costInputsInCpp), for a period's sales (Period or PeriodPass), with
// its rows and order: NUMPEDECF, the columns it passes on as they are (CODPROD, TIPOMERC, PRECO,
// CUSTO_COMPRA, IMP_EST, COMISSAO, IMP_FED and the four *_ROTINA), then KIT (whether it takes the
// sale's basket sums: 1, 0 or NULL), ROWS_FOUND (the item's stock rows; NULL for none) and the four
// bases BASE_CUSTOFIN, BASE_CUSTOREAL, BASE_CUSTOREP, BASE_CUSTOCONT: for a kit the basket sum as
// the dialect's exactText writes it, otherwise the stock row's value as stored (its greatest, where there are
// several). SaleCostRules computes the rest.
QString SaleCostInputsStatement(SqlDialect dialect, SaleScope scope);

// The items statement and the cost-input statement as one read of QXPEDIECF, for a period's sales
// on a dialect whose reader numbers the rows (SQLite; Error otherwise): the items statement's
// columns, then LINHA (the item's ROWID) and PRODUTO (its product's ROWID, NULL where the product
// is missing), then those of the cost inputs' columns that the items' do not hold already, a kit's
// bases too its stock row's values (SaleBasketSumsStatement reads the sale's sums that take their
// place).
// An item comes once for every row the cost-input statement has of it, or once, with PRODUTO
// NULL, where that statement has none: an item is its first row of a LINHA, and each row whose
// PRODUTO is not NULL is a row of the cost inputs. CostInputsOfItemsStatement says where each of
// the cost inputs' columns after their NUMPEDECF stands in it, in their order, with its name.
QString SaleItemsAndCostInputsStatement(SqlDialect dialect, SaleScope scope);
std::vector<std::pair<std::size_t, QString>> CostInputsOfItemsStatement();

// Each sale's basket sums as the cost-input statement takes them for a kit: NUMPEDECF, then
// CUSTOFIN, CUSTOREAL, CUSTOREP and CUSTOCONT summed over the stock rows of the sale's basket
// components, as the dialect's exactText writes them; one row for each sale with such rows, in
// NUMPEDECF order.
QString SaleBasketSumsStatement(SqlDialect dialect, SaleScope scope);

// The header rows that a period could not place, with DE and ATE bound as for SaleScope::Period:
// those whose DATA is no date and whose NUMPEDECF lies between the least and the greatest integer
// sale number of the period without being one of its sales. NUMPEDECF, NUMCUPOM, NUMCAIXAFISCAL,
// DATA (as text; null for a null or a binary value) and TIPO (SQLite's name of the value's type:
// "null", "text", "blob", ...), in NUMPEDECF order.
QString UnplacedHeaderStatement(SqlDialect dialect);

// The identity of the latest sale of one day, chosen as the five statements choose it: the
// header rows dated that day with the greatest NUMPEDECF, named by the row of the greatest
// NUMCUPOM among them. With a bound DIA ('YYYY-MM-DD') or, when today is true, the database's
// today as the five statements take it.
QString LatestSaleIdentityStatement(SqlDialect dialect, bool today);

// One of the five statements over the latest sale of day DIA ('YYYY-MM-DD', bound) instead of
// today: the text of the same statement with the day put where it reads today.
QString ForDay(SqlDialect dialect, const QString& todayText);

// How each session of a period on Oracle reads the database as it was at one moment, the same for
// all: the database's current SCN (System Change Number) as text, read once when the period
// begins (SCN), then on every session, one that connected again too, flashback mode at that SCN
// (bind SCN) until the period ends. They need EXECUTE on DBMS_FLASHBACK.
QString PeriodScnStatement();
QString ReadAtScnStatement();
QString EndReadAtScnStatement();

// A row's day on SQLite: the Julian day number of DATA in any of the forms a store keeps it.
QString SqliteRowDay(const QString& column);

} // namespace nuvexo::sql
