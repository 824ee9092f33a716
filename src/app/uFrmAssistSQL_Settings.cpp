// The window's connection settings: read from the settings file when it shows, saved when it closes.
#include "app/uFrmAssistSQL.h"
#include "platform/settings/ConnectionSettings.h"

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

} // namespace nuvexo
