#pragma once

#include <QDate>
#include <QString>
#include <cstdint>

namespace nuvexo::demo {

struct DemoStoreOptions {
    std::uint64_t seed = 1;
    int latestItems = 6;            // items of the latest sale of today, its basket item last
    int historyDays = 3;            // earlier days that hold sales
    std::int64_t historyItems = -1; // item rows over all earlier days; negative: a few sales a day
    int salesPerDay = 0;            // sales on each earlier day, a few with a divergence; 0: as historyItems says
    QDate today;                    // invalid: the local date, the one the sale queries use
    bool overwrite = false;         // replace an existing file
};

struct DemoStoreSummary {
    int salesToday = 0;
    std::int64_t latestSale = 0; // NUMPEDECF of the latest sale of today
    int latestItems = 0;
    int historySales = 0;
    std::int64_t historyItems = 0;
    int divergentSales = 0;      // earlier sales that carry a deliberate divergence
    std::int64_t basketRows = 0; // over the whole store
};

// Writes a new SQLite store with the six tables: sales on the earlier days, several consistent
// sales today, and as the latest sale of today one that carries a "KT" basket and four
// deliberate divergences (the first item's stored CUSTOFIN cost, the second item's discount
// percentage, the header's subtotal and its receivables). The same seed and day give
// the same contents. With salesPerDay, every earlier day holds that many sales and about one in
// twenty of them one deliberate divergence; today's sales keep their shape. The file appears only
// when it is complete. Throws nuvexo::Error.
DemoStoreSummary WriteDemoStore(const QString& path, const DemoStoreOptions& options);

} // namespace nuvexo::demo
