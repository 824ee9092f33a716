#include "testsupport/core/Probes.h"

#include "platform/Error.h"

#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace nuvexo::testing {

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

mode_t Mode(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

QString ErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Error& error) {
        return error.message();
    }
    return {};
}

} // namespace nuvexo::testing
