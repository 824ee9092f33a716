#pragma once

#include "platform/secrets/GuardedSecret.h"

#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace nuvexo {

// The connection settings file, ~/.config/Nuvexo/Nuvexo.ini (Qt's config location, so
// XDG_CONFIG_HOME moves it): section "BD", keys "Server", "Usuario", "Senha" (protected).
QString ConnectionSettingsPath();

// Why the user's own folders (settings, stores file, the passwords' key, the cache) cannot be found:
// HOME is unset or not an absolute folder while an XDG variable that would stand in for it is not
// set either, so that every path would begin at the root ("//.config/..."). Empty when they can.
QString MissingHomeReason();

struct ConnectionFields {
    QString server;
    QString usuario;
    QString senha;
};

// A connection to log on with: the password in guarded memory, never in a text; none is the empty
// password.
struct LogonFields {
    QString server;
    QString usuario;
    std::shared_ptr<const GuardedSecret> senha;
};

class IniFile;

// A connection as one section of a settings file holds it, under the keys "Server", "Usuario" and
// "Senha"; no value for a missing key. A protected password is turned back straight into guarded
// memory (empty when it cannot be), and cut to the file's value length as every value is;
// withPassword false leaves it unread.
struct StoredConnection {
    std::optional<QString> server, usuario;
    std::shared_ptr<const GuardedSecret> senha;
};
StoredConnection ReadStoredConnection(const IniFile& ini, const QString& section, bool withPassword = true);

// The three keys as a save writes them, the password protected (never in the clear). Throws the
// protection's Error, before anything is written.
std::vector<std::pair<QString, QString>> ConnectionKeys(const ConnectionFields& fields);

// Defaults "xe", "caixa" and the installation's default password; never fails for a
// missing file, section or key. A file too large to be read is ignored: the defaults apply,
// and notice, when given, receives the sentence that tells the operator so.
ConnectionFields ReadConnectionSettings(QString* notice = nullptr);
// The same with the password kept guarded, for a logon: a protected one is turned back into
// guarded memory and never made a text (one in the clear, or the installation's, is text in its
// file already).
LogonFields ReadLogonSettings(QString* notice = nullptr);

// Whether the settings file names a server of its own: it is there, is read (not ignored for its
// size, not unreadable) and has the key. Without one, ReadConnectionSettings gives the default.
bool HasSavedServer();

// Why an existing settings file names no server ("tem mais de 1048576 bytes", "não pôde ser lido",
// "não tem a chave Server na seção BD"); empty when there is no file.
QString NoSavedServerReason();

// Protects the password, then writes the three keys in one save: the file holds the old
// triple or the new one. Throws the protection's Error (nothing written) or Error
// "Unable to write to <path>" (the file as it was).
void WriteConnectionSettings(const ConnectionFields& fields);

// "Timeout" of section "BD": the seconds after which a call to the database fails; 0 (none) when
// the key is missing or holds no whole number from 1 to 86400.
int ReadCallTimeoutSeconds();

// The installation's default password: "Senha" of section "BD" in the first Nuvexo/defaults.ini
// of the system's config folders (/etc/xdg, or XDG_CONFIG_DIRS); empty text when there is none.
QString InstallationDefaultPassword();

} // namespace nuvexo
