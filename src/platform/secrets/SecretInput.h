#pragma once

#include "platform/secrets/GuardedBuffer.h"

#include <QString>
#include <QTextStream>
#include <memory>

namespace nuvexo {

class GuardedSecret;

// The longest secret line read; a longer one is refused.
inline constexpr int kMaxSecretLineBytes = 64 * 1024;

// Reads one line, without its line break (LF or CR LF), with read(2) from the file descriptor in
// blocks, into a locked buffer that is wiped afterwards: no stream buffer keeps a copy. A file that
// can seek is left just past the line; from a pipe, what came in the line's last block after it is
// wiped with the rest. A line longer than kMaxSecretLineBytes, or one without end, throws Error
// "senha longa demais" once that much is read. The caller wipes the text it gets.
QString ReadSecretLine(int fd);
// The same line straight into the guarded memory it is read into (left readable and writable):
// no other copy of it is made.
GuardedBuffer ReadGuardedSecretLine(int fd);

// The same from in when in reads the standard input; in.readLine() for any other stream.
QString ReadSecretLine(QTextStream& in);
// The same kept guarded: from the standard input read into guarded memory alone; from another
// stream through its text, which is wiped.
std::shared_ptr<const GuardedSecret> ReadGuardedSecretLine(QTextStream& in);

// Overwrites a password's characters where this string alone holds them, and empties it.
void WipeSecret(QString& secret);

} // namespace nuvexo
