#include "testsupport/core/StoreFixture.h"

#include "demo/StoreSchema.h"
#include "platform/Error.h"

#include <QDate>
#include <QDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <variant>
#include <vector>

namespace nuvexo::testing {

namespace {

using Bound = std::variant<std::monostate, qint64, double, QString>;

Bound bound(const Number& value)
{
    return value ? Bound(*value) : Bound();
}

Bound bound(const std::optional<qint64>& value)
{
    return value ? Bound(*value) : Bound();
}

// Runs one INSERT with its values bound in order; a failure fails the calling test.
void insert(sqlite3* db, const char* sql, const std::vector<Bound>& values)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot prepare " << sql << ": " << sqlite3_errmsg(db);
        return;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int index = static_cast<int>(i) + 1; // SQLite binds are 1-based
        const Bound& value = values[i];
        if (const auto* integer = std::get_if<qint64>(&value)) {
            sqlite3_bind_int64(statement, index, *integer);
        } else if (const auto* real = std::get_if<double>(&value)) {
            sqlite3_bind_double(statement, index, *real);
        } else if (const auto* text = std::get_if<QString>(&value)) {
            const QByteArray utf8 = text->toUtf8();
            sqlite3_bind_text(statement, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(statement, index);
        }
    }
    if (sqlite3_step(statement) != SQLITE_DONE)
        ADD_FAILURE() << "cannot run " << sql << ": " << sqlite3_errmsg(db);
    sqlite3_finalize(statement);
}

} // namespace

StoreFixture::StoreFixture()
{
    if (!folder_.isValid())
        throw Error(QStringLiteral("cannot create a temporary folder: ") + folder_.errorString());
    if (sqlite3_open_v2(Path().toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(db_));
        sqlite3_close(db_);
        db_ = nullptr;
        throw Error(message);
    }
    demo::CreateStoreSchema(db_);
}

StoreFixture::~StoreFixture()
{
    sqlite3_close(db_);
}

QString StoreFixture::Path() const
{
    return QDir(folder_.path()).filePath(QStringLiteral("store.db"));
}

QString StoreFixture::ConnectId() const
{
    return QStringLiteral("sqlite:") + Path();
}

QString StoreFixture::Folder() const
{
    return folder_.path();
}

QString StoreFixture::Today()
{
    return DaysAgo(0);
}

QString StoreFixture::DaysAgo(int days)
{
    return QDate::currentDate().addDays(-days).toString(Qt::ISODate);
}

void StoreFixture::Exec(const QString& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK)
        ADD_FAILURE() << "cannot run " << sql.toStdString() << ": " << (error ? error : sqlite3_errmsg(db_));
    sqlite3_free(error);
}

void StoreFixture::AddHeader(const Header& h)
{
    insert(db_,
           "INSERT INTO QXPEDCECF (DATA, NUMPEDECF, NUMCUPOM, VLTOTAL, VLTABELA, VLATEND, VLCUSTOFIN, VLCUSTOREAL,"
           " VLCUSTOREP, VLCUSTOCONT, NUMITENS, VLSUBTOTAL, VLDESCONTO, NUMCAIXAFISCAL)"
           " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
           {h.data, h.numpedecf, bound(h.numcupom), bound(h.vltotal), bound(h.vltabela), bound(h.vlatend),
            bound(h.vlcustofin), bound(h.vlcustoreal), bound(h.vlcustorep), bound(h.vlcustocont), bound(h.numitens),
            bound(h.vlsubtotal), bound(h.vldesconto), bound(h.numcaixafiscal)});
}

void StoreFixture::AddItem(const Item& i)
{
    insert(db_,
           "INSERT INTO QXPEDIECF (NUMPEDECF, NUMSEQ, CODFILIAL, CODPROD, VLCUSTOFIN, VLCUSTOREAL, VLCUSTOREP,"
           " VLCUSTOCONT, VLSUBTOTITEM, QT, PVENDA, PTABELA, PORIGINAL, PERDESC, CUSTOFINEST, CODICMTAB, PERCOM,"
           " TXVENDA) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
           {i.numpedecf, i.numseq, i.codfilial, i.codprod, bound(i.vlcustofin), bound(i.vlcustoreal),
            bound(i.vlcustorep), bound(i.vlcustocont), bound(i.vlsubtotitem), i.qt, i.pvenda, i.ptabela,
            bound(i.poriginal), bound(i.perdesc), bound(i.custofinest), bound(i.codicmtab), bound(i.percom),
            bound(i.txvenda)});
}

void StoreFixture::AddBasketRow(const BasketRow& r)
{
    insert(db_,
           "INSERT INTO QXPEDIECFCESTA (NUMPEDECF, NUMSEQ, CODFILIAL, CODPROD, CODPRODMP, VLCUSTOFIN, VLCUSTOREAL,"
           " VLCUSTOREP, VLCUSTOCONT, QTMP, PVENDA, PTABELA, VLSUBTOTITEM)"
           " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
           {r.numpedecf, r.numseq, r.codfilial, r.codprod, r.codprodmp, r.vlcustofin, r.vlcustoreal,
            bound(r.vlcustorep), bound(r.vlcustocont), bound(r.qtmp), r.pvenda, r.ptabela, bound(r.vlsubtotitem)});
}

void StoreFixture::AddReceivable(qint64 duplic, double valor)
{
    insert(db_, "INSERT INTO QXPRESTECF (DUPLIC, PREST, VALOR) VALUES (?, '1', ?)", {duplic, valor});
}

void StoreFixture::AddProduct(qint64 codprod, const QString& tipomerc, const QString& descricao)
{
    insert(db_, "INSERT INTO QXPRODUT (CODPROD, DESCRICAO, TIPOMERC) VALUES (?, ?, ?)",
           {codprod, descricao.isNull() ? Bound() : Bound(descricao), tipomerc.isNull() ? Bound() : Bound(tipomerc)});
}

void StoreFixture::AddStock(const Stock& s)
{
    insert(db_,
           "INSERT INTO QXEST (CODFILIAL, CODPROD, CUSTOFIN, CUSTOREAL, CUSTOREP, CUSTOCONT)"
           " VALUES (?, ?, ?, ?, ?, ?)",
           {s.codfilial, s.codprod, bound(s.custofin), bound(s.custoreal), bound(s.custorep), bound(s.custocont)});
}

void StoreFixture::AddOneItemSale(const OneItemSale& s)
{
    AddHeader({.vltotal = s.vltotal,
               .vltabela = s.vltabela,
               .vlatend = s.vlatend,
               .numitens = s.numitens,
               .vlsubtotal = s.vlsubtotal,
               .numcaixafiscal = s.numcaixafiscal});
    AddReceivable(1, s.receivable);
    AddProduct(s.codprod, s.tipomerc, s.descricao);
    AddStock({.codprod = s.codprod});
    AddItem({.codprod = s.codprod,
             .vlsubtotitem = s.vlsubtotitem,
             .qt = s.qt,
             .pvenda = s.pvenda,
             .ptabela = s.ptabela,
             .perdesc = s.perdesc});
}

void StoreFixture::AddOneItemSale()
{
    AddOneItemSale(OneItemSale{});
}

} // namespace nuvexo::testing
