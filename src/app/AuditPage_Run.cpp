// The page "Auditoria"'s runs: the choice checked, the run started, its sales taken into the tables
// as they come, its end, and the report of what is shown.
#include "app/AuditPage.h"

#include "app/DateField.h"
#include "app/ModalDialogs.h"
#include "app/uFrmAssistSQL.h"
#include "audit/AuditOutput.h"
#include "export/AuditWorkbook.h"
#include "platform/system/DesktopServices.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <climits>

namespace nuvexo {

namespace {

// Sales are taken a batch at a time for at most this long, so that the window answers between two
// takes however fast the jobs are; while more wait, the next take follows the window's other
// events at once, so that the tables keep up with the jobs.
constexpr std::size_t kSalesPerTake = 500;
// The clock is read only after a whole batch, so even a slow batch of 500 is finished before a
// take stops.
constexpr qint64 kTakeMilliseconds = 15;

} // namespace

// Fills choice from the fields as it checks them and stops at the first that fails, so after a
// refusal choice is half filled and must not be used.
std::optional<QString> AuditPage::refusal(AuditChoice& choice)
{
    // The index is cast as it stands, so the entries of cbxSelecao_ must keep the order of
    // AuditChoice::Kind.
    choice.kind = static_cast<AuditChoice::Kind>(cbxSelecao_->currentIndex());
    if (choice.kind == AuditChoice::Kind::Sale) {
        // A NUMPEDECF as nuvexo-audit --sale takes it: digits only.
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
        const QString number = edtVenda_->text().trimmed();
        // Text that is no number gives 0 here and is refused just below; 18 digits at most always
        // fit a qint64.
        choice.sale = number.toLongLong();
        if (!digits.match(number).hasMatch()) {
            edtVenda_->setFocus();
            return QStringLiteral("Informe o número da venda (NUMPEDECF), só com algarismos.");
        }
        // A sale is found by its number alone: neither the title nor the report name reads these
        // dates for this kind.
        choice.from = choice.to = edtDe_->date();
        return std::nullopt;
    }
    // What is audited is the date the field shows, as typed; one it cannot be is refused.
    const std::pair<DateField*, QString> fields[] = {{edtDe_, QStringLiteral("De")}, {edtAte_, QStringLiteral("Até")}};
    for (const auto& [field, name] : fields) {
        // Até counts only for a period, so a bad date left in it does not stop the audit of a
        // day's latest sale.
        if (field == edtAte_ && choice.kind != AuditChoice::Kind::Period)
            break;
        const QDate shown = field->Typed();
        if (!shown.isValid()) {
            field->setFocus();
            return QStringLiteral("Data inválida em %1: \"%2\"; informe o dia, o mês e o ano (dd/mm/aaaa).")
                .arg(name, field->TypedText());
        }
        (field == edtDe_ ? choice.from : choice.to) = shown;
    }
    if (choice.kind != AuditChoice::Kind::Period)
        choice.to = choice.from;
    // Equal dates pass: a period may be a single day.
    if (choice.from > choice.to) {
        edtDe_->setFocus();
        return QStringLiteral("Período invertido: a data inicial %1 é posterior à final %2.")
            .arg(choice.from.toString(QStringLiteral("dd/MM/yyyy")), choice.to.toString(QStringLiteral("dd/MM/yyyy")));
    }
    return std::nullopt;
}

// The checks come before anything is cleared, so a call that is refused leaves the previous
// results on the page. A call during a run does nothing at all.
void AuditPage::Audit(DbSession* session, int jobs)
{
    if (run_)
        return;
    lblAuditoria_->clear();
    if (!session) {
        lblAuditoria_->setText(kConnectionNeeded);
        return;
    }
    AuditChoice choice;
    if (const std::optional<QString> why = refusal(choice)) {
        lblAuditoria_->setText(*why);
        return;
    }

    clearResults();
    // Kept apart from the fields, so that the report's title and file name still tell what was
    // audited after the fields are changed.
    shownChoice_ = choice;
    prgAuditoria_->setRange(0, 0); // busy until the sales are counted
    prgAuditoria_->setValue(0);
    prgAuditoria_->setVisible(true);
    lblAuditoria_->setText(QStringLiteral("Auditando…"));
    for (QWidget* field : {static_cast<QWidget*>(cbxSelecao_), static_cast<QWidget*>(edtVenda_),
                           static_cast<QWidget*>(edtDe_), static_cast<QWidget*>(edtAte_),
                           static_cast<QWidget*>(btnAuditar_), static_cast<QWidget*>(btnSalvarRelatorio_)})
        field->setEnabled(false);
    btnCancelar_->setEnabled(true);
    btnCancelar_->setFocus();

    // From here until endRun resets run_, Running() is true; the signal goes out last so that its
    // receivers already find it so.
    run_ = std::make_unique<BackgroundAudit>(*session, choice, jobs);
    poll_->start();
    emit runningChanged(true);
}

void AuditPage::Cancel()
{
    if (run_)
        run_->Cancel();
}

// Works without the poll timer. Once Wait returns, the sales still queued are taken here, which
// can need several calls because each stops after its time limit; the last one reaches endRun,
// which resets run_ and ends the loop.
void AuditPage::CancelAndWait()
{
    if (!run_)
        return;
    run_->Cancel();
    run_->Wait();
    while (run_)
        takeResults();
}

// Needs shownChoice_ to be set; SaveReport checks that before it calls.
QString AuditPage::choiceShown() const
{
    const AuditChoice& choice = *shownChoice_;
    switch (choice.kind) {
    case AuditChoice::Kind::Sale:
        return ChoiceTitle(choice.sale, std::nullopt, std::nullopt);
    case AuditChoice::Kind::LatestOfDay:
        return ChoiceTitle(std::nullopt, choice.from, std::nullopt);
    case AuditChoice::Kind::Period:
        break;
    }
    return ChoiceTitle(std::nullopt, std::nullopt, std::pair{choice.from, choice.to});
}

// ISO dates hold no slashes, so they can stand in a file name: a period gives
// auditoria-2024-03-01-a-2024-03-31.xlsx, a single day auditoria-2024-03-01.xlsx.
QString AuditPage::suggestedReportName() const
{
    const AuditChoice& choice = *shownChoice_;
    const auto day = [](const QDate& date) { return date.toString(Qt::ISODate); };
    if (choice.kind == AuditChoice::Kind::Sale)
        return QStringLiteral("auditoria-venda-%1.xlsx").arg(choice.sale);
    if (choice.kind == AuditChoice::Kind::LatestOfDay)
        return QStringLiteral("auditoria-ultima-venda-%1.xlsx").arg(day(choice.from));
    if (choice.from == choice.to)
        return QStringLiteral("auditoria-%1.xlsx").arg(day(choice.from));
    return QStringLiteral("auditoria-%1-a-%2.xlsx").arg(day(choice.from), day(choice.to));
}

void AuditPage::takeResults()
{
    if (!run_)
        return;
    // Read before the sales are taken: a run that ends during this take is closed by the next
    // call.
    const bool ended = run_->End() != BackgroundAudit::Ending::Running;
    const std::size_t first = results_.Sales().size();
    results_.Reserve(run_->Total());
    QElapsedTimer taking;
    taking.start();
    for (;;) {
        std::vector<SaleAudit> sales = run_->TakeSales(kSalesPerTake);
        for (SaleAudit& sale : sales)
            results_.Add(std::move(sale));
        if (sales.empty() || taking.elapsed() >= kTakeMilliseconds)
            break;
    }
    poll_->setInterval(run_->HasSales() ? 0 : kPollMilliseconds);
    // The models read results_, so they are told only after the sales are in it. The charts wait
    // for endRun.
    if (results_.Sales().size() > first) {
        sales_->SalesAdded(first);
        findings_->SalesAdded(first);
        showCounts();
        listNewTills(first);
    }
    // While the total is still 0 the bar keeps the busy range that Audit gave it. QProgressBar
    // counts in int, hence the cap.
    if (const std::size_t total = run_->Total()) {
        prgAuditoria_->setRange(0, static_cast<int>(std::min<std::size_t>(total, INT_MAX)));
        prgAuditoria_->setValue(static_cast<int>(std::min<std::size_t>(run_->Done(), total)));
    }
    // endRun destroys run_ and whatever it still holds, so a run that has ended stays until its
    // last sale is taken.
    if (!ended || run_->HasSales())
        return;
    endRun();
}

void AuditPage::endRun()
{
    poll_->stop();
    run_->Wait();
    // The ending, the message and the read moment belong to the run, so they are copied out before
    // it is destroyed.
    const BackgroundAudit::Ending ending = run_->End();
    const QString message = run_->Message();
    readMoment_ = run_->ReadMoment();
    run_.reset();
    switch (ending) {
    case BackgroundAudit::Ending::Completed:
        lblAuditoria_->setText(QStringLiteral("Auditoria concluída."));
        break;
    case BackgroundAudit::Ending::Cancelled:
        // Counts every sale audited, also those the filter hides.
        lblAuditoria_->setText(
            QStringLiteral("Auditoria cancelada: %1 vendas auditadas.").arg(results_.Sales().size()));
        break;
    case BackgroundAudit::Ending::NoSale:
    case BackgroundAudit::Ending::Failed:
    // Listed only to complete the switch: takeResults comes here once the run is no longer
    // Running.
    case BackgroundAudit::Ending::Running:
        lblAuditoria_->setText(message);
        break;
    }
    // Needed even after takeResults, which updates the counts only when new sales came.
    showCounts();
    showCharts();
    fitColumns();
    prgAuditoria_->setVisible(false);
    cbxSelecao_->setEnabled(true);
    btnAuditar_->setEnabled(true);
    btnCancelar_->setEnabled(false);
    btnSalvarRelatorio_->setEnabled(!results_.Sales().empty());
    showFieldsOfChoice();
    emit runningChanged(false);
}

void AuditPage::SaveReport(const QString& server)
{
    if (!shownChoice_ || run_)
        return;
    // The remembered folder may be unset or deleted since; the dialog then opens on the desktop.
    const QString folder =
        !reportFolder_.isEmpty() && QDir(reportFolder_).exists() ? reportFolder_ : Desktop().DesktopFolder();
    const std::optional<QString> file = Dialogs().SaveFileName(
        this, {folder, QStringLiteral("xlsx"), QStringLiteral("Excel file (*.xlsx)"), suggestedReportName()});
    if (!file)
        return;
    // A failed save must not leave the previous one's success standing.
    lblAuditoria_->clear();
    AuditWorkbook book(*file, AuditWorkbook::Stores::None,
                       {server, choiceShown(), results_.Filter().Description(), readMoment_});
    const std::vector<SaleAudit>& audited = results_.Sales();
    for (std::size_t sale = 0; sale < audited.size(); ++sale) {
        if (!results_.SaleShown(sale))
            continue;
        // The sale is written with only the findings the filter shows: one with three findings,
        // one of them shown, goes into the workbook with one.
        AuditedSale shown = AuditedSaleOf(audited[sale]);
        shown.findings.clear();
        for (std::size_t finding = 0; finding < audited[sale].findings.size(); ++finding)
            if (results_.FindingShown(sale, finding))
                shown.findings.push_back(audited[sale].findings[finding]);
        book.Add(shown);
    }
    // When this throws, the remembered folder stays as it was and neither the success message nor
    // the signal follows.
    book.Save();
    reportFolder_ = QFileInfo(*file).absolutePath();
    lblAuditoria_->setText(QStringLiteral("Arquivo ") + *file + QStringLiteral(" salvo com sucesso."));
    emit reportSaved(*file);
}

AuditPageState AuditPage::State() const
{
    return {cbxSelecao_->currentIndex(), edtDe_->date(), edtAte_->date(), reportFolder_};
}

void AuditPage::Restore(const AuditPageState& state)
{
    if (state.mode >= 0 && state.mode < cbxSelecao_->count())
        cbxSelecao_->setCurrentIndex(state.mode);
    if (state.from.isValid())
        edtDe_->setDate(state.from);
    if (state.to.isValid())
        edtAte_->setDate(state.to);
    // Taken without a check, since SaveReport tests that the folder exists each time it is used.
    reportFolder_ = state.reportFolder;
}

} // namespace nuvexo
