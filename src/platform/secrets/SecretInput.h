#pragma once

#include <QString>
#include <QTextStream>

namespace nuvexo {

// The longest secret line read; a longer one is refused.
inline constexpr int kMaxSecretLineBytes = 64 * 1024;

// Reads one line, without its line break (LF or CR LF), with read(2) from the file descriptor in
// blocks, into a locked buffer that is wiped afterwards: no stream buffer keeps a copy. A file that
// can seek is left just past the line; from a pipe, what came in the line's last block after it is
// wiped with the rest. A line longer than kMaxSecretLineBytes, or one without end, throws Error
// "senha longa demais" once that much is read. The caller wipes the text it gets.
QString ReadSecretLine(int fd);

// The same from in when in reads the standard input; in.readLine() for any other stream.
QString ReadSecretLine(QTextStream& in);

// Overwrites a password's characters where this string alone holds them, and empties it.
void WipeSecret(QString& secret);

} // namespace nuvexo
