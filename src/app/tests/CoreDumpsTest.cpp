#include "testsupport/core/OrdinaryUser.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace nuvexo::testing;

namespace {

struct Program {
    const char* name;
    QStringList arguments; // ones that keep it waiting: for its input, or in its event loop
};

// Whether the running program has turned its core dumps off: a core file size limit of 0, and
// not dumpable, which the kernel shows by giving the process's /proc files to the superuser.
bool coreDumpsOff(qint64 pid, const QString& program)
{
    const QString proc = QStringLiteral("/proc/%1").arg(pid);
    if (!QFile::symLinkTarget(proc + QStringLiteral("/exe")).endsWith(u'/' + program))
        return false; // not yet the program: setpriv still runs
    struct stat status {};
    if (::stat(QFile::encodeName(proc + QStringLiteral("/status")).constData(), &status) != 0 || status.st_uid != 0)
        return false;
    QFile limits(proc + QStringLiteral("/limits"));
    if (!limits.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : limits.readAll().split('\n')) {
        if (line.startsWith("Max core file size"))
            return line.simplified() == "Max core file size 0 0 bytes";
    }
    return false;
}

class CoreDumps : public ::testing::TestWithParam<Program> {};

// Run by an ordinary user, whose process files belong to that user until the program turns
// its dumps off.
TEST_P(CoreDumps, AreTurnedOffAsTheProgramStarts)
{
    const Program& program = GetParam();
    QTemporaryDir home;
    ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0700), 0);
    GiveToOrdinaryUser(home.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR"})
        environment.insert(QString::fromLatin1(name), home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess process;
    process.setProcessEnvironment(environment);
    const QStringList command = AsOrdinaryUser(
        QStringList{QStringLiteral(NUVEXO_BIN_DIR "/") + QString::fromLatin1(program.name)} + program.arguments);
    process.start(command.first(), command.mid(1));
    ASSERT_TRUE(process.waitForStarted(10000));

    bool off = false;
    for (int wait = 0; wait < 1000 && !off && process.state() == QProcess::Running; ++wait) {
        off = coreDumpsOff(process.processId(), QString::fromLatin1(program.name));
        if (!off)
            QTest::qSleep(10);
    }
    EXPECT_TRUE(off) << program.name << ": " << QString::fromUtf8(process.readAllStandardError()).toStdString();
    process.kill();
    process.waitForFinished(10000);
}

INSTANTIATE_TEST_SUITE_P(Programs, CoreDumps,
                         ::testing::Values(Program{"nuvexo-audit",
                                                   {QStringLiteral("--server"), QStringLiteral("sqlite:/nonexistent"),
                                                    QStringLiteral("--password-stdin")}},
                                           Program{"nuvexo", {}}),
                         [](const auto& info) {
                             return QString::fromLatin1(info.param.name).remove(u'-').toStdString();
                         });

} // namespace
