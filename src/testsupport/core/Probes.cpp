/*
 * Reads, writes and inspects files for tests, reporting trouble as GoogleTest failures, and
 * captures the message of a thrown Error.
 */
#include "testsupport/core/Probes.h"

#include "platform/system/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace nuvexo::testing {

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    // ASSERT macros work only in functions returning void, so after a failed open the test goes on
    // with empty bytes.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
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
    // Zeroed, so a failed lstat yields mode 0.
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    // Drops the file type but keeps setuid, setgid and sticky: 0100644 becomes 0644.
    return st.st_mode & 07777;
}

QString ErrorOf(const std::function<void()>& call)
{
    try {
        // Only Error and its subclasses are caught; any other exception passes on to the test.
        call();
    } catch (const Error& error) {
        return error.message();
    }
    return {};
}

} // namespace nuvexo::testing
