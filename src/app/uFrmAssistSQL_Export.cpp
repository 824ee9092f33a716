// The Generate command and the message dialog of the main window.
#include "app/LocalizedMessageBox.h"
#include "app/ModalDialogs.h"
#include "app/uFrmAssistSQL.h"
#include "app/uFrmAssistSQL_Layout.h"
#include "export/WorkbookExport.h"
#include "platform/system/DesktopServices.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>

namespace nuvexo {

namespace {

// A bar over the feedback label while the rows are written; the window is repainted now and
// then, without taking the operator's input in the middle of the command.
class WindowProgress final : public ExportProgress {
public:
    explicit WindowProgress(QWidget& barParent) : barParent_(barParent) {}
    ~WindowProgress() override { End(); }

    void Start(qint64 total) override
    {
        // Drops the bar of an earlier run first, so a second Start replaces it instead of stacking
        // another on top.
        End();
        bar_ = new QProgressBar(&barParent_);
        bar_->setObjectName(QStringLiteral("exportProgress"));
        bar_->setGeometry(13, 9, 370, 17);
        // The bar counts in int, so a larger total is cut: 3,000,000,000 rows give a maximum of
        // 2,147,483,647. A total of 0 or less gives the range 0 to 0, which Qt draws as a busy
        // indicator.
        bar_->setRange(0, static_cast<int>(std::clamp<qint64>(total, 0, INT_MAX)));
        bar_->show();
        repaint();
    }

    void Update(qint64 done) override
    {
        // The bar is tested first because the timer only starts with the first repaint. Calls less
        // than 100 ms after the last repaint return at once, so reporting every row stays cheap.
        if (!bar_ || timer_.elapsed() < 100)
            return;
        bar_->setValue(static_cast<int>(std::min<qint64>(done, bar_->maximum())));
        repaint();
    }

    // The QPointer turns null when the bar is deleted, here or by its parent, so End may be called
    // repeatedly, or with no Start before it.
    void End() override { delete bar_.data(); }

private:
    void repaint()
    {
        // Keys and clicks stay queued for later, but timers and other events still run here, in
        // the middle of the export.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        timer_.restart();
    }

    QWidget& barParent_;
    QPointer<QProgressBar> bar_;
    QElapsedTimer timer_;
};

class WindowExportHost final : public ExportHost {
public:
    WindowExportHost(TfrmAssistSQL& window, QLabel& feedback, QWidget& progressParent)
        : window_(window), feedback_(feedback), progress_(progressParent)
    {}

    std::optional<QString> ChooseSaveFile(const SaveFileRequest& request) override
    {
        return Dialogs().SaveFileName(&window_, {request.initialFolder, request.defaultSuffix, request.filter});
    }

    void SetFeedback(const QString& text) override { feedback_.setText(text); }

    QString Ask(const QString& question) override
    {
        return window_.CriarMensagem(question, ApplicationTitle(), TMsgDlgType::mtCustom, mbYes | mbNo, 0);
    }

    ExportProgress& Progress() override { return progress_; }

private:
    TfrmAssistSQL& window_;
    QLabel& feedback_;
    WindowProgress progress_;
};

} // namespace

void TfrmAssistSQL::btnGerarDDTClick()
{
    guarded([this] {
        if (!DadosConsolidados) {
            showInformation(
                QStringLiteral("Necessário executar as consolidações dos dados antes de gerar as planilhas!"));
            return;
        }
        GerarPlanilhas();
    });
}

void TfrmAssistSQL::GerarPlanilhas()
{
    ExpXLS(ExportedRecordSets(dataModule(), ui_->cbCesta->isChecked()));
}

void TfrmAssistSQL::ExpXLS(const std::vector<RecordSet*>& ListaDataSets)
{
    // Owns the progress bar, so the bar also goes away when the export throws.
    WindowExportHost host(*this, *ui_->lblFeedback, *ui_->pnlBotoes);
    exporting_ = true;
    // Runs on every way out, exceptions included, and after the catch block, so exporting_ is
    // still true while its message shows. A waiting close is taken once and posted to the event
    // loop, so this call unwinds before the window closes.
    const auto ended = qScopeGuard([this] {
        exporting_ = false;
        if (std::exchange(closeWaiting_, false))
            QTimer::singleShot(0, this, &QWidget::close);
    });
    // Only NoOpenerError is handled here; any other exception passes on to the caller.
    try {
        ExportWorkbook(ListaDataSets, host);
    } catch (const NoOpenerError& error) {
        // "Sim" with nothing to open the workbook: where it is, rather than silence.
        showInformation(error.message());
    }
}

QString TfrmAssistSQL::CriarMensagem(const QString& Mensa, const QString& titulo, TMsgDlgType DialogType,
                                     TMsgDlgButtons Buttons, int /*HelpContext: there is no help file*/)
{
    LocalizedMessageBox dialog(Mensa, titulo, DialogType, Buttons, this);
    Dialogs().ExecMessageDialog(dialog);
    return LocalizedMessageBox::AnswerFor(dialog.ModalResult());
}

} // namespace nuvexo
