// The connection settings file's three keys, read and saved with the password protected.
#include "platform/settings/ConnectionSettings.h"

#include "platform/secrets/DataProtection.h"
#include "platform/settings/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace nuvexo {

namespace {

// Locates the user's settings file, reads server, user and password from one section of it, and
// saves them back. ReadConnectionSettings goes through ReadLogonSettings, which takes what
// ReadStoredConnection finds and fills the gaps with defaults; the password becomes a text only in
// that last step. The functions share no state: those that are not handed an IniFile build their
// own, so a save shows at the next read.
const QString kSection = QStringLiteral("BD");
const QString kServerKey = QStringLiteral("Server");
const QString kUsuarioKey = QStringLiteral("Usuario");
const QString kSenhaKey = QStringLiteral("Senha");
const QString kTimeoutKey = QStringLiteral("Timeout");
constexpr int kLongestCallTimeout = 86400;

} // namespace

QString ConnectionSettingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Nuvexo/Nuvexo.ini");
}

QString MissingHomeReason()
{
    // An absolute HOME is enough by itself, since Qt falls back to folders under it for an unset
    // XDG variable.
    if (QDir::isAbsolutePath(qEnvironmentVariable("HOME")))
        return {};
    // Only the variables that still need a value are named: with XDG_CACHE_HOME alone set, the
    // message lists XDG_CONFIG_HOME and XDG_DATA_HOME.
    QStringList missing;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        if (!QDir::isAbsolutePath(qEnvironmentVariable(name)))
            missing << QString::fromLatin1(name);
    if (missing.isEmpty())
        return {};
    return QStringLiteral("a variável de ambiente HOME não está definida (ou não é um caminho absoluto), e sem ela "
                          "não há onde ler as configurações, o arquivo de lojas e a chave das senhas; defina HOME "
                          "(ou %1)")
        .arg(missing.join(QStringLiteral(", ")));
}

QString InstallationDefaultPassword()
{
    const QString own = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation)) {
        const QString path = folder + QStringLiteral("/Nuvexo/defaults.ini");
        // The user's own folder is among the standard locations, so it is skipped. The first file
        // found decides: if it lacks the key the result is empty, and later folders are not tried.
        if (folder != own && QFileInfo(path).isFile())
            return IniFile(path).ReadString(kSection, kSenhaKey, QString());
    }
    return {};
}

StoredConnection ReadStoredConnection(const IniFile& ini, const QString& section, bool withPassword)
{
    // A null senha means no key, or one not asked for; a key with an empty value gives a non-null,
    // empty secret.
    StoredConnection stored{ini.Value(section, kServerKey), ini.Value(section, kUsuarioKey), nullptr};
    // The protected form is longer than the password it holds: the length rule applies to
    // the password, since a cut envelope would lose it.
    if (const std::optional<QString> senha = withPassword ? ini.Value(section, kSenhaKey, -1) : std::nullopt) {
        // A value without the protected form is taken as the password itself, so one typed into
        // the file by hand works.
        GuardedBuffer plain = DataProtection::IsProtected(*senha) ? DataProtection().UnprotectGuarded(*senha)
                                                                  : GuardedBuffer::Utf8Of(*senha);
        plain.CutToCharacters(IniFile::kMaxValueLength);
        stored.senha = std::make_shared<const GuardedSecret>(std::move(plain));
    }
    return stored;
}

std::vector<std::pair<QString, QString>> ConnectionKeys(const ConnectionFields& fields)
{
    // In a new section the keys end up in this order, as each is added after the last.
    return {{kServerKey, fields.server},
            {kUsuarioKey, fields.usuario},
            {kSenhaKey, DataProtection().Protect(fields.senha)}};
}

LogonFields ReadLogonSettings(QString* notice)
{
    const IniFile ini(ConnectionSettingsPath());
    if (const std::optional<QString> reason = ini.IgnoredBecause(); reason && notice)
        *notice = QStringLiteral("O arquivo de configurações %1 foi ignorado: %2. Valem os valores padrão; ao fechar, "
                                 "um arquivo novo é gravado e o ignorado fica guardado ao lado dele como %3.bak.")
                      .arg(ini.Path(), *reason, QFileInfo(ini.Path()).fileName());
    StoredConnection stored = ReadStoredConnection(ini, kSection);
    // Tests for a missing key, not an empty password: "Senha=" keeps the installation's default
    // out. From here on senha is never null, which ReadConnectionSettings relies on.
    if (!stored.senha) {
        QString installed = InstallationDefaultPassword();
        stored.senha = std::make_shared<const GuardedSecret>(installed);
        WipeSecret(installed);
    }
    // The defaults replace missing keys only; "Server=" yields an empty server, not "xe".
    return {stored.server.value_or(QStringLiteral("xe")), stored.usuario.value_or(QStringLiteral("caixa")),
            std::move(stored.senha)};
}

ConnectionFields ReadConnectionSettings(QString* notice)
{
    const LogonFields logon = ReadLogonSettings(notice);
    ConnectionFields fields{logon.server, logon.usuario, {}};
    // The size is passed along because a string_view need not end in a null byte.
    logon.senha->WithSecretBytes([&fields](std::string_view bytes) {
        fields.senha = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    });
    return fields;
}

int ReadCallTimeoutSeconds()
{
    const QString text = IniFile(ConnectionSettingsPath()).ReadString(kSection, kTimeoutKey, QString()).trimmed();
    bool whole = false;
    const int seconds = text.toInt(&whole);
    // "90" gives 90; "0", "86401", "1.5" and "30s" all give 0.
    return whole && seconds >= 1 && seconds <= kLongestCallTimeout ? seconds : 0;
}

// An empty "Server=" counts as saved too.
bool HasSavedServer()
{
    // A file that cannot be read, or that is too large to be, has no value.
    return IniFile(ConnectionSettingsPath()).Value(kSection, kServerKey).has_value();
}

// Call it once HasSavedServer has returned false: the key itself is not looked up here, so a file
// that has it would still get the last sentence.
QString NoSavedServerReason()
{
    const QString path = ConnectionSettingsPath();
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    const IniFile file(path);
    if (const std::optional<QString> ignored = file.IgnoredBecause())
        return *ignored;
    QFile readable(path);
    // IniFile reports an unreadable file just like a missing key, so opening it here tells them
    // apart. isFile comes first so that a pipe or folder is never opened.
    if (!info.isFile() || !readable.open(QIODevice::ReadOnly))
        return QStringLiteral("não pôde ser lido");
    return QStringLiteral("não tem a chave %1 na seção %2").arg(kServerKey, kSection);
}

void WriteConnectionSettings(const ConnectionFields& fields)
{
    // The password first: when it cannot be protected nothing is saved, so a new server is
    // never paired with the old password. Then the three keys in one save.
    IniFile(ConnectionSettingsPath()).WriteStrings(kSection, ConnectionKeys(fields));
}

} // namespace nuvexo
