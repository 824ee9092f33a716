#include "platform/sqlite/SqliteConnection.h"
#include "testsupport/core/StoreFixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace nuvexo;

namespace {

// A one-table store: the connection needs a store to open.
std::unique_ptr<DbConnection> openScratchStore(const QTemporaryDir& folder)
{
    const QString path = QDir(folder.path()).filePath(QStringLiteral("store.db"));
    nuvexo::testing::ExecOnSqliteFile(path, QStringLiteral("CREATE TABLE T(A)"));
    return OpenSqlite(path);
}

struct DateCase {
    const char* value;    // a SQL expression
    const char* expected; // a SQL expression for the Julian day, or nullptr for NULL
};

// Each accepted form gives the day that SQLite's own julianday() gives the same moment, to the
// millisecond, so the statements can compare it with julianday(D).
TEST(DateFunction, ReadsEveryStoredFormAndNothingElse)
{
    const DateCase cases[] = {
        {"'2026-12-21'", "julianday('2026-12-21')"},
        {"'2026-12-21 00:00:00'", "julianday('2026-12-21')"},
        {"'2026-12-21T00:00:00.000'", "julianday('2026-12-21')"},
        {"'2026-12-21 13:45:09'", "julianday('2026-12-21 13:45:09')"},
        {"'2026-12-21T23:59:59.9994'", "julianday('2026-12-21 23:59:59.999')"},
        {"'2026-12-21 06:00:00.5'", "julianday('2026-12-21 06:00:00.500')"},
        {"'2024-02-29'", "julianday('2024-02-29')"},
        {"'0000-01-01'", "julianday('0000-01-01')"},
        {"'9999-12-31 23:59:59'", "julianday('9999-12-31 23:59:59')"},
        {"2461395.5", "2461395.5"},
        {"2461395", "2461395.0"},
        {"'2461395.5'", "2461395.5"}, // a Julian day in a TEXT column
        {"CAST(2461395.25 AS TEXT)", "2461395.25"},
        {"NULL", nullptr},
        {"''", nullptr},
        {"x'323032362d31322d3231'", nullptr}, // the bytes of 2026-12-21, as a BLOB
        {"'21/12/2026'", nullptr},
        {"'12/21/2026'", nullptr},
        {"20261221", nullptr}, // YYYYMMDD as a number: beyond the last Julian day
        {"-1", nullptr},
        {"'2026-02-29'", nullptr},
        {"'2026-13-01'", nullptr},
        {"'2026-12-32'", nullptr},
        {"'2026-12-21 24:00:00'", nullptr},
        {"'2026-12-21 12:60:00'", nullptr},
        {"'2026-12-21 12:00'", nullptr},
        {"'2026-12-21 12:00:00.'", nullptr},
        {"'2026-12-21 12:00:00Z'", nullptr},
        {"'2026-12-21 12:00:00.5x'", nullptr},
        {"' 2026-12-21'", nullptr},
        {"'2026-12-21 '", nullptr},
        {"'2026-1-21'", nullptr},
        {"'+2461395.5'", nullptr},
        {"'2461395.'", nullptr},
        {"'2461395.5e0'", nullptr},
        {"'today'", nullptr},
    };
    QTemporaryDir folder;
    auto connection = openScratchStore(folder);
    for (const DateCase& c : cases) {
        const QString sql = QStringLiteral("SELECT NVX_DATE_JD(%1), %2")
                                .arg(QString::fromUtf8(c.value), QString::fromUtf8(c.expected ? c.expected : "NULL"));
        const ResultSet result = connection->Execute(sql);
        ASSERT_EQ(result.rows.size(), 1u);
        const DbValue& found = result.rows[0][0];
        if (!c.expected) {
            EXPECT_TRUE(std::holds_alternative<std::monostate>(found)) << c.value;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<double>(found)) << c.value;
        EXPECT_EQ(std::get<double>(found), std::get<double>(result.rows[0][1])) << c.value;
    }
}

TEST(DateFunction, OnlyMidnightEqualsTheDay)
{
    QTemporaryDir folder;
    auto connection = openScratchStore(folder);
    const ResultSet result =
        connection->Execute(QStringLiteral("SELECT NVX_DATE_JD('2026-12-21 00:00:00') = julianday('2026-12-21'),"
                                           "       NVX_DATE_JD('2026-12-21 00:00:01') = julianday('2026-12-21'),"
                                           "       NVX_DATE_JD('2026-12-20 23:59:59.999') = julianday('2026-12-21')"));
    EXPECT_EQ(result.rows.at(0), (std::vector<DbValue>{std::int64_t(1), std::int64_t(0), std::int64_t(0)}));
}

} // namespace
