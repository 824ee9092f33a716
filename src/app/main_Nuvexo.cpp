// Nuvexo: the window, then the data module, then the event loop.
#include "app/uFrmAssistSQL.h"
#include "snapshot/uDmDados.h"

#include <QApplication>
#include <memory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Nuvexo"));
    // The boxes carry the title "Gerador de DDT" themselves; a display name would be appended to
    // the window's caption as well.

    auto window = std::make_unique<nuvexo::TfrmAssistSQL>();
    auto dados = std::make_unique<nuvexo::TdmDados>();
    nuvexo::dmDados = dados.get();
    window->SetDataModule(dados.get());
    window->show();
    const int status = QApplication::exec();

    window.reset();
    nuvexo::dmDados = nullptr;
    return status;
}
