#pragma once

#include "demo/Catalogue.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace nuvexo::demo {

// A deterministic generator of its own, so a seed gives the same store with every library.
class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int Between(int low, int high) // both included
    {
        return low + static_cast<int>(Next() % static_cast<std::uint64_t>(high - low + 1));
    }
    bool Chance(int percent) { return Between(1, 100) <= percent; }

private:
    std::uint64_t state_;
};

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

// The discount percentage the audit recomputes from a table and a sale price: the quotient in
// extended precision, to six decimals with ties to even.
double AuditedDiscountPercentage(double ptabela, double pvenda);

// A consistent item: its costs with the taxes on the price, its discount percentage and, for a
// basket, one row per component unit whose prices add up to the basket's.
Item MakeItem(const Product& product, int numseq, std::int64_t qt, std::int64_t pvenda);
// A promotional price: the table price less one of the promotions' discounts.
std::int64_t PromotionalPrice(SplitMix64& rng, std::int64_t ptabela);
// Header totals from the items; the receivables pay the total in one instalment.
void TotalSale(Sale& sale);
// Deliberate divergences, each caught by exactly one check: the cost rule, the discount percentage,
// the header's subtotal, the receivables, the item's subtotal and the header's table total.
enum class Divergence { StaleCost, RoundedDiscount, SubtotalOff, MissingPayment, ItemSubtotalOff, TableTotalOff };
constexpr int kDivergenceKinds = 6;

// Gives the sale one divergence; those of an item concern the item at that index, which must be a
// regular product.
void Spoil(SplitMix64& rng, Sale& sale, Divergence divergence, std::size_t item = 0);
// The latest sale's divergences: the first item's cost, the second item's discount, the header's
// subtotal and the receivables.
void SpoilLatestSale(SplitMix64& rng, Sale& sale);

// Draws consistent sales in order, numbering them from the first order and coupon numbers up.
class SaleGenerator {
public:
    explicit SaleGenerator(std::uint64_t seed);

    SplitMix64& Rng() { return rng_; }
    // itemCount items, the last one the basket basketCode when it is not 0.
    Sale NewSale(const QString& data, int itemCount, int basketCode);

private:
    SplitMix64 rng_;
    std::int64_t order_;
    std::int64_t coupon_;
};

} // namespace nuvexo::demo
