// The demo store's catalogue: its products, baskets, stock and taxes, every value an exact decimal.
#include "demo/Catalogue.h"

#include "platform/system/Error.h"

#include <QString>
#include <array>

namespace nuvexo::demo {

namespace {

// The three figures follow the field order of Taxes and are hundredths of a percent: 700, 100, 0
// reads as 7.00% icms, 1.00% percom and no txvenda. Swapped figures still compile, since all three
// are int.
constexpr Taxes kBasicFood{700, 100, 0};
constexpr Taxes kFresh{0, 100, 0};
constexpr Taxes kGrocery{1200, 150, 365};
constexpr Taxes kDrinks{2500, 200, 925};
constexpr Taxes kHousehold{1800, 150, 925};
constexpr Taxes kTaxFree{0, 0, 0}; // baskets: taxed through their components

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
// Six rows, each code once. TablePrice adds 2690 + 899 + 2190 + 799 + 449 + 299 and gets 7326
// cents. Every code here needs a row in kProducts, or ProductByCode throws when the basket is
// summed.
const std::vector<int> kEconomyBasket{3001, 3002, 3003, 3004, 3006, 3007};

} // namespace

// The span is a view of kProducts, which has static storage, so it and references taken through it
// stay valid for the whole run.
std::span<const Product> Products()
{
    return kProducts;
}

// The list is built on the first call and shared afterwards. It holds pointers into kProducts, not
// copies, so callers own nothing and the pointers never dangle.
const std::vector<const Product*>& RegularProducts()
{
    static const std::vector<const Product*> regular = [] {
        std::vector<const Product*> list;
        for (const Product& product : kProducts)
            if (product.kind == Kind::Regular)
                list.push_back(&product);
        return list;
    }();
    return regular;
}

// Scans the catalogue in order and returns the first match by reference into kProducts. An unknown
// code throws, so a caller never has to test the result.
const Product& ProductByCode(int code)
{
    for (const Product& product : kProducts)
        if (product.code == code)
            return product;
    throw Error(QStringLiteral("não há produto de demonstração %1").arg(code));
}

// The caller must already know that the code is a basket's: every code other than 4001 yields the
// economy list, with no error. StockOf and TablePrice ask IsBasket first for this reason.
const std::vector<int>& BasketComponents(int basketCode)
{
    return basketCode == kFamilyBasketCode ? kFamilyBasket : kEconomyBasket;
}

// Both kinds carry a ptabela of 0 in the catalogue, so their price and cost have to come from
// their components.
bool IsBasket(const Product& product)
{
    return product.kind == Kind::Kit || product.kind == Kind::Basket;
}

// Derives four costs from the table price alone: fin is 62% of it, real is 3% below fin, rep 4%
// above and cont 1% below. Each share is rounded to a cent on its own. For 2001 at 549 cents, fin
// is 340, then real 340 - 10 = 330, rep 340 + 14 = 354 and cont 340 - 3 = 337. A basket passed
// here directly would get zeros.
Stock ComponentStock(const Product& product)
{
    // Multiplying before dividing keeps the fraction until the single rounding: 549 * 62 = 34038,
    // which gives 340.
    const std::int64_t fin = DivideRounded(product.ptabela * 62, 100);
    return {fin, fin - DivideRounded(fin * 3, 100), fin + DivideRounded(fin * 4, 100), fin - DivideRounded(fin, 100)};
}

// A basket's costs are sums of components already rounded, so they equal the total of its rows to
// the cent. Taking 62% of the summed price can differ: the economy basket sums to a fin of 4541,
// while 62% of 7326 rounds to 4542.
Stock StockOf(const Product& product)
{
    if (!IsBasket(product))
        return ComponentStock(product);
    Stock sum{0, 0, 0, 0};
    // A code listed twice is added twice, as 3002 is in the family basket.
    for (int code : BasketComponents(product.code)) {
        const Stock part = ComponentStock(ProductByCode(code));
        sum.fin += part.fin;
        sum.real += part.real;
        sum.rep += part.rep;
        sum.cont += part.cont;
    }
    return sum;
}

// Sums the same component list as StockOf, so price and cost cover the same rows. The family
// basket, whose own ptabela is 0, comes to 14102 cents.
std::int64_t TablePrice(const Product& product)
{
    if (!IsBasket(product))
        return product.ptabela;
    std::int64_t sum = 0;
    for (int code : BasketComponents(product.code))
        sum += ProductByCode(code).ptabela;
    return sum;
}

} // namespace nuvexo::demo
