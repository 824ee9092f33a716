#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace nuvexo::demo {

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

struct Product {
    int code;
    const char* name;
    std::int64_t ptabela; // cents
    Kind kind;
    bool weighed;
    Taxes taxes;
};

struct Stock {
    std::int64_t fin, real, rep, cont; // cents
};

constexpr int kFamilyBasketCode = 4001;
constexpr int kEconomyBasketCode = 4002;

inline std::int64_t DivideRounded(std::int64_t value, std::int64_t divisor) // half away from zero
{
    return value >= 0 ? (value + divisor / 2) / divisor : -((-value + divisor / 2) / divisor);
}

inline double FromCents(std::int64_t cents)
{
    return static_cast<double>(cents) / 100.0; // one correctly rounded division: the nearest double
}

inline double FromMicros(std::int64_t micros)
{
    return static_cast<double>(micros) / 1e6;
}

// The store's products in catalogue order: regular ones, basket components and the two baskets.
std::span<const Product> Products();
// The regular products, the ones sold on their own, in catalogue order.
const std::vector<const Product*>& RegularProducts();
const Product& ProductByCode(int code); // throws nuvexo::Error
// A basket's component codes, one per unit.
const std::vector<int>& BasketComponents(int basketCode);
bool IsBasket(const Product& product);

Stock ComponentStock(const Product& product);
// A basket's stock cost is what its rows cost, its table price what they list for.
Stock StockOf(const Product& product);
std::int64_t TablePrice(const Product& product);

} // namespace nuvexo::demo
