#include "app/ConnectionSettings.h"

#include "platform/DataProtection.h"
#include "platform/IniFile.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace nuvexo {

namespace {

const QString Section = QStringLiteral("BD");
const QString ServerKey = QStringLiteral("Server");
const QString UsuarioKey = QStringLiteral("Usuario");
const QString SenhaKey = QStringLiteral("Senha");

} // namespace

QString ConnectionSettingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Nuvexo/Nuvexo.ini");
}

QString InstallationDefaultPassword()
{
    const QString own = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation)) {
        const QString path = folder + QStringLiteral("/Nuvexo/defaults.ini");
        if (folder != own && QFileInfo(path).isFile())
            return IniFile(path).ReadString(Section, SenhaKey, QString());
    }
    return {};
}

ConnectionFields ReadConnectionSettings()
{
    const IniFile ini(ConnectionSettingsPath());
    ConnectionFields fields;
    fields.server = ini.ReadString(Section, ServerKey, QStringLiteral("xe"));
    fields.usuario = ini.ReadString(Section, UsuarioKey, QStringLiteral("caixa"));
    // The protected form is longer than the password it holds: the length rule applies to
    // the password, since a cut envelope would lose it.
    const std::optional<QString> stored = ini.Value(Section, SenhaKey, -1);
    if (!stored)
        fields.senha = InstallationDefaultPassword();
    else if (DataProtection::IsProtected(*stored))
        fields.senha = IniFile::CutToLength(DataProtection().Unprotect(*stored), IniFile::MaxValueLength);
    else
        fields.senha = IniFile::CutToLength(*stored, IniFile::MaxValueLength);
    return fields;
}

void WriteConnectionSettings(const ConnectionFields& fields)
{
    // One object for the three steps: its lock keeps another window's save from mixing in.
    IniFile ini(ConnectionSettingsPath());
    ini.WriteString(Section, ServerKey, fields.server);
    ini.WriteString(Section, UsuarioKey, fields.usuario);
    ini.WriteString(Section, SenhaKey, DataProtection().Protect(fields.senha));
}

} // namespace nuvexo
