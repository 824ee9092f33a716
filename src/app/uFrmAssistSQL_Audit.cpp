// The window's side of the page "Auditoria": its commands, and its own buttons while a run goes on.
#include "app/AuditPage.h"
#include "app/uFrmAssistSQL.h"
#include "app/uFrmAssistSQL_Layout.h"

#include <QPushButton>
#include <QTableWidget>

namespace nuvexo {

// Links the audit page's signals to the window. Requests pass through the window's handlers, which
// call back into the page with the session or server name it needs. Running changes come back to
// disable, then restore, the window's own buttons, and a chosen explanation source leads to its
// sale's items on the first page.
void TfrmAssistSQL::connectAuditCommands()
{
    AuditPage* page = audit_;
    connect(page, &AuditPage::auditAsked, this, [this] { runFromEvent(&TfrmAssistSQL::btnAuditarClick); });
    connect(page, &AuditPage::cancelAsked, this, [this] { runFromEvent(&TfrmAssistSQL::btnCancelarClick); });
    connect(page, &AuditPage::saveReportAsked, this, [this] { runFromEvent(&TfrmAssistSQL::btnSalvarRelatorioClick); });
    connect(page, &AuditPage::saleChosen, this, [this](qint64 numpedecf) { CarregarVenda(numpedecf); });
    connect(page, &AuditPage::sourceChosen, this,
            [this](qint64 numpedecf, const ExplanationSource& source) { showExplanationSource(numpedecf, source); });
    connect(page, &AuditPage::runningChanged, this, [this](bool running) { auditRunningChanged(running); });
    connect(page, &AuditPage::reportSaved, this, [this] { SaveWindowState(); });
}

// Expects true and false in turn: a repeated true would record the already disabled buttons as
// their earlier state.
void TfrmAssistSQL::auditRunningChanged(bool running)
{
    if (running) {
        // The window's commands wait for the run: none of them may touch the session meanwhile.
        waitingButtons_ = {ui_->btnConectar, ui_->btnDesconectar, ui_->btnClear,
                           ui_->btnExecutar, ui_->btnGerarDDT,    ui_->btnFechar};
        waitingButtonsWereEnabled_.clear();
        for (QPushButton* button : waitingButtons_) {
            // Kept at the button's own index, so that one disabled before the run, as btnGerarDDT
            // is at first, stays disabled after it.
            waitingButtonsWereEnabled_ << button->isEnabled();
            button->setEnabled(false);
        }
        return;
    }
    for (qsizetype i = 0; i < waitingButtons_.size(); ++i)
        waitingButtons_[i]->setEnabled(waitingButtonsWereEnabled_[i]);
    // With the list empty, a further false changes nothing.
    waitingButtons_.clear();
}

void TfrmAssistSQL::showExplanationSource(qint64 numpedecf, const ExplanationSource& source)
{
    CarregarVenda(numpedecf);
    // Without the asked sale loaded, the row would point into another sale's items.
    if (!loadedSale_ || loadedSale_->numpedecf != numpedecf)
        return;
    // The items' table on "Principal" lists the item record set's rows in order.
    ui_->pgcPrincipal->setCurrentWidget(ui_->tbsPrincipal);
    // Rows count from 1 here and from 0 in the grid: row 3 is grid row 2. Otherwise only the page
    // changes.
    if (source.recordSet == QLatin1String("cdsQXPEDIECF") && source.row >= 1 &&
        source.row <= ui_->grdItens->rowCount()) {
        ui_->grdItens->setCurrentCell(int(source.row - 1), 0);
        ui_->grdItens->selectRow(int(source.row - 1));
        ui_->grdItens->setFocus();
    }
}

bool TfrmAssistSQL::AuditRunning() const
{
    return audit_ && audit_->Running();
}

void TfrmAssistSQL::btnAuditarClick()
{
    guarded([this] {
        // Without a connection the page still gets the request, with a null session and one job.
        DbSession& session = dataModule().dbLogin;
        if (session.Connected())
            audit_->Audit(&session, session.DefaultJobs());
        else
            audit_->Audit(nullptr, 1);
    });
}

void TfrmAssistSQL::btnCancelarClick()
{
    guarded([this] { audit_->Cancel(); });
}

void TfrmAssistSQL::cancelAuditRun()
{
    // May be called before the page exists.
    if (audit_)
        audit_->CancelAndWait();
}

void TfrmAssistSQL::btnSalvarRelatorioClick()
{
    guarded([this] { audit_->SaveReport(dataModule().dbLogin.Server); });
}

} // namespace nuvexo
