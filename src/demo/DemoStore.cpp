// Writes a demo store: sales of earlier days, consistent sales today and a latest sale with deliberate divergences.
#include "demo/DemoStore.h"

#include "demo/SalesModel.h"
#include "demo/StoreWriter.h"
#include "platform/files/AtomicFile.h"
#include "platform/system/Error.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace nuvexo::demo {

namespace {

constexpr int kOtherSalesToday = 5;
constexpr int kSalesPerHistoryDay = 8;
// The share of earlier sales that carry a deliberate divergence when a day holds many sales, in percent.
constexpr int kDivergentPercent = 5;

Error existingTarget()
{
    return Error(
        QStringLiteral("o arquivo de destino já existe; escolha outro caminho ou use --force para substituí-lo"));
}

QString isoDate(const QDate& date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// A sale size for the history: short sales are the rule.
int historySaleSize(SplitMix64& rng, bool bulk)
{
    return bulk ? rng.Between(1, 30) : rng.Between(1, 12);
}

// One earlier sale in ten ends with a basket, either kind as often.
int historyBasket(SplitMix64& rng)
{
    return rng.Chance(10) ? (rng.Chance(50) ? kFamilyBasketCode : kEconomyBasketCode) : 0;
}

// Many sales a day, a few of them with one divergence each, of a kind drawn at random.
void writeBusyHistory(SaleGenerator& sales, StoreWriter& writer, const DemoStoreOptions& options, const QDate& today,
                      DemoStoreSummary& summary)
{
    SplitMix64& rng = sales.Rng();
    for (int day = options.historyDays; day >= 1; --day) {
        const QString data = isoDate(today.addDays(-day));
        for (int i = 0; i < options.salesPerDay; ++i) {
            const int size = historySaleSize(rng, false);
            const int basket = historyBasket(rng);
            Sale sale = sales.NewSale(data, size, basket);
            // The item divergences concern the first item, which is regular unless the basket is alone.
            if (rng.Chance(kDivergentPercent) && !IsBasket(*sale.items.front().product)) {
                Spoil(rng, sale, static_cast<Divergence>(rng.Between(0, kDivergenceKinds - 1)));
                ++summary.divergentSales;
            }
            writer.Write(sale);
            ++summary.historySales;
            summary.historyItems += size;
        }
    }
}

void writeHistory(SaleGenerator& sales, StoreWriter& writer, const DemoStoreOptions& options, const QDate& today,
                  DemoStoreSummary& summary)
{
    SplitMix64& rng = sales.Rng();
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
            const int basket = historyBasket(rng);
            writer.Write(sales.NewSale(data, size, basket));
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
        throw Error(QStringLiteral("a última venda precisa de pelo menos 3 itens (dois comuns e a cesta)"));
    if (options.historyDays < 0)
        throw Error(QStringLiteral("o número de dias não pode ser negativo"));
    if (options.historyItems > 0 && options.historyDays == 0)
        throw Error(QStringLiteral("os itens do histórico precisam de pelo menos um dia anterior (--days)"));
    if (options.salesPerDay < 0)
        throw Error(QStringLiteral("o número de vendas por dia não pode ser negativo"));
    if (options.salesPerDay > 0 && options.historyItems >= 0)
        throw Error(QStringLiteral("os itens do histórico e as vendas por dia não podem ser pedidos juntos"));
}

// A step of putting the store in place; its failure said in the command's words.
template <typename Step> void placing(const QString& failure, Step step)
{
    try {
        step();
    } catch (const FileError& error) {
        if (error.Code() == EEXIST)
            throw existingTarget();
        throw Error(failure.arg(error.message()));
    }
}

} // namespace

DemoStoreSummary WriteDemoStore(const QString& path, const DemoStoreOptions& options)
{
    validate(options);
    if (QFileInfo(path).isDir())
        throw Error(QStringLiteral("o destino é uma pasta"));
    if (QFileInfo::exists(path) && !options.overwrite)
        throw existingTarget();

    const QDate today = options.today.isValid() ? options.today : QDate::currentDate();
    // SQLite writes the store under the file's temporary name; it appears whole or not at all.
    AtomicFile file(path, UsualFileMode(),
                    options.overwrite ? AtomicFile::Existing::Replace : AtomicFile::Existing::Fail,
                    AtomicFile::Temporary::Named);
    placing(QStringLiteral("não é possível gravar na pasta de destino: %1"), [&] { file.Open(); });
    DemoStoreSummary summary;
    {
        SaleGenerator sales(options.seed);
        StoreWriter writer(file.TemporaryPath());
        if (options.salesPerDay > 0)
            writeBusyHistory(sales, writer, options, today, summary);
        else
            writeHistory(sales, writer, options, today, summary);

        const QString data = isoDate(today);
        SplitMix64& rng = sales.Rng();
        for (int i = 0; i < kOtherSalesToday; ++i) {
            const int basket = i == 1 ? kFamilyBasketCode : i == 3 ? kEconomyBasketCode : 0;
            writer.Write(sales.NewSale(data, rng.Between(2, 10), basket));
        }
        Sale latest = sales.NewSale(data, options.latestItems, kFamilyBasketCode);
        SpoilLatestSale(rng, latest);
        writer.Write(latest);
        writer.Commit();

        summary.salesToday = kOtherSalesToday + 1;
        summary.latestSale = latest.numpedecf;
        summary.latestItems = options.latestItems;
        summary.basketRows = writer.BasketRows();
    } // the store closed before it is put in place
    placing(QStringLiteral("não é possível gravar o arquivo de destino: %1"), [&] { file.Commit(); });
    return summary;
}

} // namespace nuvexo::demo
