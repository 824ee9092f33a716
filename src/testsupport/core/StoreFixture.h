#pragma once

#include <QString>
#include <QTemporaryDir>
#include <optional>

struct sqlite3;

namespace nuvexo::testing {

using Number = std::optional<double>; // std::nullopt stores NULL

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

    static QString Today();          // local date, yyyy-MM-dd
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

    void AddHeader(const Header& header);
    void AddItem(const Item& item);
    void AddBasketRow(const BasketRow& row);
    void AddReceivable(qint64 duplic, double valor);
    void AddProduct(qint64 codprod, const QString& tipomerc, const QString& descricao = {});
    void AddStock(const Stock& stock);

private:
    QTemporaryDir folder_;
    sqlite3* db_ = nullptr;
};

} // namespace nuvexo::testing
