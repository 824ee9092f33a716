#pragma once

#include "app/MessageDialogKinds.h"
#include "checks/Explanation.h"
#include "checks/uConsistencias.h"
#include "snapshot/SaleSelection.h"
#include "snapshot/uDmDados.h"

#include <QList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPushButton;

namespace nuvexo {

struct TfrmAssistSQLControls;
class AuditPage;

// What Execute, and each audit of the window, says without a connection.
inline const QString kConnectionNeeded = QStringLiteral("É necessário criar a conexão com o banco do caixa primero.");

// The inconsistency list of the current run (slInconsistencias).
extern InconsistencyList* slInconsistencias;

// The main window: the commands Connect, Disconnect, Clear, Back, Close, Execute and Generate
// over controls of its own (uFrmAssistSQL_Layout.h), which tests find by their objectName.
class TfrmAssistSQL : public QWidget {
    Q_OBJECT

public:
    explicit TfrmAssistSQL(QWidget* parent = nullptr);
    ~TfrmAssistSQL() override;

    // The data module is created after the window; the start-up hands it over before showing.
    // Its basket flag is mirrored in cbCesta both ways from then on.
    void SetDataModule(TdmDados* dados);

    // Handlers (each behind the guard that turns an uncaught Error into the default error box).
    void FormCreate();
    void FormShow();
    void FormClose();
    void btnConectarClick();
    void btnDesconectarClick();
    void btnClearClick();
    void btnVoltarClick();
    void btnFecharClick();
    void btnExecutarClick();
    void btnGerarDDTClick();

    // Settings (ConnectionSettings.h).
    void ObterDadosIni(QString& psServer, QString& psUsuario, QString& psSenha);
    void GravarIni(const QString& psServer, const QString& psUsuario, const QString& psSenha);

    // Snapshot (SaleSnapshot.h), with errors shown in the information box.
    bool PrepararDados();
    void FecharCDS();

    // Validation run.
    bool ValidaInconsistencias();

    // Export.
    void GerarPlanilhas();
    void ExpXLS(const std::vector<RecordSet*>& ListaDataSets);
    QString CriarMensagem(const QString& Mensa, const QString& titulo, TMsgDlgType DialogType, TMsgDlgButtons Buttons,
                          int HelpContext);

    // The page "Auditoria" (AuditPage; the window's side in uFrmAssistSQL_Audit.cpp): audits the
    // choice of its fields off the window's thread over the window's session; Cancelar stops the
    // run; Salvar relatório… saves the audit workbook of what the page shows.
    void btnAuditarClick();
    void btnCancelarClick();
    void btnSalvarRelatorioClick();
    bool AuditRunning() const;
    // Makes that sale the loaded one, as Execute makes today's latest sale: the first page shows
    // it, the memo lists its messages, and Generate exports it.
    void CarregarVenda(qint64 numpedecf);

    // Whether the window was maximised and what the audit page chose, in Janela.ini beside the
    // connection's settings file; read back as the window is first shown. A failed save is not
    // told: the next start shows the window as it would without it.
    void SaveWindowState();
    void restoreWindowState();

    // The memo's content as its lines hold it: every added text followed by CR LF, CRs kept.
    QString MemoText() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Runs a handler; an Error (or any exception) that escapes it goes to the default error box.
    // A handler pressed from inside another one passes its errors on to the outer handler.
    void guarded(const std::function<void()>& handler);
    // Runs a handler for an event (a click, a key, showing, closing) as a command of its own.
    void runFromEvent(void (TfrmAssistSQL::*handler)());

    bool eventFilter(QObject* watched, QEvent* event) override;

    void connectCommands();
    TdmDados& dataModule() const;
    // The two boxes.
    void showInformation(const QString& text);
    void showDefaultError(const QString& message);
    void setFeedback(const QString& text, bool makeVisible);
    void clearMemo();
    void addMemoLine(const QString& text);
    void showMemoText();

    // The audited sale in pnlMemo and pnlGrid (uFrmAssistSQL_SalePanels.cpp).
    bool loadSaleAndIdentity();
    // The validation run over the loaded sale and what Execute shows of it; true when it found
    // inconsistencies.
    bool consolidateLoadedSale();

    // The audit page's commands, and the window's buttons while its run goes on.
    void connectAuditCommands();
    void auditRunningChanged(bool running);
    // Loads the sale and shows, on "Principal", the item an explanation read.
    void showExplanationSource(qint64 numpedecf, const ExplanationSource& source);
    // Stops a run under way and waits for it, before anything else uses the session.
    void cancelAuditRun();
    void showSalePanels();
    void clearSalePanels();

    std::unique_ptr<TfrmAssistSQLControls> ui_;
    AuditPage* audit_ = nullptr;         // a page of pgcPrincipal
    QList<QPushButton*> waitingButtons_; // the window's buttons disabled while a run goes on
    QList<bool> waitingButtonsWereEnabled_;
    TdmDados* dm_ = nullptr;
    bool shown_ = false;
    int guardDepth_ = 0;
    QString memoText_;
    bool writingMemo_ = false;
    // The identity of the sale the snapshot holds, when it could be read for that very sale; read
    // anew by each Execute that loads the snapshot afresh.
    std::optional<SaleIdentity> loadedSale_;
    // The export keeps the window painted while it writes; a close asked for meanwhile waits
    // until the export has ended, so it never clears the record sets it is writing.
    bool exporting_ = false;
    bool closeWaiting_ = false;
};

// The text of the executable's file version, "1.0.0.1" (ObterVersaoExe).
QString ObterVersaoExe();

} // namespace nuvexo
