#include "demo/DemoStore.h"

#include "demo/StoreSchema.h"
#include "platform/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace nuvexo::demo {

namespace {

// Money is held in cents, percentages in hundredths of a percent and quantities in
// thousandths, so every value the store receives is an exact decimal turned into the nearest
// double once; the cost rule works on those decimals exactly.

enum class Kind { Regular, Component, Kit, Basket };

// State tax, commission and federal tax percentages, in hundredths of a percent.
struct Taxes {
    int icms;
    int percom;
    int txvenda;
};

constexpr Taxes kBasicFood{700, 100, 0};
constexpr Taxes kFresh{0, 100, 0};
constexpr Taxes kGrocery{1200, 150, 365};
constexpr Taxes kDrinks{2500, 200, 925};
constexpr Taxes kHousehold{1800, 150, 925};
constexpr Taxes kTaxFree{0, 0, 0}; // baskets: taxed through their components

struct Product {
    int code;
    const char* name;
    std::int64_t ptabela; // cents
    Kind kind;
    bool weighed;
    Taxes taxes;
};

// Components are sold only inside the baskets, so the cost rules keep one row per item.
constexpr std::array kProducts{
    Product{2001, "Leite UHT Integral 1L", 549, Kind::Regular, false, kBasicFood},
    Product{2002, "Pão de Forma Tradicional 500g", 899, Kind::Regular, false, kGrocery},
    Product{2003, "Manteiga com Sal 200g", 1290, Kind::Regular, false, kGrocery},
    Product{2004, "Queijo Mussarela Fatiado kg", 4990, Kind::Regular, true, kGrocery},
    Product{2005, "Presunto Cozido Fatiado kg", 3290, Kind::Regular, true, kGrocery},
    Product{2006, "Banana Prata kg", 699, Kind::Regular, true, kFresh},
    Product{2007, "Tomate Italiano kg", 849, Kind::Regular, true, kFresh},
    Product{2008, "Batata Inglesa kg", 599, Kind::Regular, true, kFresh},
    Product{2009, "Cebola kg", 549, Kind::Regular, true, kFresh},
    Product{2010, "Maçã Gala kg", 1099, Kind::Regular, true, kFresh},
    Product{2011, "Carne Moída Patinho kg", 4290, Kind::Regular, true, kBasicFood},
    Product{2012, "Frango Inteiro Congelado kg", 1390, Kind::Regular, true, kBasicFood},
    Product{2013, "Ovos Brancos Dúzia", 1190, Kind::Regular, false, kBasicFood},
    Product{2014, "Iogurte Natural 170g", 329, Kind::Regular, false, kGrocery},
    Product{2015, "Refrigerante Guaraná 2L", 899, Kind::Regular, false, kDrinks},
    Product{2016, "Água Mineral sem Gás 1,5L", 299, Kind::Regular, false, kDrinks},
    Product{2017, "Cerveja Pilsen Lata 350ml", 389, Kind::Regular, false, kDrinks},
    Product{2018, "Suco de Laranja Integral 1L", 1290, Kind::Regular, false, kDrinks},
    Product{2019, "Biscoito Cream Cracker 400g", 579, Kind::Regular, false, kGrocery},
    Product{2020, "Achocolatado em Pó 400g", 849, Kind::Regular, false, kGrocery},
    Product{2021, "Molho de Tomate Tradicional 340g", 299, Kind::Regular, false, kGrocery},
    Product{2022, "Extrato de Tomate 190g", 349, Kind::Regular, false, kGrocery},
    Product{2023, "Milho Verde em Conserva 170g", 379, Kind::Regular, false, kGrocery},
    Product{2024, "Sardinha em Óleo 125g", 699, Kind::Regular, false, kGrocery},
    Product{2025, "Detergente Líquido 500ml", 279, Kind::Regular, false, kHousehold},
    Product{2026, "Sabão em Pó 1,6kg", 2290, Kind::Regular, false, kHousehold},
    Product{2027, "Amaciante de Roupas 2L", 1790, Kind::Regular, false, kHousehold},
    Product{2028, "Água Sanitária 2L", 699, Kind::Regular, false, kHousehold},
    Product{2029, "Papel Higiênico Folha Dupla 12 Rolos", 2390, Kind::Regular, false, kHousehold},
    Product{2030, "Creme Dental 90g", 549, Kind::Regular, false, kHousehold},
    Product{2031, "Sabonete em Barra 85g", 259, Kind::Regular, false, kHousehold},
    Product{2032, "Xampu 350ml", 1890, Kind::Regular, false, kHousehold},
    Product{2033, "Margarina com Sal 500g", 899, Kind::Regular, false, kGrocery},
    Product{2034, "Requeijão Cremoso 200g", 899, Kind::Regular, false, kGrocery},
    Product{2035, "Linguiça Toscana kg", 2490, Kind::Regular, true, kBasicFood},
    Product{2036, "Pão Francês kg", 1690, Kind::Regular, true, kBasicFood},
    Product{3001, "Arroz Tipo 1 5kg", 2690, Kind::Component, false, kBasicFood},
    Product{3002, "Feijão Carioca 1kg", 899, Kind::Component, false, kBasicFood},
    Product{3003, "Açúcar Cristal 5kg", 2190, Kind::Component, false, kBasicFood},
    Product{3004, "Óleo de Soja 900ml", 799, Kind::Component, false, kBasicFood},
    Product{3005, "Café Torrado e Moído 500g", 1990, Kind::Component, false, kBasicFood},
    Product{3006, "Macarrão Espaguete 500g", 449, Kind::Component, false, kBasicFood},
    Product{3007, "Sal Refinado 1kg", 299, Kind::Component, false, kBasicFood},
    Product{3008, "Farinha de Mandioca 1kg", 749, Kind::Component, false, kBasicFood},
    Product{3009, "Leite em Pó Integral 400g", 1890, Kind::Component, false, kBasicFood},
    Product{4001, "Cesta Básica Família", 0, Kind::Kit, false, kTaxFree},
    Product{4002, "Cesta Básica Econômica", 0, Kind::Basket, false, kTaxFree},
};

// One basket row per unit: a component that goes in twice has two rows.
const std::vector<int> kFamilyBasket{3001, 3002, 3002, 3003, 3004, 3004, 3005, 3006, 3006, 3007, 3008, 3009};
const std::vector<int> kEconomyBasket{3001, 3002, 3003, 3004, 3006, 3007};

constexpr int kFamilyBasketCode = 4001;
constexpr int kEconomyBasketCode = 4002;
// Price of a basket: its components' table prices less this share, in hundredths of a percent.
constexpr int kBasketDiscount = 800;
// Discounts of promotional items, in percent.
constexpr std::array kPromotions{5, 8, 10, 12, 15, 20};

constexpr char kBranch[] = "1";
constexpr int kOtherSalesToday = 5;
constexpr int kSalesPerHistoryDay = 8;
constexpr std::int64_t kFirstOrder = 100001;
constexpr std::int64_t kFirstCoupon = 20001;

// A deterministic generator of its own, so a seed gives the same store with every library.
class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int between(int low, int high) // both included
    {
        return low + static_cast<int>(next() % static_cast<std::uint64_t>(high - low + 1));
    }
    bool chance(int percent) { return between(1, 100) <= percent; }

private:
    std::uint64_t state_;
};

std::int64_t divideRounded(std::int64_t value, std::int64_t divisor) // half away from zero
{
    return value >= 0 ? (value + divisor / 2) / divisor : -((-value + divisor / 2) / divisor);
}

double fromCents(std::int64_t cents)
{
    return static_cast<double>(cents) / 100.0; // one correctly rounded division: the nearest double
}

double fromMicros(std::int64_t micros)
{
    return static_cast<double>(micros) / 1e6;
}

struct Stock {
    std::int64_t fin, real, rep, cont; // cents
};

const Product& productByCode(int code)
{
    for (const Product& product : kProducts)
        if (product.code == code)
            return product;
    throw Error(QStringLiteral("No demo product %1").arg(code));
}

Stock componentStock(const Product& product)
{
    const std::int64_t fin = divideRounded(product.ptabela * 62, 100);
    return {fin, fin - divideRounded(fin * 3, 100), fin + divideRounded(fin * 4, 100), fin - divideRounded(fin, 100)};
}

const std::vector<int>& basketComponents(int code)
{
    return code == kFamilyBasketCode ? kFamilyBasket : kEconomyBasket;
}

// A basket's stock cost is what its rows cost, its table price what they list for.
Stock stockOf(const Product& product)
{
    if (product.kind != Kind::Kit && product.kind != Kind::Basket)
        return componentStock(product);
    Stock sum{0, 0, 0, 0};
    for (int code : basketComponents(product.code)) {
        const Stock part = componentStock(productByCode(code));
        sum.fin += part.fin;
        sum.real += part.real;
        sum.rep += part.rep;
        sum.cont += part.cont;
    }
    return sum;
}

std::int64_t tablePrice(const Product& product)
{
    if (product.kind != Kind::Kit && product.kind != Kind::Basket)
        return product.ptabela;
    std::int64_t sum = 0;
    for (int code : basketComponents(product.code))
        sum += productByCode(code).ptabela;
    return sum;
}

struct BasketRow {
    int componentCode;
    std::int64_t pvenda, ptabela; // cents
    Stock cost;
};

struct Item {
    const Product* product;
    int numseq;
    std::int64_t qt;                        // thousandths
    std::int64_t pvenda, ptabela, subtotal; // cents
    Stock stock;                            // cents
    std::int64_t vlcustofin, vlcustoreal;   // micros
    double perdesc;
    std::vector<BasketRow> basket;
};

struct Sale {
    QString data;
    std::int64_t numpedecf = 0, numcupom = 0;
    int caixa = 1;
    std::vector<Item> items;
    std::int64_t vltotal = 0, vltabela = 0, vlsubtotal = 0; // cents
    long double custofin = 0, custoreal = 0, custorep = 0, custocont = 0;
    std::vector<std::int64_t> receivables; // cents
};

// The cost the point-of-sale routine stores: the stock cost plus the taxes and commission on
// the price, exact in decimal as the database's cost rule computes it.
std::int64_t costWithAddition(std::int64_t stockCents, std::int64_t pvenda, const Taxes& taxes)
{
    return stockCents * 10000 + pvenda * (taxes.icms + taxes.percom + taxes.txvenda);
}

Item makeItem(const Product& product, int numseq, std::int64_t qt, std::int64_t pvenda)
{
    Item item{&product, numseq, qt, pvenda, tablePrice(product), 0, stockOf(product), 0, 0, 0, {}};
    item.vlcustofin = costWithAddition(item.stock.fin, pvenda, product.taxes);
    item.vlcustoreal = costWithAddition(item.stock.real, pvenda, product.taxes);
    item.perdesc = AuditedDiscountPercentage(fromCents(item.ptabela), fromCents(pvenda));
    if (product.kind == Kind::Kit || product.kind == Kind::Basket) {
        // The rows' sale prices share the basket's price in proportion and add up to it.
        const std::vector<int>& codes = basketComponents(product.code);
        std::int64_t left = pvenda;
        for (std::size_t i = 0; i < codes.size(); ++i) {
            const Product& part = productByCode(codes[i]);
            const std::int64_t share =
                i + 1 == codes.size() ? left : divideRounded(part.ptabela * pvenda, item.ptabela);
            left -= share;
            item.basket.push_back({part.code, share, part.ptabela, componentStock(part)});
        }
    }
    return item;
}

const Product& pickRegular(SplitMix64& rng)
{
    static const std::vector<const Product*> regular = [] {
        std::vector<const Product*> list;
        for (const Product& product : kProducts)
            if (product.kind == Kind::Regular)
                list.push_back(&product);
        return list;
    }();
    return *regular[static_cast<std::size_t>(rng.between(0, static_cast<int>(regular.size()) - 1))];
}

std::int64_t promotionalPrice(SplitMix64& rng, std::int64_t ptabela)
{
    const int off = kPromotions[static_cast<std::size_t>(rng.between(0, static_cast<int>(kPromotions.size()) - 1))];
    return divideRounded(ptabela * (100 - off), 100);
}

Item randomItem(SplitMix64& rng, int numseq, bool promotion)
{
    const Product& product = pickRegular(rng);
    const std::int64_t qt =
        product.weighed ? rng.between(150, 2500) : (rng.chance(75) ? 1000 : rng.between(2, 4) * 1000);
    const std::int64_t pvenda = promotion ? promotionalPrice(rng, product.ptabela) : product.ptabela;
    return makeItem(product, numseq, qt, pvenda);
}

Item basketItem(int code, int numseq)
{
    const Product& product = productByCode(code);
    const std::int64_t ptabela = tablePrice(product);
    return makeItem(product, numseq, 1000, divideRounded(ptabela * (10000 - kBasketDiscount), 10000));
}

// Header totals from the items. Each weighed item's subtotal is rounded so that the subtotals
// add up to the rounded exact total, which keeps a long sale within the audit's tolerance.
void totalSale(Sale& sale)
{
    std::int64_t exactSale = 0, exactTable = 0; // hundred-thousandths
    sale.vlsubtotal = 0;
    sale.custofin = sale.custoreal = sale.custorep = sale.custocont = 0;
    for (Item& item : sale.items) {
        const std::int64_t before = divideRounded(exactSale, 1000);
        exactSale += item.qt * item.pvenda;
        exactTable += item.qt * item.ptabela;
        item.subtotal = divideRounded(exactSale, 1000) - before;
        sale.vlsubtotal += item.subtotal;
        const long double qt = item.qt / 1000.0L;
        sale.custofin += qt * (item.vlcustofin / 1e6L);
        sale.custoreal += qt * (item.vlcustoreal / 1e6L);
        sale.custorep += qt * (item.stock.rep / 100.0L);
        sale.custocont += qt * (item.stock.cont / 100.0L);
    }
    sale.vltotal = divideRounded(exactSale, 1000);
    sale.vltabela = divideRounded(exactTable, 1000);
    sale.receivables = {sale.vltotal};
}

// Handles that free themselves on every way out, also when the writer's constructor throws.
struct Connection {
    sqlite3* handle = nullptr;
    ~Connection() { sqlite3_close(handle); }
    operator sqlite3*() const { return handle; }
};
struct Statement {
    sqlite3_stmt* handle = nullptr;
    ~Statement() { sqlite3_finalize(handle); }
    operator sqlite3_stmt*() const { return handle; }
};

// Builds consistent sales in order and writes them through prepared statements.
class StoreWriter {
public:
    StoreWriter(const QString& path, const DemoStoreOptions& options)
        : rng_(options.seed), order_(kFirstOrder), coupon_(kFirstCoupon)
    {
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(path.toUtf8().constData(), &db_.handle, flags, nullptr) != SQLITE_OK)
            fail();
        // A half-written demo store is discarded, so it needs no journal.
        exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -65536");
        CreateStoreSchema(db_);
        exec("BEGIN");
        header_.handle =
            prepare("INSERT INTO QXPEDCECF (DATA, NUMPEDECF, NUMCUPOM, VLTOTAL, VLTABELA, VLATEND, VLCUSTOFIN,"
                    " VLCUSTOREAL, VLCUSTOREP, VLCUSTOCONT, NUMITENS, VLSUBTOTAL, VLDESCONTO, NUMCAIXAFISCAL)"
                    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
        item_.handle =
            prepare("INSERT INTO QXPEDIECF (NUMPEDECF, NUMSEQ, CODFILIAL, CODPROD, VLCUSTOFIN, VLCUSTOREAL,"
                    " VLCUSTOREP, VLCUSTOCONT, VLSUBTOTITEM, QT, PVENDA, PTABELA, PORIGINAL, PERDESC,"
                    " CUSTOFINEST, CODICMTAB, PERCOM, TXVENDA)"
                    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)");
        basket_.handle =
            prepare("INSERT INTO QXPEDIECFCESTA (NUMPEDECF, NUMSEQ, CODFILIAL, CODPROD, CODPRODMP, VLCUSTOFIN,"
                    " VLCUSTOREAL, VLCUSTOREP, VLCUSTOCONT, QTMP, PVENDA, PTABELA, VLSUBTOTITEM)"
                    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
        receivable_.handle = prepare("INSERT INTO QXPRESTECF (DUPLIC, PREST, VALOR) VALUES (?1, ?2, ?3)");
        writeCatalogue();
    }

    SplitMix64& rng() { return rng_; }

    Sale newSale(const QString& data, int itemCount, int basketCode)
    {
        Sale sale;
        sale.data = data;
        sale.numpedecf = order_++;
        sale.numcupom = coupon_++;
        sale.caixa = rng_.between(1, 6);
        const int regular = basketCode ? itemCount - 1 : itemCount;
        for (int seq = 1; seq <= regular; ++seq)
            sale.items.push_back(randomItem(rng_, seq, rng_.chance(25)));
        if (basketCode)
            sale.items.push_back(basketItem(basketCode, itemCount));
        totalSale(sale);
        return sale;
    }

    void write(const Sale& sale)
    {
        bind(header_, 1, sale.data);
        bind(header_, 2, sale.numpedecf);
        bind(header_, 3, sale.numcupom);
        bind(header_, 4, fromCents(sale.vltotal));
        bind(header_, 5, fromCents(sale.vltabela));
        bind(header_, 6, fromCents(sale.vltotal));
        bind(header_, 7, static_cast<double>(sale.custofin));
        bind(header_, 8, static_cast<double>(sale.custoreal));
        bind(header_, 9, static_cast<double>(sale.custorep));
        bind(header_, 10, static_cast<double>(sale.custocont));
        bind(header_, 11, static_cast<std::int64_t>(sale.items.size()));
        bind(header_, 12, fromCents(sale.vlsubtotal));
        bind(header_, 13, fromCents(sale.vltabela - sale.vltotal));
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
            bind(receivable_, 3, fromCents(sale.receivables[i]));
            step(receivable_);
        }
    }

    void commit() { exec("COMMIT"); }
    std::int64_t basketRows() const { return basketRows_; }

private:
    void writeCatalogue()
    {
        const Statement product{prepare("INSERT INTO QXPRODUT (CODPROD, DESCRICAO, TIPOMERC) VALUES (?1, ?2, ?3)")};
        const Statement stock{prepare("INSERT INTO QXEST (CODFILIAL, CODPROD, CUSTOFIN, CUSTOREAL, CUSTOREP, CUSTOCONT)"
                                      " VALUES (?1, ?2, ?3, ?4, ?5, ?6)")};
        for (const Product& entry : kProducts) {
            const char* type = entry.kind == Kind::Kit ? "KT" : entry.kind == Kind::Basket ? "CB" : "L";
            bind(product, 1, static_cast<std::int64_t>(entry.code));
            bind(product, 2, QString::fromUtf8(entry.name));
            bind(product, 3, QString::fromLatin1(type));
            step(product);
            const Stock cost = stockOf(entry);
            bind(stock, 1, kBranch);
            bind(stock, 2, static_cast<std::int64_t>(entry.code));
            bind(stock, 3, fromCents(cost.fin));
            bind(stock, 4, fromCents(cost.real));
            bind(stock, 5, fromCents(cost.rep));
            bind(stock, 6, fromCents(cost.cont));
            step(stock);
        }
    }

    void writeItem(std::int64_t numpedecf, const Item& item)
    {
        const Taxes& taxes = item.product->taxes;
        bind(item_, 1, numpedecf);
        bind(item_, 2, static_cast<std::int64_t>(item.numseq));
        bind(item_, 3, kBranch);
        bind(item_, 4, static_cast<std::int64_t>(item.product->code));
        bind(item_, 5, fromMicros(item.vlcustofin));
        bind(item_, 6, fromMicros(item.vlcustoreal));
        bind(item_, 7, fromCents(item.stock.rep));
        bind(item_, 8, fromCents(item.stock.cont));
        bind(item_, 9, fromCents(item.subtotal));
        bind(item_, 10, static_cast<double>(item.qt) / 1000.0);
        bind(item_, 11, fromCents(item.pvenda));
        bind(item_, 12, fromCents(item.ptabela));
        bind(item_, 13, fromCents(item.ptabela));
        bind(item_, 14, item.perdesc);
        bind(item_, 15, fromCents(item.stock.fin));
        bind(item_, 16, fromCents(taxes.icms));
        bind(item_, 17, fromCents(taxes.percom));
        bind(item_, 18, fromCents(taxes.txvenda));
        step(item_);
    }

    void writeBasketRow(std::int64_t numpedecf, const Item& item, const BasketRow& row)
    {
        bind(basket_, 1, numpedecf);
        bind(basket_, 2, static_cast<std::int64_t>(item.numseq));
        bind(basket_, 3, kBranch);
        bind(basket_, 4, static_cast<std::int64_t>(item.product->code));
        bind(basket_, 5, static_cast<std::int64_t>(row.componentCode));
        bind(basket_, 6, fromCents(row.cost.fin));
        bind(basket_, 7, fromCents(row.cost.real));
        bind(basket_, 8, fromCents(row.cost.rep));
        bind(basket_, 9, fromCents(row.cost.cont));
        bind(basket_, 10, 1.0);
        bind(basket_, 11, fromCents(row.pvenda));
        bind(basket_, 12, fromCents(row.ptabela));
        bind(basket_, 13, fromCents(row.pvenda));
        step(basket_);
        ++basketRows_;
    }

    [[noreturn]] void fail() const
    {
        throw Error(db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("Cannot open the demo store"));
    }

    void exec(const char* sql)
    {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail();
    }

    sqlite3_stmt* prepare(const char* sql)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK)
            fail();
        return statement;
    }

    void bind(sqlite3_stmt* statement, int index, std::int64_t value) { sqlite3_bind_int64(statement, index, value); }
    void bind(sqlite3_stmt* statement, int index, double value) { sqlite3_bind_double(statement, index, value); }
    void bind(sqlite3_stmt* statement, int index, const char* constant)
    {
        sqlite3_bind_text(statement, index, constant, -1, SQLITE_STATIC);
    }
    void bind(sqlite3_stmt* statement, int index, const QString& value)
    {
        const QByteArray utf8 = value.toUtf8();
        sqlite3_bind_text(statement, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    }

    void step(sqlite3_stmt* statement)
    {
        const int rc = sqlite3_step(statement);
        sqlite3_reset(statement);
        if (rc != SQLITE_DONE)
            fail();
    }

    SplitMix64 rng_;
    Connection db_; // declared first: closed after the statements are finalized
    Statement header_;
    Statement item_;
    Statement basket_;
    Statement receivable_;
    std::int64_t order_;
    std::int64_t coupon_;
    std::int64_t basketRows_ = 0;
};

// The latest sale's deliberate divergences, each caught by exactly one check.
void spoilLatestSale(SplitMix64& rng, Sale& sale)
{
    // The first item's CUSTOFIN was stored from an outdated stock cost.
    Item& stale = sale.items[0];
    stale.vlcustofin += 35 * 10000;
    // The second item is on promotion and its discount was stored with two decimals only.
    Item& promoted = sale.items[1];
    promoted = makeItem(*promoted.product, promoted.numseq, promoted.qt, promotionalPrice(rng, promoted.ptabela));
    totalSale(sale);
    const double exact = promoted.perdesc;
    promoted.perdesc = std::round(exact * 100) / 100;
    if (promoted.perdesc == exact)
        promoted.perdesc += 0.01;
    // The header's subtotal counts one real too many.
    sale.vlsubtotal += 100;
    // One payment of up to R$ 5,00 never reached the receivables.
    const std::int64_t missing = std::min<std::int64_t>(500, sale.vltotal / 2);
    const std::int64_t card = divideRounded(sale.vltotal * 6, 10);
    sale.receivables = {card, sale.vltotal - card - missing};
}

QString isoDate(const QDate& date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// A sale size for the history: short sales are the rule.
int historySaleSize(SplitMix64& rng, bool bulk)
{
    return bulk ? rng.between(1, 30) : rng.between(1, 12);
}

void writeHistory(StoreWriter& writer, const DemoStoreOptions& options, const QDate& today, DemoStoreSummary& summary)
{
    SplitMix64& rng = writer.rng();
    const bool bulk = options.historyItems >= 0;
    for (int day = options.historyDays; day >= 1; --day) {
        const QString data = isoDate(today.addDays(-day));
        std::int64_t quota = 0;
        if (bulk) {
            // Every day gets its share; the first days take the remainder.
            const std::int64_t days = options.historyDays;
            const std::int64_t index = options.historyDays - day;
            quota = options.historyItems / days + (index < options.historyItems % days ? 1 : 0);
        }
        int salesOfDay = 0;
        while (bulk ? quota > 0 : salesOfDay < kSalesPerHistoryDay) {
            int size = historySaleSize(rng, bulk);
            if (bulk)
                size = static_cast<int>(std::min<std::int64_t>(size, quota));
            const int basket = rng.chance(10) ? (rng.chance(50) ? kFamilyBasketCode : kEconomyBasketCode) : 0;
            writer.write(writer.newSale(data, size, basket));
            quota -= size;
            ++salesOfDay;
            ++summary.historySales;
            summary.historyItems += size;
        }
    }
}

void validate(const DemoStoreOptions& options)
{
    if (options.latestItems < 3)
        throw Error(QStringLiteral("The latest sale needs at least 3 items (two regular ones and the basket)"));
    if (options.historyDays < 0)
        throw Error(QStringLiteral("The number of days cannot be negative"));
    if (options.historyItems > 0 && options.historyDays == 0)
        throw Error(QStringLiteral("History items need at least one earlier day (--days)"));
}

// A fresh name beside the target, so the finished store can be moved into place in one step.
QString partialName(const QString& path)
{
    QTemporaryFile reserve(path + QStringLiteral(".partial-XXXXXX"));
    if (!reserve.open())
        throw Error(
            QStringLiteral("Cannot write in %1: %2").arg(QFileInfo(path).absolutePath(), reserve.errorString()));
    reserve.setAutoRemove(false);
    const QString name = reserve.fileName();
    reserve.close();
    QFile::remove(name); // SQLite creates it with the usual permissions
    return name;
}

} // namespace

double AuditedDiscountPercentage(double ptabela, double pvenda)
{
    const long double difference = static_cast<long double>(ptabela) - pvenda;
    const long double percent = difference / ptabela * 100;
    return static_cast<double>(std::nearbyintl(percent * 1e6L) * 1e-6L);
}

DemoStoreSummary WriteDemoStore(const QString& path, const DemoStoreOptions& options)
{
    validate(options);
    if (QFileInfo(path).isDir())
        throw Error(QStringLiteral("%1 is a folder").arg(path));
    if (QFileInfo::exists(path) && !options.overwrite)
        throw Error(QStringLiteral("%1 already exists; choose another path or pass --force to replace it").arg(path));

    const QDate today = options.today.isValid() ? options.today : QDate::currentDate();
    const QString partial = partialName(path);
    DemoStoreSummary summary;
    try {
        StoreWriter writer(partial, options);
        writeHistory(writer, options, today, summary);

        const QString data = isoDate(today);
        SplitMix64& rng = writer.rng();
        for (int i = 0; i < kOtherSalesToday; ++i) {
            const int basket = i == 1 ? kFamilyBasketCode : i == 3 ? kEconomyBasketCode : 0;
            writer.write(writer.newSale(data, rng.between(2, 10), basket));
        }
        Sale latest = writer.newSale(data, options.latestItems, kFamilyBasketCode);
        spoilLatestSale(rng, latest);
        writer.write(latest);
        writer.commit();

        summary.salesToday = kOtherSalesToday + 1;
        summary.latestSale = latest.numpedecf;
        summary.latestItems = options.latestItems;
        summary.basketRows = writer.basketRows();
    } catch (...) {
        QFile::remove(partial);
        throw;
    }
    if (QFileInfo::exists(path) && !options.overwrite) {
        QFile::remove(partial);
        throw Error(QStringLiteral("%1 already exists; choose another path or pass --force to replace it").arg(path));
    }
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(partial);
        throw Error(QStringLiteral("Cannot write %1: %2").arg(path, reason));
    }
    return summary;
}

namespace {

const char kUsage[] = "Usage: nuvexo-demo-store PATH [--seed N] [--items N] [--days N] [--history-items N] [--force]\n"
                      "Writes a SQLite demo store: sales on earlier days, several consistent sales today, and as the\n"
                      "latest sale of today one with a basket and deliberate divergences.\n"
                      "  --seed N           the generator's seed (default 1); the same seed gives the same store\n"
                      "  --items N          items of the latest sale of today, at least 3 (default 6)\n"
                      "  --days N           earlier days with sales (default 3)\n"
                      "  --history-items N  item rows over all earlier days (default: 8 short sales a day)\n"
                      "  --force            replace PATH when it exists\n";

struct UsageError {
    QString message;
};

std::int64_t number(const QString& option, const QString& text, std::int64_t low, std::int64_t high)
{
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok || value < low || value > high)
        throw UsageError{QStringLiteral("%1 needs a whole number from %2 to %3, not \"%4\"")
                             .arg(option)
                             .arg(low)
                             .arg(high)
                             .arg(text)};
    return value;
}

} // namespace

int RunDemoStore(const QStringList& args, QTextStream& out, QTextStream& err)
{
    DemoStoreOptions options;
    QString path;
    try {
        for (qsizetype i = 0; i < args.size(); ++i) {
            const QString& arg = args[i];
            if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
                out << kUsage;
                return 0;
            }
            if (arg == QLatin1String("--force")) {
                options.overwrite = true;
                continue;
            }
            const bool valued = arg == QLatin1String("--seed") || arg == QLatin1String("--items") ||
                                arg == QLatin1String("--days") || arg == QLatin1String("--history-items");
            if (valued) {
                if (i + 1 >= args.size())
                    throw UsageError{arg + QStringLiteral(" needs a value")};
                const QString& value = args[++i];
                if (arg == QLatin1String("--seed")) {
                    bool ok = false;
                    options.seed = value.toULongLong(&ok);
                    if (!ok)
                        throw UsageError{QStringLiteral("--seed needs a whole number, not \"%1\"").arg(value)};
                } else if (arg == QLatin1String("--items")) {
                    options.latestItems = static_cast<int>(number(arg, value, 3, 10'000'000));
                } else if (arg == QLatin1String("--days")) {
                    options.historyDays = static_cast<int>(number(arg, value, 0, 3650));
                } else {
                    options.historyItems = number(arg, value, 0, 1'000'000'000);
                }
                continue;
            }
            if (arg.startsWith(QLatin1Char('-')) && arg.size() > 1)
                throw UsageError{QStringLiteral("Unknown option %1").arg(arg)};
            if (!path.isEmpty())
                throw UsageError{QStringLiteral("Only one PATH may be given")};
            path = arg;
        }
        if (path.isEmpty())
            throw UsageError{QStringLiteral("The PATH of the store to write is missing")};
        if (options.historyItems > 0 && options.historyDays == 0)
            throw UsageError{QStringLiteral("--history-items needs --days of at least 1")};
    } catch (const UsageError& error) {
        err << "nuvexo-demo-store: " << error.message << '\n' << kUsage;
        err.flush();
        return 64;
    }

    try {
        const DemoStoreSummary summary = WriteDemoStore(path, options);
        out << QStringLiteral("Wrote %1: %2 sales today, the latest (NUMPEDECF %3) with %4 items, a basket and "
                              "deliberate divergences; %5 sales with %6 item rows on %7 earlier days; seed %8\n")
                   .arg(path)
                   .arg(summary.salesToday)
                   .arg(summary.latestSale)
                   .arg(summary.latestItems)
                   .arg(summary.historySales)
                   .arg(summary.historyItems)
                   .arg(options.historyDays)
                   .arg(options.seed);
        out.flush();
        return 0;
    } catch (const Error& error) {
        err << "nuvexo-demo-store: " << error.message() << '\n';
        err.flush();
        return 1;
    }
}

} // namespace nuvexo::demo
