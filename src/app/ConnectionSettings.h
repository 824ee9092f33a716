#pragma once

#include <QString>

namespace nuvexo {

// The connection settings file, ~/.config/Nuvexo/Nuvexo.ini (Qt's config location, so
// XDG_CONFIG_HOME moves it): section "BD", keys "Server", "Usuario", "Senha" (protected).
QString ConnectionSettingsPath();

struct ConnectionFields {
    QString server;
    QString usuario;
    QString senha;
};

// Defaults "xe", "caixa" and the installation's default password; never fails for a
// missing file, section or key.
ConnectionFields ReadConnectionSettings();

// Writes the three keys, each its own step; throws Error "Unable to write to <path>".
void WriteConnectionSettings(const ConnectionFields& fields);

// The installation's default password: "Senha" of section "BD" in the first Nuvexo/defaults.ini
// of the system's config folders (/etc/xdg, or XDG_CONFIG_DIRS); empty text when there is none.
QString InstallationDefaultPassword();

} // namespace nuvexo
