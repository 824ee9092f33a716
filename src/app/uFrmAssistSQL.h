#pragma once

#include "checks/uConsistencias.h"
#include "snapshot/uDmDados.h"

#include <QWidget>
#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QFrame;
class QMessageBox;

namespace nuvexo {

// Dialog kinds and buttons of CriarMensagem, with the modal results the buttons carry.
enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : unsigned {
    mbYes = 1u << 0, mbNo = 1u << 1, mbOK = 1u << 2, mbCancel = 1u << 3, mbAbort = 1u << 4,
    mbRetry = 1u << 5, mbIgnore = 1u << 6, mbAll = 1u << 7, mbNoToAll = 1u << 8,
    mbYesToAll = 1u << 9, mbHelp = 1u << 10, mbClose = 1u << 11,
};
using TMsgDlgButtons = unsigned;

// The inconsistency list of the current run (slInconsistencias).
extern InconsistencyList* slInconsistencias;

// The main window: every control, and the commands Connect, Disconnect, Clear, Back, Close,
// Execute and Generate.
class TfrmAssistSQL : public QWidget {
    Q_OBJECT

public:
    explicit TfrmAssistSQL(QWidget* parent = nullptr);
    ~TfrmAssistSQL() override;

    // The data module is created after the window; the start-up hands it over before showing.
    // Its basket flag is mirrored in cbCesta both ways from then on.
    void SetDataModule(TdmDados* dados);

    // Controls, named as their objectName.
    QTabWidget* pgcPrincipal = nullptr;
    QWidget* tbsPrincipal = nullptr;
    QFrame* Panel1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* edtServer = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* edtUsuario = nullptr;
    QCheckBox* cbCesta = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* edtSenha = nullptr;
    QPushButton* btnDesconectar = nullptr;
    QPushButton* btnConectar = nullptr;
    QFrame* pnlMemo = nullptr;
    QFrame* pnlGrid = nullptr;
    QFrame* pnlBotoes = nullptr;
    QLabel* lblFeedback = nullptr;
    QPushButton* btnGerarDDT = nullptr;
    QPushButton* btnClear = nullptr;
    QPushButton* btnExecutar = nullptr;
    QPushButton* btnFechar = nullptr;
    QWidget* tbsInconsistencias = nullptr;
    QFrame* Panel3 = nullptr;
    QPlainTextEdit* mmInconsistencias = nullptr;
    QFrame* Panel2 = nullptr;
    QPushButton* btnVoltar = nullptr;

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
    void ListInconsistencias(const QString& message);

    // Export.
    void GerarPlanilhas();
    void ExpXLS(const std::vector<RecordSet*>& ListaDataSets);
    QString CriarMensagem(const QString& Mensa, const QString& titulo, TMsgDlgType DialogType,
                          TMsgDlgButtons Buttons, int HelpContext);

    // The two boxes.
    void ShowInformation(const QString& text);
    void ShowDefaultError(const QString& message);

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
    void RunFromEvent(void (TfrmAssistSQL::*handler)());

    bool eventFilter(QObject* watched, QEvent* event) override;

    void CreateControls();
    void ChainTabOrder();
    void LayOutControls();
    TdmDados& Dados() const;
    void SetFeedback(const QString& text, bool makeVisible);
    void ClearMemo();
    void AddMemoLine(const QString& text);
    void ShowMemoText();

    TdmDados* dm_ = nullptr;
    bool shown_ = false;
    int guardDepth_ = 0;
    QString memoText_;
    bool writingMemo_ = false;
    bool layingOut_ = false;
    // The export keeps the window painted while it writes; a close asked for meanwhile waits
    // until the export has ended, so it never clears the record sets it is writing.
    bool exporting_ = false;
    bool closeWaiting_ = false;
};

// The text of the executable's file version, "1.0.0.1" (ObterVersaoExe).
QString ObterVersaoExe();

extern TfrmAssistSQL* frmAssistSQL;

} // namespace nuvexo
