#pragma once

#include "platform/sqlite/SqliteHandles.h"

#include <QString>
#include <QTemporaryDir>
#include <optional>

namespace nuvexo::testing {

using Number = std::optional<double>; // std::nullopt stores NULL

// Runs the statements on a SQLite file, creating it when missing; fails the test on error.
void ExecOnSqliteFile(const QString& path, const QString& sql);

// A small SQLite store in a temporary folder, with the six tables, built row by row.
class StoreFixture {
public:
    StoreFixture();
    ~StoreFixture();
    StoreFixture(const StoreFixture&) = delete;
    StoreFixture& operator=(const StoreFixture&) = delete;

    QString Path() const;      // the store file
    QString ConnectId() const; // "sqlite:" + Path()
    QString Folder() const;    // the temporary folder, removed with the fixture

    static QString Today(); // local date, yyyy-MM-dd
    static QString DaysAgo(int days);

    void Exec(const QString& sql); // any statement; fails the test on error

    struct Header {
        QString data = Today();
        qint64 numpedecf = 1;
        std::optional<qint64> numcupom = 1;
        Number vltotal = 0, vltabela = 0, vlatend = 0;
        Number vlcustofin = 0, vlcustoreal = 0, vlcustorep = 0, vlcustocont = 0;
        std::optional<qint64> numitens = 0;
        Number vlsubtotal = 0, vldesconto = 0;
        std::optional<qint64> numcaixafiscal = 1;
    };
    struct Item {
        qint64 numpedecf = 1;
        double numseq = 1;
        QString codfilial = QStringLiteral("1");
        qint64 codprod = 1;
        Number vlcustofin = 0, vlcustoreal = 0, vlcustorep = 0, vlcustocont = 0;
        Number vlsubtotitem = 0;
        double qt = 1, pvenda = 0, ptabela = 0;
        Number poriginal = 0, perdesc = 0;
        Number custofinest = 0, codicmtab = 0, percom = 0, txvenda = 0;
    };
    struct BasketRow {
        qint64 numpedecf = 1;
        double numseq = 1;
        QString codfilial = QStringLiteral("1");
        qint64 codprod = 1;
        qint64 codprodmp = 2;
        double vlcustofin = 0, vlcustoreal = 0;
        Number vlcustorep = 0, vlcustocont = 0;
        Number qtmp = 1;
        double pvenda = 0, ptabela = 0;
        Number vlsubtotitem = 0;
    };
    struct Stock {
        QString codfilial = QStringLiteral("1");
        qint64 codprod = 1;
        Number custofin = 0, custoreal = 0, custorep = 0, custocont = 0;
    };

    // A one-item sale with its product, stock row and one receivable. As it stands it passes every
    // check: one item of two at 9.00 (table price 10.00, 10 % off); tests change what they need.
    struct OneItemSale {
        Number vltotal = 18, vltabela = 20, vlatend = 18, vlsubtotal = 18;
        std::optional<qint64> numitens = 0;
        std::optional<qint64> numcaixafiscal = 1;
        qint64 codprod = 501;
        double qt = 2, pvenda = 9, ptabela = 10;
        Number vlsubtotitem = 18, perdesc = 10;
        QString tipomerc = QStringLiteral("PA");
        QString descricao = QString(); // none: NULL
        double receivable = 18;
    };

    void AddHeader(const Header& header);
    void AddItem(const Item& item);
    void AddBasketRow(const BasketRow& row);
    void AddReceivable(qint64 duplic, double valor);
    void AddProduct(qint64 codprod, const QString& tipomerc, const QString& descricao = {});
    void AddStock(const Stock& stock);
    void AddOneItemSale(const OneItemSale& sale);
    void AddOneItemSale(); // as it stands

private:
    QTemporaryDir folder_;
    SqliteDatabase db_;
};

} // namespace nuvexo::testing
