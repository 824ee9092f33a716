// Placeholder until the settings file lands: the defaults, nothing written.
#include "app/ConnectionSettings.h"

#include <QDir>
#include <QStandardPaths>

namespace nuvexo {

QString ConnectionSettingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Nuvexo/Nuvexo.ini");
}

ConnectionFields ReadConnectionSettings()
{
    return {QStringLiteral("xe"), QStringLiteral("caixa"), QString()};
}

void WriteConnectionSettings(const ConnectionFields&) {}

} // namespace nuvexo
