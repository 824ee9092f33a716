// The stores file of a chain: each store's connection, its jobs and its protected password.
#include "platform/settings/StoresFile.h"

#include "platform/system/Error.h"

#include <QRegularExpression>
#include <QStandardPaths>

namespace nuvexo {

namespace {

const QString kJobsKey = QStringLiteral("Jobs");

} // namespace

QString DefaultStoresFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Nuvexo/Lojas.ini");
}

bool IsStoreName(const QString& name)
{
    if (name.isEmpty() || IniFile::CutToLength(name, kMaxStoreNameLength) != name || name.front().isSpace() ||
        name.back().isSpace())
        return false;
    return std::none_of(name.begin(), name.end(), [](QChar c) {
        return c.category() == QChar::Other_Control || c == u'[' || c == u']' || c == QChar::LineSeparator ||
               c == QChar::ParagraphSeparator;
    });
}

StoresFile::StoresFile(const QString& path) : ini_(path) {}

std::optional<StoreEntry> StoresFile::Find(const QString& name, bool withPassword) const
{
    const QStringList names = Names();
    const auto found = std::find_if(names.begin(), names.end(), [&](const QString& stored) {
        return stored.compare(name, Qt::CaseInsensitive) == 0;
    });
    if (found == names.end())
        return std::nullopt;
    StoreEntry entry;
    entry.name = *found;
    const StoredConnection stored = ReadStoredConnection(ini_, entry.name, withPassword);
    entry.connection = {stored.server.value_or(QString()), stored.usuario.value_or(QString()),
                        stored.senha.value_or(QString())};
    if (entry.connection.server.isEmpty())
        entry.fault = QStringLiteral("a loja %1 não tem Server em %2").arg(entry.name, Path());
    if (const std::optional<QString> jobs = ini_.Value(entry.name, kJobsKey)) {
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
    ini_.Update([&](const QByteArray& content) {
        QByteArray updated = content;
        for (const auto& [key, value] : keys)
            updated = IniFile::WithValue(updated, name, key, value);
        return jobs ? IniFile::WithValue(updated, name, kJobsKey, QString::number(*jobs))
                    : IniFile::WithoutKey(updated, name, kJobsKey);
    });
}

void StoresFile::Remove(const QString& name)
{
    ini_.Update([&](const QByteArray& content) {
        if (!IniFile::SectionNames(content).contains(name, Qt::CaseInsensitive))
            throw Error(NotFound(name));
        return IniFile::WithoutSection(content, name);
    });
}

QString StoresFile::NotFound(const QString& name) const
{
    return QStringLiteral("a loja %1 não está em %2").arg(name, Path());
}

} // namespace nuvexo
