#include "app/Startup.h"

#include "app/uFrmAssistSQL.h"
#include "snapshot/uDmDados.h"

#include <QApplication>
#include <memory>

namespace nuvexo {

int RunNuvexo(int argc, char** argv, const std::function<void(TfrmAssistSQL&)>& beforeShow)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Nuvexo"));
    // The boxes carry the title "Gerador de DDT" themselves; a display name would be appended to
    // the window's caption as well.

    auto window = std::make_unique<TfrmAssistSQL>();
    auto dados = std::make_unique<TdmDados>();
    dmDados = dados.get();
    window->SetDataModule(dados.get());
    if (beforeShow)
        beforeShow(*window);
    window->show();
    const int status = QApplication::exec();

    window.reset();
    dmDados = nullptr;
    return status;
}

} // namespace nuvexo
