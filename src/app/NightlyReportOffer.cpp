// The window's offer, when it opens, of the last nightly audit's report.
#include "app/NightlyReportOffer.h"

#include "app/ModalDialogs.h"
#include "audit/NightlyState.h"
#include "platform/system/DesktopServices.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace nuvexo {

void OfferLastNightlyReport(QWidget* parent)
{
    NightlyState state;
    const std::optional<NightlyResult> night = state.LastNight();
    if (!night)
        return;
    if (const std::optional<QDate> offered = state.Offered(); offered && *offered >= night->day)
        return;
    // Said as offered before the box, so that a window that fails while it is open does not offer
    // the night at every start; a state that cannot be saved offers it again, which is harmless.
    try {
        state.SaveOffered(night->day);
    } catch (const std::exception&) {
    }

    QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(),
                    QStringLiteral("Auditoria noturna de %1: %2")
                        .arg(night->day.toString(QStringLiteral("dd/MM/yyyy")), NightlySummary(*night)),
                    QMessageBox::NoButton, parent);
    QPushButton* open = nullptr;
    if (QFileInfo(night->report).isFile())
        open = box.addButton(QStringLiteral("Abrir"), QMessageBox::AcceptRole);
    box.setEscapeButton(box.addButton(QStringLiteral("Fechar"), QMessageBox::RejectRole));
    Dialogs().ExecMessageDialog(box);
    if (!open || box.clickedButton() != open)
        return;
    try {
        Desktop().OpenFile(night->report);
    } catch (const std::exception& error) {
        Dialogs().Information(parent, OperatorMessage(error));
    }
}

} // namespace nuvexo
