/*
 * Installs itself as the desktop on construction and removes itself on destruction, answering with
 * fixed or recorded values in between.
 */
#include "testsupport/core/FakeDesktop.h"

namespace nuvexo::testing {

FakeDesktop::FakeDesktop(QString folder) : folder_(std::move(folder))
{
    SetDesktop(this);
}

FakeDesktop::~FakeDesktop()
{
    // Leaves no desktop rather than restoring an earlier one, so instances must not be nested.
    SetDesktop(nullptr);
}

QString FakeDesktop::UserName()
{
    if (failUser)
        throw SystemError(2);
    return QStringLiteral("maria");
}

void FakeDesktop::OpenFile(const QString& path)
{
    // Thrown before the path is recorded, so a refused file does not appear in opened.
    if (noOpener)
        throw NoOpenerError(path);
    opened << path;
}

} // namespace nuvexo::testing
