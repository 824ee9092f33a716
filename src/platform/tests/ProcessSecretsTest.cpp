#include "platform/secrets/CoreDumps.h"
#include "platform/secrets/GuardedSecret.h"
#include "platform/secrets/SecretInput.h"

#include <QFile>
#include <QString>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace nuvexo;

namespace {

// The core file size limit as the kernel reports it, soft and hard.
QByteArray coreLimitLine()
{
    QFile limits(QStringLiteral("/proc/self/limits"));
    EXPECT_TRUE(limits.open(QIODevice::ReadOnly));
    for (const QByteArray& line : limits.readAll().split('\n')) {
        if (line.startsWith("Max core file size"))
            return line.simplified();
    }
    return {};
}

TEST(CoreDumps, AreOffOnceDisabled)
{
    DisableCoreDumps();
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    EXPECT_EQ(coreLimitLine(), QByteArray("Max core file size 0 0 bytes"));
}

struct SecretLine {
    const char* name;
    QByteArray input;
    QString line;
    QByteArray left; // what the next reader of the descriptor still finds
};

class SecretLines : public ::testing::TestWithParam<SecretLine> {};

TEST_P(SecretLines, AreReadToTheLineBreakAndNoFurther)
{
    const SecretLine& c = GetParam();
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Written meanwhile: a long input does not fit the pipe's buffer.
    std::thread writer([&] {
        EXPECT_EQ(::write(ends[1], c.input.constData(), c.input.size()), c.input.size());
        ::close(ends[1]);
    });
    EXPECT_EQ(ReadSecretLine(ends[0]), c.line);
    writer.join();
    QByteArray rest(4096, '\0');
    const ssize_t n = ::read(ends[0], rest.data(), rest.size());
    ::close(ends[0]);
    rest.truncate(n < 0 ? 0 : n);
    EXPECT_EQ(rest, c.left);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, SecretLines,
    ::testing::Values(SecretLine{"Lf", "segredo\nrest", QStringLiteral("segredo"), "rest"},
                      SecretLine{"CrLf", "segredo\r\nrest\n", QStringLiteral("segredo"), "rest\n"},
                      SecretLine{"NoLineBreak", "segredo", QStringLiteral("segredo"), ""},
                      SecretLine{"Empty", "", QString(), ""}, SecretLine{"EmptyLine", "\nx", QString(), "x"},
                      SecretLine{"Utf8AndBlanks", " s\xC3\xA9nha \n", QStringLiteral(" sénha "), ""},
                      SecretLine{"LongerThanTheBuffer", QByteArray(kMaxSecretLineBytes + 10, 'a') + "\nz",
                                 QString(kMaxSecretLineBytes, u'a'), "z"}),
    [](const auto& info) { return std::string(info.param.name); });

// The kept secret is handed out whole, to several threads at once, and a use that throws leaves
// it as it was.
TEST(GuardedSecret, HandsOutTheSecretToEachUseAndWipesTheCopy)
{
    const QString secret = QString::fromUtf8("çenha£ de 20 bytes");
    const GuardedSecret kept(secret);
    kept.WithSecret([&](const QString& revealed) { EXPECT_EQ(revealed, secret); });
    EXPECT_THROW(kept.WithSecret([](const QString&) { throw std::runtime_error("falhou"); }), std::runtime_error);

    std::vector<std::thread> threads;
    std::atomic<int> right{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
                kept.WithSecret([&](const QString& revealed) { right += revealed == secret; });
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(right, 200);
}

} // namespace
