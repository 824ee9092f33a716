// The program's error type and the texts the operator reads for any error.
#include "platform/system/Error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace nuvexo {

// The order of the tests matters: dynamic_cast on a pointer gives null when the type does not
// match, so the program's own type is tried first and its QString is returned as stored, without a
// round trip through what().
QString OperatorMessage(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const Error*>(&error))
        return own->message();
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return QStringLiteral("Memória insuficiente: o sistema não pôde dar ao programa a memória de que precisava.");
    // what() is read as UTF-8; bytes that are not valid UTF-8 become replacement characters
    // instead of failing.
    return QStringLiteral("Erro inesperado: %1").arg(QString::fromUtf8(error.what()));
}

QString FileErrorReason(int code)
{
    switch (code) {
    case ENOSPC:
    // An exhausted disk quota reads the same as a full disk.
    case EDQUOT:
        return QStringLiteral("sem espaço em disco");
    case EACCES:
    case EPERM:
        return QStringLiteral("permissão negada");
    case EROFS:
        return QStringLiteral("o sistema de arquivos só permite leitura");
    case ENOENT:
        return QStringLiteral("a pasta não existe");
    case ENOTDIR:
        return QStringLiteral("uma parte do caminho não é uma pasta");
    case EISDIR:
        return QStringLiteral("é uma pasta");
    case EFBIG:
        return QStringLiteral("o arquivo passa do tamanho permitido");
    case ELOOP:
        return QStringLiteral("há links simbólicos demais no caminho");
    case ENAMETOOLONG:
        return QStringLiteral("o nome é longo demais");
    case EIO:
        return QStringLiteral("erro de leitura ou gravação no disco");
    case EPIPE:
        return QStringLiteral("quem lia a saída a fechou");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("arquivos abertos demais");
    // Codes without a sentence here fall back to the C library's text, which comes in the locale's
    // encoding.
    default:
        return QString::fromLocal8Bit(std::strerror(code));
    }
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
            // Inside the switch, continue moves on to the next character of the loop, so the
            // general append below does not add the raw character as well.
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

// The bare throw below rethrows the exception being handled; with none in flight it would end the
// process through std::terminate.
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
        // Building the message allocates and can itself throw, so this fallback prints a fixed
        // text without any Qt string.
        std::fprintf(stderr, "%s: erro inesperado.\n", program);
    }
    std::fflush(stderr);
    return unexpectedFailure;
}

} // namespace nuvexo
