/*
 * Turns exceptions into text for the operator. ReportUncaughtError must be called while an
 * exception is being handled: its bare throw rethrows that one, and with none in flight the
 * program terminates.
 */
#include "platform/Error.h"

#include <cstdio>

namespace nuvexo {

QString OperatorMessage(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const Error*>(&error))
        return own->message();
    return QStringLiteral("Erro inesperado: %1").arg(QString::fromUtf8(error.what()));
}

int ReportUncaughtError(const char* program) noexcept
{
    constexpr int unexpectedFailure = 70;
    try {
        QString message;
        try {
            throw;
        } catch (const std::exception& error) {
            message = OperatorMessage(error);
        } catch (...) {
            message = QStringLiteral("Erro inesperado de tipo desconhecido.");
        }
        std::fprintf(stderr, "%s: %s\n", program, message.toUtf8().constData());
    } catch (...) {
        // Building the message can itself throw, so this fallback needs no QString.
        std::fprintf(stderr, "%s: erro inesperado.\n", program);
    }
    std::fflush(stderr);
    return unexpectedFailure;
}

} // namespace nuvexo
