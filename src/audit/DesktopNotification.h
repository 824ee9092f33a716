#pragma once

#include <QString>

namespace nuvexo {

// Leaves a notification on the user's desktop through the freedesktop notifications service of
// the session bus (org.freedesktop.Notifications), from "Nuvexo" with its icon. Without a session
// bus, or without the service, nothing is shown and nothing is said: a machine without a desktop
// has the journal. Waits a few seconds at most for the service; true when it took the notification.
bool NotifyDesktop(const QString& summary, const QString& body);

} // namespace nuvexo
