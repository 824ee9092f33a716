// The export into a small file system that fills up: a tmpfs mounted in a private mount
// namespace of a child (unshare -m), so only the superuser can run it. Each size either gives a
// whole workbook, read back here, or exit status 5 with "sem espaço em disco" and nothing left.
#include "testsupport/core/Probes.h"
#include "testsupport/core/QtPrinters.h"
#include "testsupport/core/WorkbookReader.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace nuvexo::testing;

namespace {

// About 1.2 MB of workbook, and 20 MB while it is written: at 20 MB and 28 MB the library loses
// rows silently, which the read-back must catch.
constexpr int kItems = 20000;

struct Outcome {
    int status = -1;
    QString err;
    QStringList entries; // the folder's entries after the export, inside the namespace
};

TEST(ExportFullDisk, ASmallFileSystemGivesAWholeWorkbookOrNoSpaceAndNothingLeft)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs in a private mount namespace needs the superuser";
    QTemporaryDir root;
    const QString store = root.filePath(QStringLiteral("loja.db"));
    QProcess demo;
    demo.start(QStringLiteral(NUVEXO_BIN_DIR "/nuvexo-demo-store"),
               {store, QStringLiteral("--items"), QString::number(kItems)});
    ASSERT_TRUE(demo.waitForFinished(120000));
    ASSERT_EQ(demo.exitCode(), 0) << demo.readAllStandardError().toStdString();

    const char* script = R"(mount -t tmpfs -o size="$1" tmpfs "$2" || exit 90
XDG_CACHE_HOME="$3" "$4" --server "sqlite:$5" --export "$2/venda.xlsx"
status=$?
ls -A "$2" > "$6/entries"
[ -f "$2/venda.xlsx" ] && cp "$2/venda.xlsx" "$6/venda.xlsx"
exit $status)";
    QList<Outcome> outcomes;
    for (const char* size : {"64k", "1m", "12m", "20m", "28m", "64m"}) {
        const QString mount = root.filePath(QStringLiteral("mnt-%1").arg(QString::fromLatin1(size)));
        const QString out = root.filePath(QStringLiteral("out-%1").arg(QString::fromLatin1(size)));
        ASSERT_TRUE(QDir().mkpath(mount) && QDir().mkpath(out));
        QProcess run;
        run.start(QStringLiteral("unshare"),
                  {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                   QStringLiteral("sh"), QStringLiteral("-c"), QString::fromLatin1(script), QStringLiteral("sh"),
                   QString::fromLatin1(size), mount, root.filePath(QStringLiteral("cache")),
                   QStringLiteral(NUVEXO_BIN_DIR "/nuvexo-audit"), store, out});
        ASSERT_TRUE(run.waitForFinished(120000));
        if (run.exitCode() == 90 || run.exitStatus() != QProcess::NormalExit)
            GTEST_SKIP() << "no private mount namespace here: " << run.readAllStandardError().toStdString();
        Outcome outcome;
        outcome.status = run.exitCode();
        outcome.err = QString::fromUtf8(run.readAllStandardError());
        outcome.entries =
            QString::fromUtf8(ReadBytes(out + QStringLiteral("/entries"))).split(u'\n', Qt::SkipEmptyParts);
        SCOPED_TRACE(size);
        if (outcome.status == 5) {
            EXPECT_TRUE(
                outcome.err.contains(QStringLiteral("Não foi possível gravar o arquivo %1/venda.xlsx: sem espaço "
                                                    "em disco")
                                         .arg(mount)))
                << outcome.err.toStdString();
            EXPECT_EQ(outcome.entries, QStringList()) << "nothing left behind";
        } else {
            EXPECT_EQ(outcome.status, 1) << outcome.err.toStdString(); // the demo's divergences
            EXPECT_EQ(outcome.entries, QStringList{QStringLiteral("venda.xlsx")});
            const std::optional<std::vector<int>> rows = WorksheetRowCounts(out + QStringLiteral("/venda.xlsx"));
            ASSERT_TRUE(rows) << "a damaged workbook reported as saved";
            ASSERT_EQ(rows->size(), 4u);
            EXPECT_EQ(rows->at(2), kItems + 1);
        }
        outcomes.append(outcome);
    }
    EXPECT_EQ(outcomes.front().status, 5) << "64 KiB holds no such workbook";
    EXPECT_NE(outcomes.back().status, 5) << "64 MiB holds it: " << outcomes.back().err.toStdString();
}

} // namespace
