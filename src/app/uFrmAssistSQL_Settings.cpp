// The window's settings: the connection's keys, and the window's own state beside them.
#include "app/AuditPage.h"
#include "app/uFrmAssistSQL.h"
#include "platform/settings/ConnectionSettings.h"
#include "platform/settings/IniFile.h"

#include <QDir>
#include <QFileInfo>

namespace nuvexo {

void TfrmAssistSQL::ObterDadosIni(QString& psServer, QString& psUsuario, QString& psSenha)
{
    QString notice;
    const ConnectionFields fields = ReadConnectionSettings(&notice);
    if (!notice.isEmpty())
        showInformation(notice);
    psServer = fields.server;
    psUsuario = fields.usuario;
    psSenha = fields.senha;
}

void TfrmAssistSQL::GravarIni(const QString& psServer, const QString& psUsuario, const QString& psSenha)
{
    WriteConnectionSettings({psServer, psUsuario, psSenha});
}

namespace {

const QString kWindowSection = QStringLiteral("Janela");

// The window's own settings, beside the connection's file, which keeps exactly its own keys.
QString windowStatePath()
{
    return QFileInfo(ConnectionSettingsPath()).dir().filePath(QStringLiteral("Janela.ini"));
}

QString dayText(const QDate& day)
{
    return day.toString(Qt::ISODate);
}

} // namespace

void TfrmAssistSQL::SaveWindowState()
{
    const AuditPageState page = audit_->State();
    try {
        IniFile(windowStatePath())
            .WriteStrings(kWindowSection,
                          {{QStringLiteral("Maximizada"), isMaximized() ? QStringLiteral("1") : QStringLiteral("0")},
                           {QStringLiteral("AuditoriaModo"), QString::number(page.mode)},
                           {QStringLiteral("AuditoriaDe"), dayText(page.from)},
                           {QStringLiteral("AuditoriaAte"), dayText(page.to)},
                           {QStringLiteral("AuditoriaPasta"), page.reportFolder}});
    } catch (const std::exception&) {
        // The window's state is a convenience: the connection's keys were saved on their own.
    }
}

void TfrmAssistSQL::restoreWindowState()
{
    const IniFile ini(windowStatePath());
    const auto value = [&ini](const char* key) {
        return ini.Value(kWindowSection, QString::fromLatin1(key)).value_or(QString());
    };
    AuditPageState page;
    bool known = false;
    page.mode = value("AuditoriaModo").toInt(&known);
    if (!known)
        page.mode = -1;
    page.from = QDate::fromString(value("AuditoriaDe"), Qt::ISODate);
    page.to = QDate::fromString(value("AuditoriaAte"), Qt::ISODate);
    page.reportFolder = value("AuditoriaPasta");
    audit_->Restore(page);
    if (value("Maximizada") == QLatin1String("1"))
        setWindowState(windowState() | Qt::WindowMaximized);
}

} // namespace nuvexo
