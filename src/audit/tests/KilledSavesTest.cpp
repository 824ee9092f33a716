// Saves killed at random points: the file is the old one or the whole new one, and nothing
// else is left in its folder. The saves run in forked children (this test starts no Qt
// application, so the children are safe to fork).
#include "platform/settings/ConnectionSettings.h"
#include "testsupport/audit/AuditSupport.h"
#include "testsupport/core/Probes.h"
#include "testsupport/core/QtPrinters.h"
#include "testsupport/core/WorkbookReader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

constexpr int kRounds = 20;

// Runs the save in a child; kills it after the delay, or lets it finish when none is given.
// Returns the time it ran, in microseconds.
qint64 runChild(const std::function<void()>& save, std::optional<qint64> killAfterMicroseconds)
{
    // Started before the fork, so the measured time also covers creating and reaping the child,
    // and delays drawn from it reach to the end of the save.
    QElapsedTimer timer;
    timer.start();
    const pid_t child = ::fork();
    if (child == 0) {
        // The child leaves through _exit, which runs no destructors or exit handlers. An ordinary
        // exit could flush output inherited from the parent a second time.
        save();
        ::_exit(0);
    }
    EXPECT_GT(child, 0);
    // The child may already have finished when the signal is sent. It stays a zombie until waitpid
    // below, so its pid cannot have passed to another process.
    if (killAfterMicroseconds) {
        ::usleep(static_cast<useconds_t>(*killAfterMicroseconds));
        ::kill(child, SIGKILL);
    }
    // Waiting also makes sure the child is gone before the caller reads the file and the folder.
    int status = 0;
    ::waitpid(child, &status, 0);
    // Only the undisturbed run must end with 0; a killed one may have died at any point or just
    // finished, and both are fine.
    if (!killAfterMicroseconds) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    return timer.nsecsElapsed() / 1000;
}

// Kills the save at random points over its run time, and checks each round's file.
void killAtRandomPoints(const std::function<void()>& save, const std::function<void(int round)>& check)
{
    // The measuring run is a complete save with no check after it, so round 0 starts from the new
    // file, and its check puts the old one back.
    const qint64 whole = runChild(save, std::nullopt);
    const unsigned seed = std::random_device{}();
    // The delays follow from the seed and the measured time together, so a failure has to show
    // both.
    SCOPED_TRACE(::testing::Message() << "seed " << seed << ", a whole save takes " << whole << " µs");
    std::mt19937 random(seed);
    std::uniform_int_distribution<qint64> delay(0, whole);
    for (int round = 0; round < kRounds; ++round) {
        runChild(save, delay(random));
        check(round);
    }
}

TEST(KilledSaves, SettingsAreTheOldTripleOrTheWholeNewOne)
{
    QTemporaryDir home;
    // The variables are set before the path is asked for, and the forked children inherit them, so
    // parent and children use the same temporary folders and not the user's own settings.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
    const QString path = ConnectionSettingsPath();
    const ConnectionFields old{QStringLiteral("loja-velha"), QStringLiteral("caixa1"), QStringLiteral("senha-velha")};
    const ConnectionFields saved{QStringLiteral("loja-nova"), QStringLiteral("caixa2"), QStringLiteral("senha-nova")};
    WriteConnectionSettings(old);
    QByteArray oldBytes = ReadBytes(path); // the protected password differs at each save

    killAtRandomPoints([&] { WriteConnectionSettings(saved); },
                       [&](int round) {
                           const QByteArray bytes = ReadBytes(path);
                           const ConnectionFields read = ReadConnectionSettings();
                           const QStringList triple{read.server, read.usuario, read.senha};
                           // Untouched bytes must still read as the old triple; any other content
                           // must read as the complete new one, so a truncated or mixed file fails
                           // in the second branch.
                           if (bytes == oldBytes) {
                               EXPECT_EQ(triple, QStringList({old.server, old.usuario, old.senha})) << round;
                           } else {
                               EXPECT_EQ(triple, QStringList({saved.server, saved.usuario, saved.senha})) << round;
                               WriteConnectionSettings(old); // the next round starts from the old file
                               oldBytes = ReadBytes(path);
                           }
                           // A temporary file left behind by a killed save would show up as a
                           // second entry.
                           EXPECT_EQ(Entries(QFileInfo(path).path()), QStringList{QStringLiteral("Nuvexo.ini")})
                               << round;
                       });
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CACHE_HOME");
}

TEST(KilledSaves, AWorkbookIsTheOldFileOrTheWholeNewOne)
{
    QTemporaryDir root;
    const QString store = root.filePath(QStringLiteral("loja.db"));
    constexpr int Items = 20000;
    QProcess demo;
    // The path is joined by the preprocessor, so NUVEXO_BIN_DIR must be a string literal, and the
    // demo store program must be built before this test runs.
    demo.start(QStringLiteral(NUVEXO_BIN_DIR "/nuvexo-demo-store"),
               {store, QStringLiteral("--items"), QString::number(Items)});
    ASSERT_TRUE(demo.waitForFinished(120000));
    ASSERT_EQ(demo.exitCode(), 0) << demo.readAllStandardError().toStdString();

    const QString folder = root.filePath(QStringLiteral("Área de Trabalho"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/venda.xlsx");
    // The old content is not a workbook at all, so an equal comparison can only mean that the
    // target was not replaced.
    const QByteArray oldBytes = "the previous export";
    WriteBytes(target, oldBytes);
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root.filePath(QStringLiteral("cache"))));

    const QStringList arguments{QStringLiteral("--server"), QStringLiteral("sqlite:") + store,
                                QStringLiteral("--export"), target};
    // The audit of this store is expected to return 1, which is mapped to the 0 that runChild
    // wants from an undisturbed child; any other status becomes 1 and fails there.
    killAtRandomPoints([&] { ::_exit(Audit(arguments).status == 1 ? 0 : 1); },
                       [&](int round) {
                           EXPECT_EQ(Entries(folder), QStringList{QStringLiteral("venda.xlsx")}) << round;
                           if (ReadBytes(target) == oldBytes)
                               return;
                           const std::optional<std::vector<int>> rows = WorksheetRowCounts(target);
                           // The assertions return from this lambda only, so a damaged workbook
                           // ends its own check and the remaining rounds still run.
                           ASSERT_TRUE(rows) << "a damaged workbook in round " << round;
                           ASSERT_EQ(rows->size(), 4u) << round;
                           // The third sheet holds one row more than the items, 20001 for 20000,
                           // so a workbook that opens but lost rows is caught too.
                           EXPECT_EQ(rows->at(2), Items + 1) << round;
                           WriteBytes(target, oldBytes);
                       });
    qunsetenv("XDG_CACHE_HOME");
}

} // namespace
