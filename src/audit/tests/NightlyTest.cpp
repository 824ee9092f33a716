/*
 * Runs the nightly audit against a demo store saved in a temporary home, and checks which nights
 * it takes up, the files it leaves, what it says and when it notifies the desktop. The fixture
 * prepares the home and the store, RunNight performs one run, and the tests read the outcome from
 * its text, the report folder and NightlyState. A new NightlyState is made for each reading, so
 * what counts is what was saved and not what one object remembers. The date of the last night done
 * decides where the next run starts, and a failed night must not move it.
 */
#include "audit/DesktopNotification.h"
#include "audit/NightlyRun.h"
#include "audit/NightlyState.h"
#include "demo/DemoStore.h"
#include "testsupport/audit/AuditSupport.h"
#include "testsupport/core/Probes.h"
#include "testsupport/core/QtPrinters.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

// A user's home with a chain of one demo store (sales today and on each of the three days before)
// and no session bus, so that no test reaches a real desktop.
class NightlyTest : public ::testing::Test {
protected:
    // The order matters: the folders are redirected first, so that saving the store writes to the
    // temporary home and not to the user's own.
    void SetUp() override
    {
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            qputenv(name, QFile::encodeName(home.filePath(QString::fromLatin1(name))));
        // Both variables go, because a D-Bus client without an address can still find the bus
        // through XDG_RUNTIME_DIR. The old values are kept for TearDown.
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
            saved.emplace_back(name, qgetenv(name));
            qunsetenv(name);
        }
        demo::WriteDemoStore(home.filePath(QStringLiteral("loja.sqlite")), {});
        // Saves the store through the command itself, as a user would. If this fails, the
        // assertion in SetUp keeps the test body from running without a store.
        ASSERT_EQ(Audit({QStringLiteral("--save-store"), QStringLiteral("Demo"), QStringLiteral("--server"),
                         QStringLiteral("sqlite:") + home.filePath(QStringLiteral("loja.sqlite"))})
                      .status,
                  AuditClean);
    }
    void TearDown() override
    {
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            qunsetenv(name);
        // A null value means the variable was not set before the test, so it stays unset; one that
        // was set but empty is not null and is put back.
        for (const auto& [name, value] : saved)
            if (!value.isNull())
                qputenv(name, value);
    }

    struct Night {
        int status = -1;
        QString err;
    };
    // Parses the options as the command line would and returns the exit status with what went to
    // standard error. The stream writes into night.err, so it is flushed before the result is
    // handed back.
    Night RunNight(const QString& folder, const QDate& today = QDate::currentDate())
    {
        Night night;
        QTextStream err(&night.err);
        night.status = RunNightly(ParseAuditOptions({QStringLiteral("--nightly"), folder}), err, {}, today);
        err.flush();
        return night;
    }
    QString Reports() const { return home.filePath(QStringLiteral("Documentos/Nuvexo")); }
    // Day is the ISO form used in file names and JSON lines, Shown the form used in messages: 5
    // March 2024 is 2024-03-05 in one and 05/03/2024 in the other.
    static QString Day(int daysAgo) { return QDate::currentDate().addDays(-daysAgo).toString(Qt::ISODate); }
    static QString Shown(int daysAgo)
    {
        return QDate::currentDate().addDays(-daysAgo).toString(QStringLiteral("dd/MM/yyyy"));
    }

    // A new folder for each test, deleted with the fixture, so neither stores nor reports pass
    // from one test to the next.
    QTemporaryDir home;
    std::vector<std::pair<const char*, QByteArray>> saved;
};

TEST_F(NightlyTest, EveryNightMissedSinceTheLastOneAuditedIsAuditedInOrder)
{
    NightlyState state;
    // With the night of four days ago done, the nights due are those of three, two and one days
    // ago. Today is not over and is not due.
    state.SaveNight({QDate::currentDate().addDays(-4), AuditClean, 0, 0, 0, {}, {}}, QDate::currentDate().addDays(-4));
    demo::DemoStoreOptions divergent;
    divergent.salesPerDay = 30; // a few of each day with a divergence
    // Replaces the store written by SetUp at the same path, so the saved store "Demo" now leads to
    // the new data.
    divergent.overwrite = true;
    const demo::DemoStoreSummary store = demo::WriteDemoStore(home.filePath(QStringLiteral("loja.sqlite")), divergent);
    // Without a divergent sale the count at the end would prove nothing.
    ASSERT_GT(store.divergentSales, 0);

    const Night night = RunNight(Reports());
    // The run is clean although its nights found divergences: its exit status tells whether the
    // nights could be audited, and the findings are in the saved result, checked below as
    // AuditInconsistencies.
    EXPECT_EQ(night.status, AuditClean) << night.err.toStdString();
    QStringList said = night.err.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(said.size(), 3) << night.err.toStdString();
    int found = 0;
    for (int i = 0; i < 3; ++i) {
        // The oldest night comes first: i = 0 is three days ago and i = 2 is yesterday.
        const int ago = 3 - i;
        EXPECT_THAT(said[i].toStdString(),
                    ::testing::StartsWith(
                        QStringLiteral("nuvexo-audit: auditoria noturna de %1: ").arg(Shown(ago)).toStdString()));
        const QString base = Reports() + QStringLiteral("/auditoria-") + Day(ago);
        EXPECT_TRUE(said[i].endsWith(QStringLiteral("; relatório em %1.xlsx").arg(base))) << said[i].toStdString();
        EXPECT_GT(QFileInfo(base + QStringLiteral(".xlsx")).size(), 0);
        const QStringList lines =
            QString::fromUtf8(ReadBytes(base + QStringLiteral(".jsonl"))).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.last().contains(QStringLiteral("\"store\":\"Demo\""))) << lines.last().toStdString();
        // The closing quote of the date is left out of the match, so a time may follow the day.
        EXPECT_TRUE(lines.first().contains(QStringLiteral("{\"data\":\"%1").arg(Day(ago))))
            << lines.first().toStdString();
        // "N vendas com divergências em 1 loja", N counted from the night's sales.
        static const QRegularExpression counted(QStringLiteral(": ([0-9]+) vendas? com divergências em 1 loja;"));
        const QRegularExpressionMatch match = counted.match(said[i]);
        // Without a match the captured text would be empty and count as 0, hiding a changed
        // message behind a wrong sum.
        ASSERT_TRUE(match.hasMatch()) << said[i].toStdString();
        found += match.captured(1).toInt();
    }
    // The three nights together must give the store's own total, so a night skipped or audited
    // twice shows here.
    EXPECT_EQ(found, store.divergentSales);
    EXPECT_EQ(NightlyState().LastDone(), QDate::currentDate().addDays(-1));
    const NightlyResult last = *NightlyState().LastNight();
    EXPECT_EQ(last.day, QDate::currentDate().addDays(-1));
    EXPECT_EQ(last.report, Reports() + QStringLiteral("/auditoria-") + Day(1) + QStringLiteral(".xlsx"));
    EXPECT_EQ(last.status, AuditInconsistencies);
    EXPECT_EQ(last.storesWithFindings, 1);

    // Nothing is left to do the same day.
    const Night again = RunNight(Reports());
    EXPECT_EQ(again.status, AuditClean);
    // Compared whole, so the second run must say this one line and nothing about an audit.
    EXPECT_EQ(again.err,
              QStringLiteral("nuvexo-audit: auditoria noturna: a noite de %1 já foi auditada\n").arg(Shown(1)));
}

// A night that could not write its files fails the run and is audited again with the next one.
TEST_F(NightlyTest, ANightThatCouldNotRunFailsAndIsTriedAgain)
{
    NightlyState().SaveNight({QDate::currentDate().addDays(-3), AuditClean, 0, 0, 0, {}, {}},
                             QDate::currentDate().addDays(-3));
    // A plain file stands where a folder is needed, so the reports folder cannot be created
    // whatever rights the user running the test has.
    WriteBytes(home.filePath(QStringLiteral("arquivo")), "não é pasta");
    const Night failed = RunNight(home.filePath(QStringLiteral("arquivo/Nuvexo")));
    EXPECT_EQ(failed.status, AuditExportFailed);
    EXPECT_THAT(
        failed.err.toStdString(),
        ::testing::HasSubstr(QStringLiteral("auditoria noturna de %1: a auditoria falhou: a pasta dos relatórios %2 "
                                            "não pôde ser criada: uma parte do caminho não é uma pasta")
                                 .arg(Shown(2), home.filePath(QStringLiteral("arquivo/Nuvexo")))
                                 .toStdString()));
    // The two records part here: the last night done stays three days ago, so the night is due
    // again, while the last night tried keeps the failure.
    EXPECT_EQ(NightlyState().LastDone(), QDate::currentDate().addDays(-3));
    EXPECT_EQ(NightlyState().LastNight()->status, AuditExportFailed);

    // A store that cannot be reached is a night not audited either.
    QFile::rename(home.filePath(QStringLiteral("loja.sqlite")), home.filePath(QStringLiteral("longe.sqlite")));
    const Night unreachable = RunNight(Reports());
    EXPECT_EQ(unreachable.status, AuditLoadFailed);
    EXPECT_THAT(unreachable.err.toStdString(), ::testing::HasSubstr("1 loja não pôde ser auditada"));
    EXPECT_EQ(NightlyState().LastDone(), QDate::currentDate().addDays(-3));

    QFile::rename(home.filePath(QStringLiteral("longe.sqlite")), home.filePath(QStringLiteral("loja.sqlite")));
    const Night caughtUp = RunNight(Reports());
    EXPECT_EQ(caughtUp.status, AuditClean) << caughtUp.err.toStdString();
    // Two nights were due, of two days ago and yesterday, and neither earlier failure removed one.
    // The text ends in "de " so that it matches only lines about a particular night.
    EXPECT_EQ(caughtUp.err.count(QStringLiteral("auditoria noturna de ")), 2);
    EXPECT_EQ(NightlyState().LastDone(), QDate::currentDate().addDays(-1));
}

// The notifications service as a desktop runs it, on a session bus of the test's own.
class NotificationsStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // The arguments of Notify that the test looks at; the others are dropped.
    struct Received {
        QString app, icon, summary, body;
    };
    // Returns a copy made under the lock, because Notify runs in the service thread while the test
    // reads from its own.
    std::vector<Received> Taken()
    {
        std::lock_guard lock(mutex_);
        return received_;
    }

public slots:
    // The parameter types must stay as they are, because Qt chooses the slot for a D-Bus call by
    // its signature. The id returned is the count so far, so it starts at 1; the notifications
    // protocol does not use 0 as an id.
    uint Notify(const QString& app, uint, const QString& icon, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap&, int)
    {
        std::lock_guard lock(mutex_);
        received_.push_back({app, icon, summary, body});
        return uint(received_.size());
    }

private:
    std::mutex mutex_;
    std::vector<Received> received_;
};

TEST_F(NightlyTest, ANightThatNeedsEyesLeavesADesktopNotification)
{
    // Without a session bus nothing is tried.
    EXPECT_FALSE(NotifyDesktop(QStringLiteral("Nuvexo"), QStringLiteral("nada")));

    if (!QCoreApplication::instance()) {
        // QCoreApplication keeps references to argc and argv, so they are static and last as long
        // as it does.
        static int argc = 1;
        static char name[] = "nightly-test";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv); // lives as long as the process, as the bus does
    }
    QProcess bus;
    // Without forking, the daemon stays this QProcess's child and can be terminated at the end. It
    // prints its address on standard output, where the first line is read below.
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    ASSERT_TRUE(bus.waitForReadyRead(20000))
        << bus.errorString().toStdString() << bus.readAllStandardError().toStdString();
    const QByteArray address = bus.readLine().trimmed();
    // Set before the run, which finds the bus through this variable.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    // The stand-in answers in a thread of its own while the run waits for its reply.
    QThread service;
    // Created without a parent, because an object with one cannot be moved to another thread; it
    // is deleted by hand once the thread has ended.
    auto* standIn = new NotificationsStandIn;
    standIn->moveToThread(&service);
    service.start();
    QDBusConnection connection = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("stand-in"));
    ASSERT_TRUE(connection.isConnected());
    // The object is registered before the service name, so whoever finds the name also finds
    // something to answer it.
    ASSERT_TRUE(connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), standIn,
                                          QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.Notifications")));

    // With the store gone the night fails to load. No night was saved in this test, and the single
    // notification expected is about yesterday.
    QFile::remove(home.filePath(QStringLiteral("loja.sqlite")));
    const Night night = RunNight(Reports());
    EXPECT_EQ(night.status, AuditLoadFailed);

    const std::vector<NotificationsStandIn::Received> taken = standIn->Taken();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].app, QStringLiteral("Nuvexo"));
    EXPECT_EQ(taken[0].icon, QStringLiteral("nuvexo"));
    EXPECT_EQ(taken[0].summary, QStringLiteral("Nuvexo: auditoria noturna de %1").arg(Shown(1)));
    EXPECT_EQ(taken[0].body, QStringLiteral("%1: 1 loja não pôde ser auditada").arg(Shown(1)));

    // A clean night is the journal's alone.
    demo::WriteDemoStore(home.filePath(QStringLiteral("loja.sqlite")), {});
    // The failed night was not marked done, so this run audits yesterday again, now with the store
    // in place. The count of notifications must stay at 1.
    const Night quiet = RunNight(Reports());
    EXPECT_EQ(quiet.status, AuditClean) << quiet.err.toStdString();
    EXPECT_THAT(quiet.err.toStdString(), ::testing::HasSubstr(": nenhuma divergência; relatório em "));
    EXPECT_EQ(standIn->Taken().size(), 1u);

    // Taken down in the reverse order: the name and connection go first so no more calls arrive,
    // then the thread ends, and only then is the object deleted and the daemon stopped.
    connection.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("stand-in"));
    service.quit();
    service.wait();
    delete standIn;
    bus.terminate();
    bus.waitForFinished();
    // The address belongs to a bus that has ended; TearDown puts back the earlier one if there was
    // any.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

} // namespace

#include "NightlyTest.moc"
