#pragma once

#include <QString>
#include <QByteArray>
#include <exception>

namespace nuvexo {

// The program's one error type: an exception that carries the message shown to the operator.
class Error : public std::exception {
public:
    explicit Error(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

} // namespace nuvexo
