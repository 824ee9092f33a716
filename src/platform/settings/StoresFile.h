#pragma once

#include "platform/settings/ConnectionSettings.h"
#include "platform/settings/IniFile.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace nuvexo {

// The most connections the audit of one store opens at once.
inline constexpr int kMaxJobs = 256;
// The longest name a store may have, in characters.
inline constexpr qsizetype kMaxStoreNameLength = 64;
// The largest stores file: some 400,000 stores with their protected passwords, far beyond any chain,
// yet a size a run reads at once. A save that would cross it is refused.
inline constexpr qsizetype kMaxStoresFileSize = 64 * 1024 * 1024;

// The stores file of a chain, ~/.config/Nuvexo/Lojas.ini (Qt's config location, so
// XDG_CONFIG_HOME moves it).
QString DefaultStoresFilePath();

// Whether the text can name a store: 1 to kMaxStoreNameLength characters, no blank at either end,
// no control character (line breaks included) and no square bracket, so that it is always read
// back as the section it was saved as.
bool IsStoreName(const QString& name);

// One store as the stores file holds it.
struct StoreEntry {
    QString name;            // as the file spells it
    LogonFields connection;  // the password turned back from its protected form into guarded memory
    std::optional<int> jobs; // the store's own number of connections, when it has one
    QString fault;           // why the store cannot be audited as it stands; empty when it can
};

// The stores file: one section per store, named after it, with the connection settings' keys
// "Server", "Usuario" and "Senha" (protected with the same per-user key, never in the clear) and an
// optional "Jobs". It is the settings file in every other respect: read once, in one pass, when
// the object is made, bounded in its values, saved whole in one step, its folder and file private
// to the user. Whoever may write the file may point a store at a server of their own, so a file or
// folder that another user owns or may write is refused, as is a file too large or unreadable:
// such a file has no stores, and no save replaces it.
class StoresFile {
public:
    explicit StoresFile(const QString& path = DefaultStoresFilePath());

    const QString& Path() const { return ini_.Path(); }
    // Why the file is refused as a whole ("tem mais de 67108864 bytes", "pode ser alterado por
    // outros usuários (modo 0666); ..."); no value when its stores can be read.
    const std::optional<QString>& IgnoredBecause() const { return refused_; }

    // The stores' names, in the order of the file.
    QStringList Names() const;

    // The store of that name (letter case aside); none when the file has no such section. A
    // section that appears twice, a password in the clear and one that the user's key does not
    // turn back are the store's fault. Without withPassword the password is left protected and
    // unread, and the entry's is empty.
    std::optional<StoreEntry> Find(const QString& name, bool withPassword = true) const;

    // Adds the store, or replaces the connection and jobs of the store of that name, in one save.
    // The password is protected first: when it cannot be, nothing is written. Throws the
    // protection's Error, or Error "o arquivo de lojas <path> não pôde ser gravado: <reason>" with
    // the file as it was: a refused file, and a save that would make the file too large, write
    // nothing.
    void Save(const QString& name, const ConnectionFields& connection, std::optional<int> jobs);

    // Removes the store in one save. Throws Error when the file has no such store (nothing
    // written), or when the file cannot be written, as Save does.
    void Remove(const QString& name);

    // "a loja X não está em PATH".
    QString NotFound(const QString& name) const;

private:
    void load();
    void update(const std::function<QByteArray(const QByteArray&)>& change);

    IniFile ini_;
    std::optional<QString> refused_;
    std::vector<IniSection> sections_;
    QHash<QString, std::size_t> first_; // the first section of each name, by its case-folded name
    QSet<QString> twice_;               // case-folded names of the sections that appear again
};

} // namespace nuvexo
