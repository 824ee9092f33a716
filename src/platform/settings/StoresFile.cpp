// The stores file of a chain: each store's connection, its jobs and its protected password.
#include "platform/settings/StoresFile.h"

#include "platform/secrets/DataProtection.h"
#include "platform/system/Error.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace nuvexo {

namespace {

const QString kServerKey = QStringLiteral("Server");
const QString kUsuarioKey = QStringLiteral("Usuario");
const QString kSenhaKey = QStringLiteral("Senha");
const QString kJobsKey = QStringLiteral("Jobs");

// Why the file or folder is not the user's alone, as ssh says of its keys; no value when it is, or
// when it is missing.
std::optional<QString> notPrivate(const QString& path, bool folder)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    const QString what = folder ? QStringLiteral("a pasta %1 ").arg(path) : QString();
    if (st.st_uid != ::geteuid())
        return what + QStringLiteral("pertence a outro usuário (uid %1)").arg(st.st_uid);
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return what + QStringLiteral("pode ser %1 por outros usuários (modo %2); corrija com chmod go-w %3")
                          .arg(folder ? QStringLiteral("alterada") : QStringLiteral("alterado"))
                          .arg(st.st_mode & 07777, 4, 8, QChar(u'0'))
                          .arg(path);
    return std::nullopt;
}

// The first value of the key in the section, letter case aside.
std::optional<QString> valueIn(const IniSection& section, const QString& key)
{
    for (const auto& [name, value] : section.values)
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

// A protected password that the user's key does not turn back, told from the protected empty
// password (which turns back to empty text as well) by the length of what it seals: a nonce of 24
// bytes and a tag of 16 seal nothing else.
bool turnsBack(const QString& protectedValue, const GuardedBuffer& plain)
{
    if (plain.Size() > 0)
        return true;
    return QByteArray::fromBase64(protectedValue.mid(protectedValue.indexOf(u':') + 1).toLatin1()).size() == 24 + 16;
}

} // namespace

QString DefaultStoresFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Nuvexo/Lojas.ini");
}

bool IsStoreName(const QString& name)
{
    // Cutting to the limit changes only a longer name: 64 characters pass, 65 do not.
    if (name.isEmpty() || IniFile::CutToLength(name, kMaxStoreNameLength) != name || name.front().isSpace() ||
        name.back().isSpace())
        return false;
    return std::none_of(name.begin(), name.end(), [](QChar c) {
        return c.category() == QChar::Other_Control || c == u'[' || c == u']' || c == QChar::LineSeparator ||
               c == QChar::ParagraphSeparator;
    });
}

StoresFile::StoresFile(const QString& path) : ini_(path, kMaxStoresFileSize, IniFile::WhenTooLarge::Refuse)
{
    load();
}

void StoresFile::load()
{
    sections_.clear();
    first_.clear();
    twice_.clear();
    const QString folder = QFileInfo(QFileInfo(Path()).canonicalFilePath()).absolutePath();
    refused_ = notPrivate(Path(), false);
    if (!refused_)
        refused_ = notPrivate(QFileInfo::exists(Path()) ? folder : QFileInfo(Path()).absolutePath(), true);
    if (!refused_ && ini_.UnreadableBecause())
        refused_ = QStringLiteral("não pôde ser lido: ") + *ini_.UnreadableBecause();
    if (!refused_)
        refused_ = ini_.IgnoredBecause();
    if (refused_)
        return;
    sections_ = ini_.ParsedSections();
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        const QString folded = sections_[i].name.toCaseFolded();
        if (first_.contains(folded))
            twice_.insert(folded);
        else
            first_.insert(folded, i);
    }
}

QStringList StoresFile::Names() const
{
    QStringList names;
    for (std::size_t i = 0; i < sections_.size(); ++i)
        if (first_.value(sections_[i].name.toCaseFolded()) == i)
            names << sections_[i].name;
    return names;
}

std::optional<StoreEntry> StoresFile::Find(const QString& name, bool withPassword) const
{
    const auto found = first_.constFind(name.toCaseFolded());
    if (found == first_.constEnd())
        return std::nullopt;
    const IniSection& section = sections_[*found];
    StoreEntry entry;
    entry.name = section.name;
    auto cut = [](const std::optional<QString>& value) {
        return IniFile::CutToLength(value.value_or(QString()), IniFile::kMaxValueLength);
    };
    entry.connection = {cut(valueIn(section, kServerKey)), cut(valueIn(section, kUsuarioKey)), {}};
    const QString senha = valueIn(section, kSenhaKey).value_or(QString());
    const bool protectedForm = senha.isEmpty() || DataProtection::IsProtected(senha);
    if (withPassword && !senha.isEmpty() && protectedForm) {
        GuardedBuffer plain = DataProtection().UnprotectGuarded(senha);
        const bool turnedBack = turnsBack(senha, plain);
        plain.CutToCharacters(IniFile::kMaxValueLength);
        entry.connection.senha = std::make_shared<const GuardedSecret>(std::move(plain));
        if (!turnedBack)
            entry.fault = QStringLiteral("a senha da loja %1 em %2 não se abre com a chave deste usuário (%3); grave "
                                         "a loja de novo com --save-store")
                              .arg(entry.name, Path(), DataProtection().KeyPath());
    }
    // One fault is told: two sections of one name before the rest (which of the two is meant is
    // unknown), then a missing server, a password in the clear or one that does not turn back, then
    // the jobs.
    if (twice_.contains(section.name.toCaseFolded()))
        entry.fault =
            (QStringLiteral("a loja %1 aparece em mais de uma seção de %2 (letras maiúsculas e minúsculas não "
                            "distinguem lojas); deixe uma só")
                 .arg(entry.name, Path()));
    else if (entry.connection.server.isEmpty())
        entry.fault = QStringLiteral("a loja %1 não tem Server em %2").arg(entry.name, Path());
    else if (!protectedForm)
        entry.fault =
            (QStringLiteral("a senha da loja %1 em %2 está às claras; grave a loja de novo com --save-store e "
                            "--password-stdin, que a protege")
                 .arg(entry.name, Path()));
    if (const std::optional<QString> jobs = valueIn(section, kJobsKey)) {
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
        const int number = digits.match(*jobs).hasMatch() ? jobs->toInt() : 0;
        if (number >= 1 && number <= kMaxJobs)
            entry.jobs = number;
        else if (entry.fault.isEmpty())
            entry.fault =
                QStringLiteral("Jobs da loja %1 em %2 não é um número de 1 a %3").arg(entry.name, Path()).arg(kMaxJobs);
    }
    return entry;
}

void StoresFile::Save(const QString& name, const ConnectionFields& connection, std::optional<int> jobs)
{
    const std::vector<std::pair<QString, QString>> keys = ConnectionKeys(connection);
    update([&](const QByteArray& content) {
        QByteArray updated = content;
        for (const auto& [key, value] : keys)
            updated = IniFile::WithValue(updated, name, key, value);
        return jobs ? IniFile::WithValue(updated, name, kJobsKey, QString::number(*jobs))
                    : IniFile::WithoutKey(updated, name, kJobsKey);
    });
}

void StoresFile::Remove(const QString& name)
{
    update([&](const QByteArray& content) {
        if (!IniFile::SectionNames(content).contains(name, Qt::CaseInsensitive))
            throw Error(NotFound(name));
        return IniFile::WithoutSection(content, name);
    });
}

void StoresFile::update(const std::function<QByteArray(const QByteArray&)>& change)
{
    // A save writes the whole file from what it read: never from a file it could not take whole.
    const QString failure = QStringLiteral("o arquivo de lojas %1 não pôde ser gravado: %2");
    if (refused_)
        throw Error(failure.arg(Path(), *refused_));
    try {
        ini_.Update(change);
    } catch (const IniWriteError& error) {
        throw Error(failure.arg(Path(), error.Reason()));
    }
    load();
}

QString StoresFile::NotFound(const QString& name) const
{
    return QStringLiteral("a loja %1 não está em %2").arg(name, Path());
}

} // namespace nuvexo
