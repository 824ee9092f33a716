#include "demo/StoreWriter.h"

#include "demo/StoreSchema.h"
#include "platform/Error.h"

#include <sqlite3.h>

namespace nuvexo::demo {

namespace {

constexpr char kBranch[] = "1";

void bind(sqlite3_stmt* statement, int index, std::int64_t value)
{
    sqlite3_bind_int64(statement, index, value);
}
void bind(sqlite3_stmt* statement, int index, double value)
{
    sqlite3_bind_double(statement, index, value);
}
void bind(sqlite3_stmt* statement, int index, const char* constant)
{
    sqlite3_bind_text(statement, index, constant, -1, SQLITE_STATIC);
}
void bind(sqlite3_stmt* statement, int index, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    sqlite3_bind_text(statement, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

} // namespace

StoreWriter::Connection::~Connection()
{
    sqlite3_close(handle);
}

StoreWriter::Statement::~Statement()
{
    sqlite3_finalize(handle);
}

StoreWriter::StoreWriter(const QString& path)
{
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db_.handle, flags, nullptr) != SQLITE_OK)
        fail();
    // A half-written demo store is discarded, so it needs no journal.
    exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -65536");
    CreateStoreSchema(db_);
    exec("BEGIN");
    header_.handle = prepare("INSERT INTO QXPEDCECF (DATA, NUMPEDECF, NUMCUPOM, VLTOTAL, VLTABELA, VLATEND, VLCUSTOFIN,"
                             " VLCUSTOREAL, VLCUSTOREP, VLCUSTOCONT, NUMITENS, VLSUBTOTAL, VLDESCONTO, NUMCAIXAFISCAL)"
                             " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
    item_.handle = prepare("INSERT INTO QXPEDIECF (NUMPEDECF, NUMSEQ, CODFILIAL, CODPROD, VLCUSTOFIN, VLCUSTOREAL,"
                           " VLCUSTOREP, VLCUSTOCONT, VLSUBTOTITEM, QT, PVENDA, PTABELA, PORIGINAL, PERDESC,"
                           " CUSTOFINEST, CODICMTAB, PERCOM, TXVENDA)"
                           " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)");
    basket_.handle = prepare("INSERT INTO QXPEDIECFCESTA (NUMPEDECF, NUMSEQ, CODFILIAL, CODPROD, CODPRODMP, VLCUSTOFIN,"
                             " VLCUSTOREAL, VLCUSTOREP, VLCUSTOCONT, QTMP, PVENDA, PTABELA, VLSUBTOTITEM)"
                             " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
    receivable_.handle = prepare("INSERT INTO QXPRESTECF (DUPLIC, PREST, VALOR) VALUES (?1, ?2, ?3)");
    writeCatalogue();
}

void StoreWriter::Write(const Sale& sale)
{
    bind(header_, 1, sale.data);
    bind(header_, 2, sale.numpedecf);
    bind(header_, 3, sale.numcupom);
    bind(header_, 4, FromCents(sale.vltotal));
    bind(header_, 5, FromCents(sale.vltabela));
    bind(header_, 6, FromCents(sale.vltotal));
    bind(header_, 7, static_cast<double>(sale.custofin));
    bind(header_, 8, static_cast<double>(sale.custoreal));
    bind(header_, 9, static_cast<double>(sale.custorep));
    bind(header_, 10, static_cast<double>(sale.custocont));
    bind(header_, 11, static_cast<std::int64_t>(sale.items.size()));
    bind(header_, 12, FromCents(sale.vlsubtotal));
    bind(header_, 13, FromCents(sale.vltabela - sale.vltotal));
    bind(header_, 14, static_cast<std::int64_t>(sale.caixa));
    step(header_);
    for (const Item& item : sale.items) {
        writeItem(sale.numpedecf, item);
        for (const BasketRow& row : item.basket)
            writeBasketRow(sale.numpedecf, item, row);
    }
    for (std::size_t i = 0; i < sale.receivables.size(); ++i) {
        bind(receivable_, 1, sale.numcupom);
        bind(receivable_, 2, QString::number(i + 1));
        bind(receivable_, 3, FromCents(sale.receivables[i]));
        step(receivable_);
    }
}

void StoreWriter::Commit()
{
    exec("COMMIT");
}

void StoreWriter::writeCatalogue()
{
    const Statement product{prepare("INSERT INTO QXPRODUT (CODPROD, DESCRICAO, TIPOMERC) VALUES (?1, ?2, ?3)")};
    const Statement stock{prepare("INSERT INTO QXEST (CODFILIAL, CODPROD, CUSTOFIN, CUSTOREAL, CUSTOREP, CUSTOCONT)"
                                  " VALUES (?1, ?2, ?3, ?4, ?5, ?6)")};
    for (const Product& entry : Products()) {
        const char* type = entry.kind == Kind::Kit ? "KT" : entry.kind == Kind::Basket ? "CB" : "L";
        bind(product, 1, static_cast<std::int64_t>(entry.code));
        bind(product, 2, QString::fromUtf8(entry.name));
        bind(product, 3, QString::fromLatin1(type));
        step(product);
        const Stock cost = StockOf(entry);
        bind(stock, 1, kBranch);
        bind(stock, 2, static_cast<std::int64_t>(entry.code));
        bind(stock, 3, FromCents(cost.fin));
        bind(stock, 4, FromCents(cost.real));
        bind(stock, 5, FromCents(cost.rep));
        bind(stock, 6, FromCents(cost.cont));
        step(stock);
    }
}

void StoreWriter::writeItem(std::int64_t numpedecf, const Item& item)
{
    const Taxes& taxes = item.product->taxes;
    bind(item_, 1, numpedecf);
    bind(item_, 2, static_cast<std::int64_t>(item.numseq));
    bind(item_, 3, kBranch);
    bind(item_, 4, static_cast<std::int64_t>(item.product->code));
    bind(item_, 5, FromMicros(item.vlcustofin));
    bind(item_, 6, FromMicros(item.vlcustoreal));
    bind(item_, 7, FromCents(item.stock.rep));
    bind(item_, 8, FromCents(item.stock.cont));
    bind(item_, 9, FromCents(item.subtotal));
    bind(item_, 10, static_cast<double>(item.qt) / 1000.0);
    bind(item_, 11, FromCents(item.pvenda));
    bind(item_, 12, FromCents(item.ptabela));
    bind(item_, 13, FromCents(item.ptabela));
    bind(item_, 14, item.perdesc);
    bind(item_, 15, FromCents(item.stock.fin));
    bind(item_, 16, FromCents(taxes.icms));
    bind(item_, 17, FromCents(taxes.percom));
    bind(item_, 18, FromCents(taxes.txvenda));
    step(item_);
}

void StoreWriter::writeBasketRow(std::int64_t numpedecf, const Item& item, const BasketRow& row)
{
    bind(basket_, 1, numpedecf);
    bind(basket_, 2, static_cast<std::int64_t>(item.numseq));
    bind(basket_, 3, kBranch);
    bind(basket_, 4, static_cast<std::int64_t>(item.product->code));
    bind(basket_, 5, static_cast<std::int64_t>(row.componentCode));
    bind(basket_, 6, FromCents(row.cost.fin));
    bind(basket_, 7, FromCents(row.cost.real));
    bind(basket_, 8, FromCents(row.cost.rep));
    bind(basket_, 9, FromCents(row.cost.cont));
    bind(basket_, 10, 1.0);
    bind(basket_, 11, FromCents(row.pvenda));
    bind(basket_, 12, FromCents(row.ptabela));
    bind(basket_, 13, FromCents(row.pvenda));
    step(basket_);
    ++basketRows_;
}

void StoreWriter::fail() const
{
    throw Error(db_ ? QString::fromUtf8(sqlite3_errmsg(db_))
                    : QStringLiteral("não é possível abrir a loja de demonstração"));
}

void StoreWriter::exec(const char* sql)
{
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail();
}

sqlite3_stmt* StoreWriter::prepare(const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK)
        fail();
    return statement;
}

void StoreWriter::step(sqlite3_stmt* statement)
{
    const int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    if (rc != SQLITE_DONE)
        fail();
}

} // namespace nuvexo::demo
