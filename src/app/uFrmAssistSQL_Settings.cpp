// Placeholder until the settings file lands: the defaults, nothing written.
#include "app/uFrmAssistSQL.h"

namespace nuvexo {

void TfrmAssistSQL::ObterDadosIni(QString& psServer, QString& psUsuario, QString& psSenha)
{
    psServer = QStringLiteral("xe");
    psUsuario = QStringLiteral("caixa");
    psSenha.clear();
}

void TfrmAssistSQL::GravarIni(const QString&, const QString&, const QString&) {}

} // namespace nuvexo
