/*
 * Turns exceptions and stored values into text fit for an operator. The last-resort handler
 * rethrows the exception in flight, words it through the same function that other callers can use,
 * and falls back to a fixed line when even that wording throws.
 */
#include "platform/system/Error.h"

#include <cstdio>

namespace nuvexo {

QString OperatorMessage(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const Error*>(&error))
        return own->message();
    return QStringLiteral("Erro inesperado: %1").arg(QString::fromUtf8(error.what()));
}

QString EscapedStoreValue(const QString& value)
{
    QString escaped;
    escaped.reserve(value.size());
    for (const QChar c : value) {
        const char16_t code = c.unicode();
        switch (code) {
        case u'\\':
            escaped += QStringLiteral("\\\\");
            continue;
        case u'\t':
            escaped += QStringLiteral("\\t");
            continue;
        case u'\n':
            escaped += QStringLiteral("\\n");
            continue;
        case u'\r':
            escaped += QStringLiteral("\\r");
            continue;
        // The range test below decides on the rest and pads to two hex digits: U+0007 becomes \x07
        // and U+001B becomes \x1B.
        default:
            break;
        }
        // C0, DEL and C1: the codes a terminal acts upon.
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F))
            escaped += QStringLiteral("\\x") + QString::number(code, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            escaped += c;
    }
    return escaped;
}

int ReportUncaughtError(const char* program) noexcept
{
    constexpr int unexpectedFailure = 70;
    try {
        QString message;
        try {
            // Without an exception in flight a bare throw ends the program, hence the call from
            // inside a catch block only.
            throw;
        } catch (const std::exception& error) {
            message = OperatorMessage(error);
        } catch (...) {
            message = QStringLiteral("Erro inesperado de tipo desconhecido.");
        }
        std::fprintf(stderr, "%s: %s\n", program, message.toUtf8().constData());
    } catch (...) {
        // Building the message can itself throw, as when memory runs out, and an exception leaving
        // a noexcept function would terminate the program.
        std::fprintf(stderr, "%s: erro inesperado.\n", program);
    }
    std::fflush(stderr);
    return unexpectedFailure;
}

} // namespace nuvexo
