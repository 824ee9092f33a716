// Placeholder until the workbook export lands.
#include "app/uFrmAssistSQL.h"

namespace nuvexo {

void TfrmAssistSQL::btnGerarDDTClick()
{
    guarded([this] {
        if (!DadosConsolidados) {
            ShowInformation(QStringLiteral("Necessário executar as consolidações dos dados antes de gerar as planilhas!"));
            return;
        }
        GerarPlanilhas();
    });
}

void TfrmAssistSQL::GerarPlanilhas() {}
void TfrmAssistSQL::ExpXLS(const std::vector<RecordSet*>&) {}

QString TfrmAssistSQL::CriarMensagem(const QString&, const QString&, TMsgDlgType, TMsgDlgButtons, int)
{
    return {};
}

} // namespace nuvexo
