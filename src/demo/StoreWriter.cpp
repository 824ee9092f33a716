// Writes a new store in one transaction: the schema, the catalogue, then sale by sale through prepared statements.
#include "demo/StoreWriter.h"

#include "demo/StoreSchema.h"
#include "platform/system/Error.h"

#include <sqlite3.h>

namespace nuvexo::demo {

namespace {

// Turns the model's integer cents, micros and thousandths into decimal column values and binds
// them by position to INSERT statements, one row per step. The constructor prepares four
// statements that live as long as the writer, then fills the product and stock tables; each Write
// reuses the four for one sale. The transaction begun in the constructor stays open until Commit,
// so Commit must follow the last Write. Failures in opening, exec, prepare and step leave through
// fail as exceptions. Stock, item and basket rows all carry this one branch.
constexpr char kBranch[] = "1";

// The overload is picked by the argument's C++ type. A plain int would be ambiguous between this
// one and the double one, hence the casts to std::int64_t at the calls.
void bindAt(const SqliteStatement& statement, int index, std::int64_t value)
{
    sqlite3_bind_int64(statement.get(), index, value);
}
void bindAt(const SqliteStatement& statement, int index, double value)
{
    sqlite3_bind_double(statement.get(), index, value);
}
// SQLITE_STATIC makes SQLite keep the pointer without copying, so the text must outlive every step
// that uses it, as kBranch does.
void bindAt(const SqliteStatement& statement, int index, const char* constant)
{
    sqlite3_bind_text(statement.get(), index, constant, -1, SQLITE_STATIC);
}
void bindAt(const SqliteStatement& statement, int index, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    // The UTF-8 buffer dies on return, so SQLITE_TRANSIENT has SQLite take its own copy.
    sqlite3_bind_text(statement.get(), index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

} // namespace

StoreWriter::StoreWriter(const QString& path)
{
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    int rc = SQLITE_OK;
    db_ = OpenSqliteHandle(path.toUtf8().constData(), flags, rc);
    if (rc != SQLITE_OK)
        fail();
    // A half-written demo store is discarded, so it needs no journal.
    exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -65536");
    // The tables must exist before the prepares below, because SQLite compiles each INSERT against
    // the schema.
    CreateStoreSchema(db_.get());
    // Without an open transaction each inserted row would commit on its own.
    exec("BEGIN");
    header_ = prepare("INSERT INTO QXPEDCECF (DATA, NUMPEDECF, NUMCUPOM, VLTOTAL, VLTABELA, VLATEND, VLCUSTOFIN,"
                      " VLCUSTOREAL, VLCUSTOREP, VLCUSTOCONT, NUMITENS, VLSUBTOTAL, VLDESCONTO, NUMCAIXAFISCAL)"
                      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
    item_ = prepare("INSERT INTO QXPEDIECF (NUMPEDECF, NUMSEQ, CODFILIAL, CODPROD, VLCUSTOFIN, VLCUSTOREAL,"
                    " VLCUSTOREP, VLCUSTOCONT, VLSUBTOTITEM, QT, PVENDA, PTABELA, PORIGINAL, PERDESC,"
                    " CUSTOFINEST, CODICMTAB, PERCOM, TXVENDA)"
                    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)");
    basket_ = prepare("INSERT INTO QXPEDIECFCESTA (NUMPEDECF, NUMSEQ, CODFILIAL, CODPROD, CODPRODMP, VLCUSTOFIN,"
                      " VLCUSTOREAL, VLCUSTOREP, VLCUSTOCONT, QTMP, PVENDA, PTABELA, VLSUBTOTITEM)"
                      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
    receivable_ = prepare("INSERT INTO QXPRESTECF (DUPLIC, PREST, VALOR) VALUES (?1, ?2, ?3)");
    writeCatalogue();
}

void StoreWriter::Write(const Sale& sale)
{
    bindAt(header_, 1, sale.data);
    bindAt(header_, 2, sale.numpedecf);
    bindAt(header_, 3, sale.numcupom);
    bindAt(header_, 4, FromCents(sale.vltotal));
    bindAt(header_, 5, FromCents(sale.vltabela));
    bindAt(header_, 6, FromCents(sale.vltotal));
    // TotalSale has already summed the costs in whole currency units, so they are narrowed to
    // double, not converted from cents: 1500 thousandths at 2350000 micros give 3.525.
    bindAt(header_, 7, static_cast<double>(sale.custofin));
    bindAt(header_, 8, static_cast<double>(sale.custoreal));
    bindAt(header_, 9, static_cast<double>(sale.custorep));
    bindAt(header_, 10, static_cast<double>(sale.custocont));
    bindAt(header_, 11, static_cast<std::int64_t>(sale.items.size()));
    bindAt(header_, 12, FromCents(sale.vlsubtotal));
    // Subtracted as integers before converting, so the discount is exact to the cent: 1250 less
    // 1150 gives 1.00.
    bindAt(header_, 13, FromCents(sale.vltabela - sale.vltotal));
    bindAt(header_, 14, static_cast<std::int64_t>(sale.caixa));
    step(header_);
    for (const Item& item : sale.items) {
        writeItem(sale.numpedecf, item);
        for (const BasketRow& row : item.basket)
            writeBasketRow(sale.numpedecf, item, row);
    }
    // Receivables are keyed by the coupon number, not the order number, and their instalments are
    // numbered as text from "1". A 20.00 sale spoiled with MissingPayment gives "1" with 12.00 and
    // "2" with 3.00.
    for (std::size_t i = 0; i < sale.receivables.size(); ++i) {
        bindAt(receivable_, 1, sale.numcupom);
        bindAt(receivable_, 2, QString::number(i + 1));
        bindAt(receivable_, 3, FromCents(sale.receivables[i]));
        step(receivable_);
    }
}

// A second call throws, as no transaction is active by then.
void StoreWriter::Commit()
{
    exec("COMMIT");
}

void StoreWriter::writeCatalogue()
{
    const SqliteStatement product{prepare("INSERT INTO QXPRODUT (CODPROD, DESCRICAO, TIPOMERC) VALUES (?1, ?2, ?3)")};
    const SqliteStatement stock{
        prepare("INSERT INTO QXEST (CODFILIAL, CODPROD, CUSTOFIN, CUSTOREAL, CUSTOREP, CUSTOCONT)"
                " VALUES (?1, ?2, ?3, ?4, ?5, ?6)")};
    for (const Product& entry : Products()) {
        // Any kind other than a kit or a basket is stored as "L".
        const char* type = entry.kind == Kind::Kit ? "KT" : entry.kind == Kind::Basket ? "CB" : "L";
        bindAt(product, 1, static_cast<std::int64_t>(entry.code));
        bindAt(product, 2, QString::fromUtf8(entry.name));
        bindAt(product, 3, QString::fromLatin1(type));
        step(product);
        const Stock cost = StockOf(entry);
        bindAt(stock, 1, kBranch);
        bindAt(stock, 2, static_cast<std::int64_t>(entry.code));
        bindAt(stock, 3, FromCents(cost.fin));
        bindAt(stock, 4, FromCents(cost.real));
        bindAt(stock, 5, FromCents(cost.rep));
        bindAt(stock, 6, FromCents(cost.cont));
        step(stock);
    }
}

void StoreWriter::writeItem(std::int64_t numpedecf, const Item& item)
{
    const Taxes& taxes = item.product->taxes;
    bindAt(item_, 1, numpedecf);
    bindAt(item_, 2, static_cast<std::int64_t>(item.numseq));
    bindAt(item_, 3, kBranch);
    bindAt(item_, 4, static_cast<std::int64_t>(item.product->code));
    // Micros keep the cost rule exact: a stock cost of 200 cents, a price of 500 and rates adding
    // up to 1800 give 2900000, stored as 2.9.
    bindAt(item_, 5, FromMicros(item.vlcustofin));
    bindAt(item_, 6, FromMicros(item.vlcustoreal));
    bindAt(item_, 7, FromCents(item.stock.rep));
    bindAt(item_, 8, FromCents(item.stock.cont));
    bindAt(item_, 9, FromCents(item.subtotal));
    bindAt(item_, 10, static_cast<double>(item.qt) / 1000.0);
    bindAt(item_, 11, FromCents(item.pvenda));
    bindAt(item_, 12, FromCents(item.ptabela));
    bindAt(item_, 13, FromCents(item.ptabela));
    bindAt(item_, 14, item.perdesc);
    bindAt(item_, 15, FromCents(item.stock.fin));
    // The rates are hundredths of a percent, so the cents conversion yields percentages: 1800
    // becomes 18.0.
    bindAt(item_, 16, FromCents(taxes.icms));
    bindAt(item_, 17, FromCents(taxes.percom));
    bindAt(item_, 18, FromCents(taxes.txvenda));
    step(item_);
}

void StoreWriter::writeBasketRow(std::int64_t numpedecf, const Item& item, const BasketRow& row)
{
    bindAt(basket_, 1, numpedecf);
    bindAt(basket_, 2, static_cast<std::int64_t>(item.numseq));
    bindAt(basket_, 3, kBranch);
    bindAt(basket_, 4, static_cast<std::int64_t>(item.product->code));
    bindAt(basket_, 5, static_cast<std::int64_t>(row.componentCode));
    bindAt(basket_, 6, FromCents(row.cost.fin));
    bindAt(basket_, 7, FromCents(row.cost.real));
    bindAt(basket_, 8, FromCents(row.cost.rep));
    bindAt(basket_, 9, FromCents(row.cost.cont));
    // Each row stands for one unit of its component, which is why the row's subtotal below equals
    // its sale price.
    bindAt(basket_, 10, 1.0);
    bindAt(basket_, 11, FromCents(row.pvenda));
    bindAt(basket_, 12, FromCents(row.ptabela));
    bindAt(basket_, 13, FromCents(row.pvenda));
    step(basket_);
    // Counted only after the insert succeeded, since step throws otherwise.
    ++basketRows_;
}

void StoreWriter::fail() const
{
    // The handle can be null when opening failed, and then there is no connection to ask for a
    // message.
    throw Error(db_ ? QString::fromUtf8(sqlite3_errmsg(db_.get()))
                    : QStringLiteral("não é possível abrir a loja de demonstração"));
}

void StoreWriter::exec(const char* sql)
{
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail();
}

SqliteStatement StoreWriter::prepare(const char* sql)
{
    int rc = SQLITE_OK;
    SqliteStatement statement = PrepareSqliteStatement(db_.get(), sql, -1, nullptr, rc);
    if (rc != SQLITE_OK)
        fail();
    return statement;
}

void StoreWriter::step(const SqliteStatement& statement)
{
    // An INSERT yields no rows, so only SQLITE_DONE is success. The reset comes before the check
    // to leave the statement reusable either way; it keeps the old bindings, so callers must bind
    // every parameter again for each row.
    const int rc = sqlite3_step(statement.get());
    sqlite3_reset(statement.get());
    if (rc != SQLITE_DONE)
        fail();
}

} // namespace nuvexo::demo
