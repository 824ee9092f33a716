// A desktop notification through the freedesktop notifications service on the session bus.
#include "audit/DesktopNotification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QStringList>
#include <QVariantMap>

namespace nuvexo {

namespace {

// Long enough for a desktop busy at its start, short enough that a service that never answers
// does not hold up the night's end.
constexpr int kReplyMilliseconds = 5000;

} // namespace

bool NotifyDesktop(const QString& summary, const QString& body)
{
    // Without an address or the session's own socket there is no session bus; the bus library would
    // otherwise try to start one.
    const QString socket = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
        (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") || !QFileInfo(socket).exists()))
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the server's)
    call << QStringLiteral("Nuvexo") << 0u << QStringLiteral("nuvexo") << summary << body << QStringList()
         << QVariantMap() << -1;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kReplyMilliseconds);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace nuvexo
