#include "demo/DemoStoreCommand.h"

#include "demo/DemoStore.h"
#include "platform/Error.h"

#include <cstdint>

namespace nuvexo::demo {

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
