#pragma once

#include "platform/settings/ConnectionSettings.h"
#include "platform/settings/IniFile.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace nuvexo {

// The most connections the audit of one store opens at once.
inline constexpr int kMaxJobs = 256;
// The longest name a store may have, in characters.
inline constexpr qsizetype kMaxStoreNameLength = 64;

// The stores file of a chain, ~/.config/Nuvexo/Lojas.ini (Qt's config location, so
// XDG_CONFIG_HOME moves it).
QString DefaultStoresFilePath();

// Whether the text can name a store: 1 to kMaxStoreNameLength characters, no blank at either end,
// no control character (line breaks included) and no square bracket, so that it is always read
// back as the section it was saved as.
bool IsStoreName(const QString& name);

// One store as the stores file holds it.
struct StoreEntry {
    QString name;                // as the file spells it
    ConnectionFields connection; // the password turned back from its protected form
    std::optional<int> jobs;     // the store's own number of connections, when it has one
    QString fault;               // why the store cannot be audited as it stands; empty when it can
};

// The stores file: one section per store, named after it, with the connection settings' keys
// "Server", "Usuario" and "Senha" (protected with the same per-user key, never in the clear) and an
// optional "Jobs". It is the settings file in every other respect: read once, bounded in size and
// in its values, saved whole in one step, its folder and file private to the user.
class StoresFile {
public:
    explicit StoresFile(const QString& path = DefaultStoresFilePath());

    const QString& Path() const { return ini_.Path(); }
    // Why the file was ignored (too large); a file that cannot be read has no stores.
    std::optional<QString> IgnoredBecause() const { return ini_.IgnoredBecause(); }

    // The stores' names, in the order of the file.
    QStringList Names() const { return ini_.Sections(); }

    // The store of that name (letter case aside); none when the file has no such section. Without
    // withPassword the password is left protected and unread, and the entry's is empty.
    std::optional<StoreEntry> Find(const QString& name, bool withPassword = true) const;

    // Adds the store, or replaces the connection and jobs of the store of that name, in one save.
    // The password is protected first: when it cannot be, nothing is written. Throws the
    // protection's Error or Error "Unable to write to <path>" (the file as it was).
    void Save(const QString& name, const ConnectionFields& connection, std::optional<int> jobs);

    // Removes the store in one save. Throws Error when the file has no such store (nothing
    // written), or "Unable to write to <path>".
    void Remove(const QString& name);

    // "a loja X não está em PATH".
    QString NotFound(const QString& name) const;

private:
    IniFile ini_;
};

} // namespace nuvexo
