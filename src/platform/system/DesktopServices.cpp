// What the program asks of the user's desktop: opening a saved file, and the system's words for a failed call.
#include "platform/system/DesktopServices.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace nuvexo {

namespace {

DesktopServices* installed = nullptr;

// Whether the desktop names a default application for the file's kind. xdg-open would otherwise
// start, find none and end without a word; an answer that cannot be had counts as yes, so that
// xdg-open still gets its chance.
bool desktopHasOpenerFor(const QString& path)
{
    const QString type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name();
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), type});
    if (!query.waitForFinished(5000)) {
        query.kill();
        query.waitForFinished();
        return true;
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return true;
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

} // namespace

NoOpenerError::NoOpenerError(const QString& path)
    : Error(QStringLiteral("Nenhum programa deste computador abre arquivos .%1.\rO arquivo está em %2")
                .arg(QFileInfo(path).suffix(), QFileInfo(path).absoluteFilePath()))
{}

Error SystemError(int code)
{
    if (code == 0)
        return Error(QStringLiteral("A call to an OS function failed"));
    return Error(
        QStringLiteral("System Error.  Code: %1.\n%2").arg(code).arg(QString::fromLocal8Bit(std::strerror(code))));
}

QString SystemDesktopServices::UserName()
{
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 1024);
    passwd entry{};
    passwd* found = nullptr;
    int code;
    while ((code = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (found == nullptr)
        throw SystemError(code); // 0: the user has no entry
    return QString::fromLocal8Bit(entry.pw_name);
}

QString SystemDesktopServices::DesktopFolder()
{
    // Qt names ~/Desktop even where the desktop has no such folder.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && QFileInfo(desktop).isDir())
        return desktop;
    return QDir::homePath();
}

void SystemDesktopServices::OpenFile(const QString& path)
{
    if (!desktopHasOpenerFor(path))
        throw NoOpenerError(path);
    // An absolute path can never be taken for an option of the opener.
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {QFileInfo(path).absoluteFilePath()}))
        throw Error(QStringLiteral("Não foi possível abrir o arquivo %1: o programa xdg-open não pôde ser iniciado.")
                        .arg(path));
}

DesktopServices& Desktop()
{
    static SystemDesktopServices system;
    return installed ? *installed : system;
}

void SetDesktop(DesktopServices* services)
{
    installed = services;
}

} // namespace nuvexo
