#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

namespace nuvexo {
class GuardedSecret;
}

namespace nuvexo::testing {

// A file's whole content; fails the test when it cannot be read.
QByteArray ReadBytes(const QString& path);

// Writes the bytes as the whole file, making its folder first; fails the test when it cannot.
void WriteBytes(const QString& path, const QByteArray& bytes);

// Every entry of the folder, hidden and system ones included, without "." and "..".
QStringList Entries(const QString& folder);

// The permission bits of the path itself (a link is not followed); fails the test when it is missing.
mode_t Mode(const QString& path);

// The message of the Error that call throws, or empty text when it throws none.
QString ErrorOf(const std::function<void()>& call);

// The access the system gives to the page at address, as /proc/self/maps writes it ("r--", "---"),
// or "unmapped".
std::string AccessAt(const void* address);

// The text a guarded secret holds; empty text for none.
QString Revealed(const std::shared_ptr<const GuardedSecret>& secret);

} // namespace nuvexo::testing
