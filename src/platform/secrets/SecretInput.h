#pragma once

#include <QString>
#include <QTextStream>

namespace nuvexo {

// The longest secret line read; the rest of a longer line is read and dropped.
inline constexpr int kMaxSecretLineBytes = 64 * 1024;

// Reads one line, without its line break (LF or CR LF), with read(2) from the file descriptor,
// one byte at a time so that nothing past the line is taken, into a locked buffer that is
// wiped afterwards: no stream buffer keeps a copy. The caller wipes the text it gets.
QString ReadSecretLine(int fd);

// The same from in when in reads the standard input; in.readLine() for any other stream.
QString ReadSecretLine(QTextStream& in);

// Overwrites a password's characters where this string alone holds them, and empties it.
void WipeSecret(QString& secret);

} // namespace nuvexo
