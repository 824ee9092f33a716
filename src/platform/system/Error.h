#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace nuvexo {

// The program's one error type: an exception that carries the message shown to the operator.
//
// Which words the operator reads: our own messages are Portuguese. Texts that the program's
// design quotes in English stay as quoted ("Unable to write to %s", the floating-point errors,
// the record-set engine's messages). A database's or its client's own message (SQLite's text,
// "ORA-01722: invalid number") keeps the database's words; where we add what the operator needs
// to know (which store, what to do), our Portuguese sentence carries those words unchanged.
class Error : public std::exception {
public:
    explicit Error(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// The text the operator sees for any exception: an Error's message as it stands; for any other
// exception a Portuguese sentence that carries its what(), or says that memory ran out.
QString OperatorMessage(const std::exception& error);

// The operator's words for a system error code ("sem espaço em disco", "permissão negada", ...).
QString FileErrorReason(int code);

// A value read from a store, made safe to quote in a message: control characters (a terminal's
// escape sequences, line breaks) and the backslash are written as escapes, so the store's bytes
// never reach a terminal or a box raw.
QString EscapedStoreValue(const QString& value);

// For a program's last-resort handler: call inside catch (...). Prints the current exception's
// operator text after the program's name on standard error and returns the exit status of an
// unexpected failure (70, as sysexits' EX_SOFTWARE).
int ReportUncaughtError(const char* program) noexcept;

} // namespace nuvexo
