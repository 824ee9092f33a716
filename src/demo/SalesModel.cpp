// The demo store's sales: consistent items, baskets, promotions and the deliberate divergences, from a seed.
#include "demo/SalesModel.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace nuvexo::demo {

namespace {

// Price of a basket: its components' table prices less this share, in hundredths of a percent.
constexpr int kBasketDiscount = 800;
// Discounts of promotional items, in percent.
constexpr std::array kPromotions{5, 8, 10, 12, 15, 20};
constexpr std::int64_t kFirstOrder = 100001;
constexpr std::int64_t kFirstCoupon = 20001;

// The cost the point-of-sale routine stores: the stock cost plus the taxes and commission on
// the price, exact in decimal as the database's cost rule computes it.
std::int64_t costWithAddition(std::int64_t stockCents, std::int64_t pvenda, const Taxes& taxes)
{
    return stockCents * 10000 + pvenda * (taxes.icms + taxes.percom + taxes.txvenda);
}

const Product& pickRegular(SplitMix64& rng)
{
    const std::vector<const Product*>& regular = RegularProducts();
    return *regular[static_cast<std::size_t>(rng.Between(0, static_cast<int>(regular.size()) - 1))];
}

Item randomItem(SplitMix64& rng, int numseq, bool promotion)
{
    const Product& product = pickRegular(rng);
    const std::int64_t qt =
        product.weighed ? rng.Between(150, 2500) : (rng.Chance(75) ? 1000 : rng.Between(2, 4) * 1000);
    const std::int64_t pvenda = promotion ? PromotionalPrice(rng, product.ptabela) : product.ptabela;
    return MakeItem(product, numseq, qt, pvenda);
}

Item basketItem(int code, int numseq)
{
    const Product& product = ProductByCode(code);
    const std::int64_t ptabela = TablePrice(product);
    return MakeItem(product, numseq, 1000, DivideRounded(ptabela * (10000 - kBasketDiscount), 10000));
}

} // namespace

double AuditedDiscountPercentage(double ptabela, double pvenda)
{
    const long double difference = static_cast<long double>(ptabela) - pvenda;
    const long double percent = difference / ptabela * 100;
    return static_cast<double>(std::nearbyintl(percent * 1e6L) * 1e-6L);
}

Item MakeItem(const Product& product, int numseq, std::int64_t qt, std::int64_t pvenda)
{
    Item item{&product, numseq, qt, pvenda, TablePrice(product), 0, StockOf(product), 0, 0, 0, {}};
    item.vlcustofin = costWithAddition(item.stock.fin, pvenda, product.taxes);
    item.vlcustoreal = costWithAddition(item.stock.real, pvenda, product.taxes);
    item.perdesc = AuditedDiscountPercentage(FromCents(item.ptabela), FromCents(pvenda));
    if (IsBasket(product)) {
        // The rows' sale prices share the basket's price in proportion and add up to it.
        const std::vector<int>& codes = BasketComponents(product.code);
        std::int64_t left = pvenda;
        for (std::size_t i = 0; i < codes.size(); ++i) {
            const Product& part = ProductByCode(codes[i]);
            const std::int64_t share =
                i + 1 == codes.size() ? left : DivideRounded(part.ptabela * pvenda, item.ptabela);
            left -= share;
            item.basket.push_back({part.code, share, part.ptabela, ComponentStock(part)});
        }
    }
    return item;
}

std::int64_t PromotionalPrice(SplitMix64& rng, std::int64_t ptabela)
{
    const int off = kPromotions[static_cast<std::size_t>(rng.Between(0, static_cast<int>(kPromotions.size()) - 1))];
    return DivideRounded(ptabela * (100 - off), 100);
}

// Each weighed item's subtotal is rounded so that the subtotals add up to the rounded exact total,
// which keeps a long sale within the audit's tolerance.
void TotalSale(Sale& sale)
{
    std::int64_t exactSale = 0, exactTable = 0; // hundred-thousandths
    sale.vlsubtotal = 0;
    sale.custofin = sale.custoreal = sale.custorep = sale.custocont = 0;
    for (Item& item : sale.items) {
        const std::int64_t before = DivideRounded(exactSale, 1000);
        exactSale += item.qt * item.pvenda;
        exactTable += item.qt * item.ptabela;
        item.subtotal = DivideRounded(exactSale, 1000) - before;
        sale.vlsubtotal += item.subtotal;
        const long double qt = item.qt / 1000.0L;
        sale.custofin += qt * (item.vlcustofin / 1e6L);
        sale.custoreal += qt * (item.vlcustoreal / 1e6L);
        sale.custorep += qt * (item.stock.rep / 100.0L);
        sale.custocont += qt * (item.stock.cont / 100.0L);
    }
    sale.vltotal = DivideRounded(exactSale, 1000);
    sale.vltabela = DivideRounded(exactTable, 1000);
    sale.receivables = {sale.vltotal};
}

void SpoilLatestSale(SplitMix64& rng, Sale& sale)
{
    Spoil(rng, sale, Divergence::StaleCost, 0);
    Spoil(rng, sale, Divergence::RoundedDiscount, 1);
    Spoil(rng, sale, Divergence::SubtotalOff);
    Spoil(rng, sale, Divergence::MissingPayment);
}

// Each divergence leaves the sale totalled, so the totals agree with the items wherever the divergence
// is not in the totals themselves.
void Spoil(SplitMix64& rng, Sale& sale, Divergence divergence, std::size_t item)
{
    switch (divergence) {
    case Divergence::StaleCost: // CUSTOFIN was stored from an outdated stock cost
        sale.items[item].vlcustofin += 35 * 10000;
        TotalSale(sale);
        break;
    case Divergence::RoundedDiscount: { // on promotion, the discount stored with two decimals only
        Item& promoted = sale.items[item];
        promoted = MakeItem(*promoted.product, promoted.numseq, promoted.qt, PromotionalPrice(rng, promoted.ptabela));
        TotalSale(sale);
        const double exact = promoted.perdesc;
        promoted.perdesc = std::round(exact * 100) / 100;
        if (promoted.perdesc == exact)
            promoted.perdesc += 0.01;
        break;
    }
    case Divergence::SubtotalOff: // the header's subtotal counts one real too many
        sale.vlsubtotal += 100;
        break;
    case Divergence::MissingPayment: { // one payment of up to R$ 5,00 never reached the receivables
        const std::int64_t missing = std::min<std::int64_t>(500, sale.vltotal / 2);
        const std::int64_t card = DivideRounded(sale.vltotal * 6, 10);
        sale.receivables = {card, sale.vltotal - card - missing};
        break;
    }
    case Divergence::ItemSubtotalOff: // the item's subtotal one real too high, and the header's with it
        sale.items[item].subtotal += 100;
        sale.vlsubtotal += 100;
        break;
    case Divergence::TableTotalOff: // the header's table total one real too high
        sale.vltabela += 100;
        break;
    }
}

SaleGenerator::SaleGenerator(std::uint64_t seed) : rng_(seed), order_(kFirstOrder), coupon_(kFirstCoupon) {}

Sale SaleGenerator::NewSale(const QString& data, int itemCount, int basketCode)
{
    Sale sale;
    sale.data = data;
    sale.numpedecf = order_++;
    sale.numcupom = coupon_++;
    sale.caixa = rng_.Between(1, 6);
    const int regular = basketCode ? itemCount - 1 : itemCount;
    for (int seq = 1; seq <= regular; ++seq)
        sale.items.push_back(randomItem(rng_, seq, rng_.Chance(25)));
    if (basketCode)
        sale.items.push_back(basketItem(basketCode, itemCount));
    TotalSale(sale);
    return sale;
}

} // namespace nuvexo::demo
