/*
 * Lets a test that runs as root carry out a step under an unprivileged user. The test starts its
 * own program again through setpriv, filtered to the current test, with a variable in the
 * environment that marks the new process. A test must ask InOrdinaryUserStep() before it calls
 * RunStepAsOrdinaryUser(), or the new process would start yet another one.
 */
#include "testsupport/core/OrdinaryUser.h"

#include "testsupport/core/ChildProcess.h"

#include <QFile>
#include <gtest/gtest.h>

#include <unistd.h>

namespace nuvexo::testing {

namespace {

// Used as the user id and as the group id.
constexpr uid_t kNobody = 65534;
const char kStepVariable[] = "NUVEXO_ORDINARY_USER_STEP";

} // namespace

bool RunsAsSuperuser()
{
    return ::geteuid() == 0;
}

QStringList AsOrdinaryUser(const QStringList& command)
{
    if (!RunsAsSuperuser())
        return command;
    // The closing -- keeps setpriv from reading the command's own options as its own.
    return QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(kNobody),
                       QStringLiteral("--regid=%1").arg(kNobody), QStringLiteral("--clear-groups"),
                       QStringLiteral("--")} +
           command;
}

void GiveToOrdinaryUser(const QString& path)
{
    if (RunsAsSuperuser()) {
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), kNobody, kNobody), 0) << path.toStdString();
    }
}

bool InOrdinaryUserStep()
{
    return qEnvironmentVariableIsSet(kStepVariable);
}

void RunStepAsOrdinaryUser(const QMap<QString, QString>& environment)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The full name, so the filter picks this test alone.
    const QString name = QString::fromUtf8(test->test_suite_name()) + u'.' + QString::fromUtf8(test->name());
    // This link leads to the test program that is running now.
    QFile self(QStringLiteral("/proc/self/exe"));
    const QStringList command = AsOrdinaryUser({self.symLinkTarget(), QStringLiteral("--gtest_filter=") + name});

    QMap<QString, QString> values = environment;
    values.insert(QString::fromLatin1(kStepVariable), QStringLiteral("1"));
    const ChildOutcome step = RunChild(command, {.environment = values, .mergeErrors = true, .timeoutMs = 120000});
    ASSERT_TRUE(step.started) << "the step as the ordinary user could not start";
    ASSERT_TRUE(step.finished) << "the step as the ordinary user did not end";
    const QByteArray& output = step.out;
    EXPECT_EQ(step.exitCode, 0) << output.toStdString();
    // GoogleTest also exits with 0 when the filter matches nothing, so the exit code alone would
    // not show that the test ran.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << "the step ran no test:\n" << output.toStdString();
}

} // namespace nuvexo::testing
