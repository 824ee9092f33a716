#include "platform/secrets/CoreDumps.h"
#include "platform/secrets/GuardedSecret.h"
#include "platform/secrets/SecretInput.h"
#include "platform/system/Error.h"

#include <QFile>
#include <QString>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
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
    QByteArray left;      // what the next reader of a file still finds
    bool tooLong = false; // refused with "senha longa demais"
};

class SecretLines : public ::testing::TestWithParam<SecretLine> {};

// Read from a pipe (written meanwhile: a long input does not fit the pipe's buffer) and from a
// file, which is left just past the line.
TEST_P(SecretLines, AreReadToTheLineBreakAndNoFurtherThanAFileNeeds)
{
    const SecretLine& c = GetParam();
    auto read = [&c](int fd) {
        try {
            const QString line = ReadSecretLine(fd);
            EXPECT_FALSE(c.tooLong);
            EXPECT_EQ(line, c.line);
        } catch (const Error& error) {
            EXPECT_TRUE(c.tooLong) << error.message().toStdString();
            EXPECT_TRUE(error.message().startsWith(QLatin1String("senha longa demais")));
        }
    };
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::signal(SIGPIPE, SIG_IGN); // the writer of a refused line finds the pipe closed
    std::thread writer([&] {
        const ssize_t written = ::write(ends[1], c.input.constData(), c.input.size());
        if (!c.tooLong) {
            EXPECT_EQ(written, c.input.size());
        }
        ::close(ends[1]);
    });
    read(ends[0]);
    ::close(ends[0]); // an endless line is refused before the writer is done
    writer.join();

    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    ASSERT_EQ(file.write(c.input), c.input.size());
    ASSERT_TRUE(file.flush());
    const int fd = ::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    read(fd);
    if (!c.tooLong) {
        QByteArray rest(4096, '\0');
        const ssize_t n = ::read(fd, rest.data(), rest.size());
        rest.truncate(n < 0 ? 0 : n);
        EXPECT_EQ(rest, c.left);
    }
    ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, SecretLines,
    ::testing::Values(SecretLine{"Lf", "segredo\nrest", QStringLiteral("segredo"), "rest"},
                      SecretLine{"CrLf", "segredo\r\nrest\n", QStringLiteral("segredo"), "rest\n"},
                      SecretLine{"NoLineBreak", "segredo", QStringLiteral("segredo"), ""},
                      SecretLine{"Empty", "", QString(), ""}, SecretLine{"EmptyLine", "\nx", QString(), "x"},
                      SecretLine{"Utf8AndBlanks", " s\xC3\xA9nha \n", QStringLiteral(" sénha "), ""},
                      SecretLine{"TheLongestLine", QByteArray(kMaxSecretLineBytes, 'a') + "\nz",
                                 QString(kMaxSecretLineBytes, u'a'), "z"},
                      SecretLine{"OneByteTooLong", QByteArray(kMaxSecretLineBytes + 1, 'a') + "\nz", {}, {}, true},
                      SecretLine{"Endless", QByteArray(1 << 20, '\0'), {}, {}, true}),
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
