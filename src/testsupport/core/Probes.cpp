/*
 * Probes that let a test look at effects the program leaves behind: file bytes, permission bits,
 * thrown messages, page access. The functions share no state and can be called in any order. File
 * failures are reported to GoogleTest, so those calls belong inside a running test.
 */
#include "testsupport/core/Probes.h"

#include "platform/secrets/GuardedSecret.h"
#include "platform/system/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdint>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace nuvexo::testing {

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    // EXPECT, since ASSERT needs a void function; after a failure the caller gets empty bytes and
    // goes on.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    // A failed ASSERT leaves this function only, so the calling test still runs on.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size()) << path.toStdString();
}

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

mode_t Mode(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    // Drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100600 gives
    // 0600.
    return st.st_mode & 07777;
}

QString ErrorOf(const std::function<void()>& call)
{
    try {
        // Other exception types pass through to the test.
        call();
    } catch (const Error& error) {
        return error.message();
    }
    return {};
}

QString Revealed(const std::shared_ptr<const GuardedSecret>& secret)
{
    QString text;
    if (secret)
        secret->WithSecretBytes([&text](std::string_view bytes) {
            text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
        });
    return text;
}

std::string AccessAt(const void* address)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return "unreadable";
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const QList<QByteArray> range = fields.value(0).split('-');
        if (range.size() != 2)
            continue;
        bool ok = false;
        const std::uintptr_t start = range[0].toULongLong(&ok, 16);
        const std::uintptr_t end = range[1].toULongLong(&ok, 16);
        // The end address is exclusive. From "r--p" the first three letters stay, without the
        // private or shared mark.
        if (at >= start && at < end)
            return fields.value(1).left(3).toStdString();
    }
    return "unmapped";
}

} // namespace nuvexo::testing
