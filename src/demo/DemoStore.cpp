#include "demo/DemoStore.h"

#include "demo/SalesModel.h"
#include "demo/StoreWriter.h"
#include "platform/Error.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace nuvexo::demo {

namespace {

constexpr int kOtherSalesToday = 5;
constexpr int kSalesPerHistoryDay = 8;

QString isoDate(const QDate& date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// A sale size for the history: short sales are the rule.
int historySaleSize(SplitMix64& rng, bool bulk)
{
    return bulk ? rng.between(1, 30) : rng.between(1, 12);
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
            const int basket = rng.chance(10) ? (rng.chance(50) ? kFamilyBasketCode : kEconomyBasketCode) : 0;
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
        SaleGenerator sales(options.seed);
        StoreWriter writer(partial);
        writeHistory(sales, writer, options, today, summary);

        const QString data = isoDate(today);
        SplitMix64& rng = sales.Rng();
        for (int i = 0; i < kOtherSalesToday; ++i) {
            const int basket = i == 1 ? kFamilyBasketCode : i == 3 ? kEconomyBasketCode : 0;
            writer.Write(sales.NewSale(data, rng.between(2, 10), basket));
        }
        Sale latest = sales.NewSale(data, options.latestItems, kFamilyBasketCode);
        SpoilLatestSale(rng, latest);
        writer.Write(latest);
        writer.Commit();

        summary.salesToday = kOtherSalesToday + 1;
        summary.latestSale = latest.numpedecf;
        summary.latestItems = options.latestItems;
        summary.basketRows = writer.BasketRows();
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

} // namespace nuvexo::demo
