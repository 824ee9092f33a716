/*
 * Creates a SQLite store in a temporary folder with the demo schema, for tests to fill and then
 * reach by path or connect id. The Add methods turn their structs into a list of bound values and
 * pass it to one insert helper, where an unset optional becomes SQL NULL. AddOneItemSale builds a
 * whole small sale from the other Add methods. A constructor that cannot set up the store throws,
 * while a failed statement later marks the test as failed and lets it continue.
 */
#include "testsupport/core/StoreFixture.h"

#include "demo/StoreSchema.h"
#include "platform/system/Error.h"

#include <QDate>
#include <QDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <variant>
#include <vector>

namespace nuvexo::testing {

namespace {

using Bound = std::variant<std::monostate, qint64, double, QString>;

// An unset value becomes the empty alternative of the variant, which insert binds as NULL.
Bound bound(const Number& value)
{
    return value ? Bound(*value) : Bound();
}

// The test is for presence, not value: a set 0 is stored as 0, and only an unset optional as NULL.
Bound bound(const std::optional<qint64>& value)
{
    return value ? Bound(*value) : Bound();
}

// Runs one INSERT with its values bound in order; a failure fails the calling test.
void insert(sqlite3* db, const char* sql, const std::vector<Bound>& values)
{
    int rc = SQLITE_OK;
    // The length -1 makes SQLite read the text up to its terminating NUL. The owner releases the
    // statement on every way out, the early return included.
    const SqliteStatement owned = PrepareSqliteStatement(db, sql, -1, nullptr, rc);
    sqlite3_stmt* statement = owned.get();
    if (rc != SQLITE_OK) {
        ADD_FAILURE() << "cannot prepare " << sql << ": " << sqlite3_errmsg(db);
        return;
    }
    // Values meet their placeholders by position alone, so the list must match the SQL in number
    // and order. The variant's alternative picks the bind call, and with it the SQLite type.
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int index = static_cast<int>(i) + 1; // SQLite binds are 1-based
        const Bound& value = values[i];
        if (const auto* integer = std::get_if<qint64>(&value)) {
            sqlite3_bind_int64(statement, index, *integer);
        } else if (const auto* real = std::get_if<double>(&value)) {
            sqlite3_bind_double(statement, index, *real);
        } else if (const auto* text = std::get_if<QString>(&value)) {
            const QByteArray utf8 = text->toUtf8();
            // SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because utf8 is
            // destroyed at the end of this branch, before the statement runs.
            sqlite3_bind_text(statement, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(statement, index);
        }
    }
    // An INSERT without RETURNING yields no rows, so success is SQLITE_DONE rather than SQLITE_OK;
    // a broken constraint, for example, ends up in the failure.
    if (sqlite3_step(statement) != SQLITE_DONE)
        ADD_FAILURE() << "cannot run " << sql << ": " << sqlite3_errmsg(db);
}

} // namespace

// Opens a connection of its own by path, where Exec uses the fixture's. A missing file is created,
// so this also serves for databases other than the store.
void ExecOnSqliteFile(const QString& path, const QString& sql)
{
    int rc = SQLITE_OK;
    const SqliteDatabase db =
        OpenSqliteHandle(path.toUtf8().constData(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, rc);
    ASSERT_EQ(rc, SQLITE_OK) << path.toStdString();
    char* error = nullptr;
    // sqlite3_exec runs several statements separated by semicolons and stops at the first that
    // fails; earlier ones keep their effect unless the text opened a transaction.
    if (sqlite3_exec(db.get(), sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK)
        ADD_FAILURE() << "cannot run " << sql.toStdString() << " on " << path.toStdString() << ": " << error;
    // Freeing null does nothing, so this line serves both success and failure.
    sqlite3_free(error);
}

// Throws because ASSERT macros return and cannot be used in a constructor. The folder is checked
// first, as the database path lies inside it.
StoreFixture::StoreFixture()
{
    if (!folder_.isValid())
        throw Error(QStringLiteral("cannot create a temporary folder: ") + folder_.errorString());
    int rc = SQLITE_OK;
    db_ = OpenSqliteHandle(Path().toUtf8().constData(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, rc);
    // Without a handle there is no connection to ask for its message, so the text comes from the
    // result code.
    if (rc != SQLITE_OK)
        throw Error(db_ ? QString::fromUtf8(sqlite3_errmsg(db_.get())) : QString::fromUtf8(sqlite3_errstr(rc)));
    demo::CreateStoreSchema(db_.get());
}

StoreFixture::~StoreFixture() = default;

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

// Counts back from the local date and gives ISO text, year first: on the first of March in a leap
// year, DaysAgo(1) ends in 02-29. A negative count gives a later day.
QString StoreFixture::DaysAgo(int days)
{
    return QDate::currentDate().addDays(-days).toString(Qt::ISODate);
}

void StoreFixture::Exec(const QString& sql)
{
    char* error = nullptr;
    // SQLite can fail without setting error, in which case the connection's own message is used.
    if (sqlite3_exec(db_.get(), sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK)
        ADD_FAILURE() << "cannot run " << sql.toStdString() << ": " << (error ? error : sqlite3_errmsg(db_.get()));
    sqlite3_free(error);
}

// Fourteen columns, fourteen placeholders and fourteen values; a new column must be added at the
// same place in all three. The date and NUMPEDECF are plain values, so they cannot be stored as
// NULL, while the others can be left unset.
void StoreFixture::AddHeader(const Header& h)
{
    insert(db_.get(),
           "INSERT INTO QXPEDCECF (DATA, NUMPEDECF, NUMCUPOM, VLTOTAL, VLTABELA, VLATEND, VLCUSTOFIN, VLCUSTOREAL,"
           " VLCUSTOREP, VLCUSTOCONT, NUMITENS, VLSUBTOTAL, VLDESCONTO, NUMCAIXAFISCAL)"
           " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
           {h.data, h.numpedecf, bound(h.numcupom), bound(h.vltotal), bound(h.vltabela), bound(h.vlatend),
            bound(h.vlcustofin), bound(h.vlcustoreal), bound(h.vlcustorep), bound(h.vlcustocont), bound(h.numitens),
            bound(h.vlsubtotal), bound(h.vldesconto), bound(h.numcaixafiscal)});
}

// The values passed without bound() cannot be NULL here. Among them are NUMSEQ, CODPROD, QT,
// PVENDA and PTABELA, the fields that the data module's item set declares notNull.
void StoreFixture::AddItem(const Item& i)
{
    insert(db_.get(),
           "INSERT INTO QXPEDIECF (NUMPEDECF, NUMSEQ, CODFILIAL, CODPROD, VLCUSTOFIN, VLCUSTOREAL, VLCUSTOREP,"
           " VLCUSTOCONT, VLSUBTOTITEM, QT, PVENDA, PTABELA, PORIGINAL, PERDESC, CUSTOFINEST, CODICMTAB, PERCOM,"
           " TXVENDA) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
           {i.numpedecf, i.numseq, i.codfilial, i.codprod, bound(i.vlcustofin), bound(i.vlcustoreal),
            bound(i.vlcustorep), bound(i.vlcustocont), bound(i.vlsubtotitem), i.qt, i.pvenda, i.ptabela,
            bound(i.poriginal), bound(i.perdesc), bound(i.custofinest), bound(i.codicmtab), bound(i.percom),
            bound(i.txvenda)});
}

// Unlike in an item, VLCUSTOFIN and VLCUSTOREAL are required here, in line with the notNull fields
// of the data module's basket set.
void StoreFixture::AddBasketRow(const BasketRow& r)
{
    insert(db_.get(),
           "INSERT INTO QXPEDIECFCESTA (NUMPEDECF, NUMSEQ, CODFILIAL, CODPROD, CODPRODMP, VLCUSTOFIN, VLCUSTOREAL,"
           " VLCUSTOREP, VLCUSTOCONT, QTMP, PVENDA, PTABELA, VLSUBTOTITEM)"
           " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
           {r.numpedecf, r.numseq, r.codfilial, r.codprod, r.codprodmp, r.vlcustofin, r.vlcustoreal,
            bound(r.vlcustorep), bound(r.vlcustocont), bound(r.qtmp), r.pvenda, r.ptabela, bound(r.vlsubtotitem)});
}

// PREST is the literal '1' in each row, so duplic is what links a receivable to its sale and tells
// rows apart.
void StoreFixture::AddReceivable(qint64 duplic, double valor)
{
    insert(db_.get(), "INSERT INTO QXPRESTECF (DUPLIC, PREST, VALOR) VALUES (?, '1', ?)", {duplic, valor});
}

void StoreFixture::AddProduct(qint64 codprod, const QString& tipomerc, const QString& descricao)
{
    // A null QString would be bound as empty text, so it is turned into NULL by hand. An empty but
    // non-null string is still stored as empty text, which lets a test set up either case.
    insert(db_.get(), "INSERT INTO QXPRODUT (CODPROD, DESCRICAO, TIPOMERC) VALUES (?, ?, ?)",
           {codprod, descricao.isNull() ? Bound() : Bound(descricao), tipomerc.isNull() ? Bound() : Bound(tipomerc)});
}

void StoreFixture::AddStock(const Stock& s)
{
    insert(db_.get(),
           "INSERT INTO QXEST (CODFILIAL, CODPROD, CUSTOFIN, CUSTOREAL, CUSTOREP, CUSTOCONT)"
           " VALUES (?, ?, ?, ?, ?, ?)",
           {s.codfilial, s.codprod, bound(s.custofin), bound(s.custoreal), bound(s.custorep), bound(s.custocont)});
}

// Product, stock and item get the same codprod, so that queries joining them find one another's
// rows. The receivable is filed under number 1, and whatever is not named here, such as the costs,
// keeps its struct's default. Designated initializers must follow the order in which the struct
// declares its fields.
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
