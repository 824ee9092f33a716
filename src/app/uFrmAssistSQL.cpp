// The main window: its commands Connect, Disconnect, Clear, Back, Close and Execute, and the inconsistency list.
#include "app/uFrmAssistSQL.h"

#include "app/AuditPage.h"
#include "app/ModalDialogs.h"
#include "app/NightlyReportOffer.h"
#include "app/PageTabsAccessible.h"
#include "app/uFrmAssistSQL_Layout.h"
#include "audit/AuditRun.h"
#include "platform/secrets/GuardedSecret.h"
#include "platform/settings/ConnectionSettings.h"
#include "platform/system/Error.h"
#include "snapshot/SaleSnapshot.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QShortcut>
#include <QTabWidget>
#include <QWindow>
#include <memory>
#include <utility>

namespace nuvexo {

// Null until the first Execute or CarregarVenda. replaceInconsistencyList destroys the old list
// and points this at a new one, so a copy of the pointer must not be kept across runs.
InconsistencyList* slInconsistencias = nullptr;

namespace {

std::unique_ptr<InconsistencyList>& currentList()
{
    static std::unique_ptr<InconsistencyList> list;
    return list;
}

void replaceInconsistencyList()
{
    currentList() = std::make_unique<InconsistencyList>();
    slInconsistencias = currentList().get();
}

const QString kNothingToValidate = QStringLiteral("Não existem dados a serem validados!\r"
                                                  "Realize uma venda na 5183 e processe novamente.");

} // namespace

QString ObterVersaoExe()
{
    // NUVEXO_VERSION has to expand to a string literal, since QStringLiteral builds its data at
    // compile time.
    return QStringLiteral(NUVEXO_VERSION);
}

TfrmAssistSQL::TfrmAssistSQL(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmAssistSQL"));
    setWindowTitle(QStringLiteral("Nuvexo"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    InstallPageTabsAccessible();
    ui_ = std::make_unique<TfrmAssistSQLControls>(*this, *this);
    // Built after the two pages of the form, behind them.
    audit_ = new AuditPage;
    ui_->pgcPrincipal->addTab(audit_, QStringLiteral("Auditoria"));
    resize(706, 542);
    connectCommands();
    connectAuditCommands();
    FormCreate();
}

TfrmAssistSQL::~TfrmAssistSQL()
{
    // Ending the run still writes to the page's controls, so it happens here, before the members
    // and child widgets are destroyed.
    cancelAuditRun();
}

void TfrmAssistSQL::connectCommands()
{
    // Someone else editing the memo directly makes its lines what it now shows.
    connect(ui_->mmInconsistencias, &QPlainTextEdit::textChanged, this, [this] {
        // toPlainText separates lines with LF while memoText_ holds CR LF, so "a\nb" is stored as
        // "a\r\nb".
        if (!writingMemo_)
            memoText_ = ui_->mmInconsistencias->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    });
    connect(ui_->cbCesta, &QCheckBox::toggled, this, [this](bool on) {
        if (dm_)
            dm_->SetBasketFlag(on);
    });

    const std::pair<QPushButton*, void (TfrmAssistSQL::*)()> commands[] = {
        {ui_->btnConectar, &TfrmAssistSQL::btnConectarClick},
        {ui_->btnDesconectar, &TfrmAssistSQL::btnDesconectarClick},
        {ui_->btnClear, &TfrmAssistSQL::btnClearClick},
        {ui_->btnVoltar, &TfrmAssistSQL::btnVoltarClick},
        {ui_->btnFechar, &TfrmAssistSQL::btnFecharClick},
        {ui_->btnExecutar, &TfrmAssistSQL::btnExecutarClick},
        {ui_->btnGerarDDT, &TfrmAssistSQL::btnGerarDDTClick},
    };
    // The init capture copies the member pointer: a lambda cannot capture a structured binding
    // before C++20, and the array is gone when the click arrives.
    for (const auto& [button, handler] : commands)
        connect(button, &QPushButton::clicked, this, [this, handler = handler] { runFromEvent(handler); });

    // F8 presses Execute from anywhere in the window, as its caption promises.
    auto* f8 = new QShortcut(QKeySequence(Qt::Key_F8), this);
    f8->setContext(Qt::WindowShortcut);
    connect(f8, &QShortcut::activated, this, [this] {
        // The shortcut does not go through the button, so a disabled button would not hold it back
        // without this test.
        if (ui_->btnExecutar->isEnabled())
            runFromEvent(&TfrmAssistSQL::btnExecutarClick);
    });
}

bool TfrmAssistSQL::eventFilter(QObject* watched, QEvent* event)
{
    if (ui_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        ui_->LayOut();
    return QWidget::eventFilter(watched, event);
}

void TfrmAssistSQL::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (ui_)
        ui_->LayOut();
}

void TfrmAssistSQL::SetDataModule(TdmDados* dados)
{
    dm_ = dados;
    if (!dm_)
        return;
    // The module's flag wins at the start. The two-way mirroring cannot run in circles, because
    // setChecked emits toggled only when the state changes.
    ui_->cbCesta->setChecked(dm_->BasketFlag());
    // The data module may outlive the window.
    dm_->BasketFlagChanged = [box = QPointer<QCheckBox>(ui_->cbCesta)](bool on) {
        if (box)
            box->setChecked(on);
    };
}

TdmDados& TfrmAssistSQL::dataModule() const
{
    // Throwing turns a missing data module into an ordinary error box for the handlers that run
    // under guarded, instead of a null dereference.
    if (!dm_)
        throw Error(QStringLiteral("O módulo de dados ainda não foi criado."));
    return *dm_;
}

void TfrmAssistSQL::guarded(const std::function<void()>& handler)
{
    // Only the outermost call catches. An error in btnClearClick called by btnDesconectarClick
    // therefore ends the whole command and shows one box, not one per level.
    if (guardDepth_ > 0) {
        handler();
        return;
    }
    ++guardDepth_;
    try {
        handler();
    } catch (const std::exception& error) {
        // Reset before the box opens, so that a handler started while it is up counts as an
        // outermost one and shows its own errors.
        guardDepth_ = 0;
        showDefaultError(OperatorMessage(error));
    }
    guardDepth_ = 0;
}

void TfrmAssistSQL::runFromEvent(void (TfrmAssistSQL::*handler)())
{
    // An event delivered while a handler waits in a modal box starts a command of its own.
    const int outer = std::exchange(guardDepth_, 0);
    (this->*handler)();
    // The interrupted handler gets its depth back, so that the handlers it still calls pass their
    // errors on to it.
    guardDepth_ = outer;
}

void TfrmAssistSQL::showInformation(const QString& text)
{
    Dialogs().Information(this, text);
}

void TfrmAssistSQL::showDefaultError(const QString& message)
{
    Dialogs().DefaultError(this, DefaultErrorText(message));
}

void TfrmAssistSQL::setFeedback(const QString& text, bool makeVisible)
{
    // With makeVisible false a hidden label stays hidden and only its text changes; nothing here
    // hides it. The layout is renewed because the new text may need another size.
    ui_->lblFeedback->setText(text);
    if (makeVisible)
        ui_->lblFeedback->setVisible(true);
    ui_->LayOut();
}

QString TfrmAssistSQL::MemoText() const
{
    return memoText_;
}

void TfrmAssistSQL::clearMemo()
{
    memoText_.clear();
    showMemoText();
}

void TfrmAssistSQL::addMemoLine(const QString& text)
{
    // Text typed into the memo may lack a final line end. Adding "b" to "a" gives "a\r\nb\r\n", so
    // the new text starts on a line of its own.
    if (!memoText_.isEmpty() && !memoText_.endsWith(QStringLiteral("\r\n")))
        memoText_ += QStringLiteral("\r\n");
    memoText_ += text + QStringLiteral("\r\n");
    showMemoText();
}

void TfrmAssistSQL::showMemoText()
{
    // setPlainText emits textChanged before it returns. Without the flag the connected handler
    // would write the displayed form back over memoText_ and lose the CRs it keeps.
    writingMemo_ = true;
    ui_->mmInconsistencias->setPlainText(DisplayedLines(memoText_));
    writingMemo_ = false;
}

void TfrmAssistSQL::FormCreate()
{
    // Centred on the whole primary display, frame included. The primary display need not start at
    // the desktop's origin (a second monitor set as primary), so the offsets count from its corner.
    // Where the window does not fit the display's available area (a small screen, a high scale
    // factor), it opens at that area's top left instead of partly off the screen, at its own size.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect display = screen->geometry();
    const QRect available = screen->availableGeometry();
    // The frame is known once the native window exists.
    create();
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QSize outer = size().grownBy(frame);
    if (outer.width() > available.width() || outer.height() > available.height()) {
        move(available.topLeft());
        return;
    }
    // move places the frame's corner, hence the outer size. A 706 x 542 window with margins of 8
    // left, right and below and 31 above measures 722 x 581, so on a 1920 x 1080 display at the
    // origin it goes to (599, 249).
    move(display.topLeft() + QPoint((display.width() - outer.width()) / 2, (display.height() - outer.height()) / 2));
}

void TfrmAssistSQL::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Later shows must not load the settings again over what the operator has typed. The flag is
    // set before the call, as FormShow may open a box and let further events in.
    if (!shown_) {
        shown_ = true;
        runFromEvent(&TfrmAssistSQL::FormShow);
    }
}

void TfrmAssistSQL::FormShow()
{
    guarded([this] {
        // Without a version the caption stays "Nuvexo", but the settings are still loaded, so
        // that the next close does not overwrite them with empty boxes.
        try {
            setWindowTitle(QStringLiteral("Nuvexo v") + ObterVersaoExe());
        } catch (const std::exception& error) {
            showDefaultError(OperatorMessage(error));
        }
        ui_->btnExecutar->setEnabled(false);
        QString server, usuario, senha;
        ObterDadosIni(server, usuario, senha);
        ui_->edtServer->setText(server);
        ui_->edtUsuario->setText(usuario);
        ui_->edtSenha->setText(senha);
        DadosConsolidados = false;
        restoreWindowState();
        OfferLastNightlyReport(this);
    });
}

void TfrmAssistSQL::closeEvent(QCloseEvent* event)
{
    if (exporting_) {
        closeWaiting_ = true;
        event->ignore();
        return;
    }
    // FormClose disconnects the session that the run reads through, so the run has to be over
    // first.
    cancelAuditRun();
    runFromEvent(&TfrmAssistSQL::FormClose);
    // The operator must always be able to end the program, also when the close steps failed.
    event->accept();
}

void TfrmAssistSQL::FormClose()
{
    guarded([this] {
        btnClearClick();
        GravarIni(ui_->edtServer->text(), ui_->edtUsuario->text(), ui_->edtSenha->text());
        SaveWindowState();
    });
}

void TfrmAssistSQL::btnConectarClick()
{
    guarded([this] {
        DbSession& session = dataModule().dbLogin;
        if (session.Connected())
            throw Error(QStringLiteral("Conexão aberta!!"));
        try {
            session.Server = ui_->edtServer->text();
            session.Username = ui_->edtUsuario->text();
            // The box's text goes into guarded memory for the logon alone; the session keeps no copy.
            session.Password = std::make_shared<const GuardedSecret>(ui_->edtSenha->text());
            session.CallTimeoutSeconds = ReadCallTimeoutSeconds();
            const auto forget = qScopeGuard([&session] { session.Password.reset(); });
            session.SetConnected(true);
            ui_->edtServer->setEnabled(false);
            ui_->edtUsuario->setEnabled(false);
            ui_->edtSenha->setEnabled(false);
            ui_->btnExecutar->setEnabled(true);
            setFeedback(QStringLiteral("Conectado com sucesso!"), true);
            ui_->btnGerarDDT->setEnabled(true);
            ui_->btnConectar->setVisible(false);
            ui_->btnDesconectar->setVisible(true);
            // Connected all the same; the database's own words, such as a password about to expire.
            if (const QString warning = session.LogonWarning(); !warning.isEmpty())
                showInformation(warning);
        } catch (const std::exception& error) {
            showInformation(OperatorMessage(error));
            setFeedback(QStringLiteral("Não foi possível realizar a conexão."), true);
        }
    });
}

void TfrmAssistSQL::btnDesconectarClick()
{
    guarded([this] {
        DbSession& session = dataModule().dbLogin;
        if (!session.HoldsConnection()) // a session the database ended is closed here too
            return;
        // Has to precede btnClearClick, which calls back into this handler: that inner call finds
        // no connection held and returns, which ends the recursion.
        session.SetConnected(false);
        ui_->btnConectar->setVisible(true);
        ui_->btnDesconectar->setVisible(false);
        ui_->btnGerarDDT->setEnabled(true);
        btnClearClick();
        ui_->edtServer->setEnabled(true);
        ui_->edtUsuario->setEnabled(true);
        ui_->edtSenha->setEnabled(true);
        ui_->btnExecutar->setEnabled(true);
        setFeedback(QString(), true);
    });
}

void TfrmAssistSQL::btnClearClick()
{
    // Clearing also disconnects. With a connection held, btnDesconectarClick calls this handler
    // again, so the clearing steps run twice and must bear repetition.
    guarded([this] {
        clearMemo();
        clearSalePanels();
        setFeedback(QString(), false);
        btnDesconectarClick();
        ui_->cbCesta->setChecked(false);
        FecharCDS();
        DadosConsolidados = false;
    });
}

void TfrmAssistSQL::btnVoltarClick()
{
    guarded([this] { ui_->pgcPrincipal->setCurrentWidget(ui_->tbsPrincipal); });
}

void TfrmAssistSQL::btnFecharClick()
{
    guarded([this] {
        cancelAuditRun();
        btnClearClick();
        // close sends a close event, so closeEvent runs FormClose, which clears once more and
        // saves the settings.
        close();
    });
}

bool TfrmAssistSQL::PrepararDados()
{
    const SnapshotLoad load = LoadSaleSnapshot(dataModule());
    // Only a failure has a message to show. For any other outcome that loaded nothing, the false
    // result is the caller's only sign.
    if (load.outcome == SnapshotLoad::Outcome::Failed)
        showInformation(load.message);
    return load.Loaded();
}

void TfrmAssistSQL::FecharCDS()
{
    // A failed release is shown and not thrown, so the caller's remaining steps still run.
    if (const std::optional<QString> failure = ReleaseSaleSnapshot(dataModule()))
        showInformation(*failure);
}

void TfrmAssistSQL::btnExecutarClick()
{
    guarded([this] {
        if (!dataModule().dbLogin.Connected())
            throw Error(kConnectionNeeded);
        // The previous sale's list, memo and panels go before the load, so that a load that brings
        // nothing does not leave them on screen as if they were its result.
        replaceInconsistencyList();
        clearMemo();
        clearSalePanels();
        if (!loadSaleAndIdentity()) {
            showInformation(kNothingToValidate);
            return;
        }
        consolidateLoadedSale();
    });
}

bool TfrmAssistSQL::consolidateLoadedSale()
{
    const bool found = ValidaInconsistencias();
    if (found) {
        showInformation(QStringLiteral("Inconsistências encontradas!"));
        addMemoLine(slInconsistencias->Text());
        ui_->pgcPrincipal->setCurrentWidget(ui_->tbsInconsistencias);
    }
    // Set whether or not inconsistencies were found: it means the validation ran to its end, and
    // an exception above skips it.
    DadosConsolidados = true;
    setFeedback(QStringLiteral("Dados consolidados com sucesso!"), false);
    showSalePanels();
    return found;
}

void TfrmAssistSQL::CarregarVenda(qint64 numpedecf)
{
    guarded([this, numpedecf] {
        if (AuditRunning()) // the run reads through the session until it ends
            return;
        // Tested before anything is cleared, so that without a connection the sale on screen
        // stays.
        if (!dataModule().dbLogin.Connected())
            throw Error(kConnectionNeeded);
        // The sale takes the snapshot's place, as Limpar and then Executar would load a new one.
        ui_->cbCesta->setChecked(false);
        // The snapshot is released directly and not through btnClearClick, which would also drop
        // the connection that the load below needs.
        FecharCDS();
        replaceInconsistencyList();
        clearMemo();
        clearSalePanels();
        const ChosenSaleLoad chosen = LoadChosenSale(dataModule(), numpedecf, std::nullopt);
        if (chosen.load.outcome == SnapshotLoad::Outcome::Failed)
            showInformation(chosen.load.message);
        if (!chosen.load.Loaded()) {
            showInformation(kNothingToValidate);
            return;
        }
        loadedSale_ = chosen.identity;
        if (!consolidateLoadedSale())
            ui_->pgcPrincipal->setCurrentWidget(ui_->tbsPrincipal); // where the clean sale's panels are
    });
}

bool TfrmAssistSQL::ValidaInconsistencias()
{
    // The loaded sale's number lets the cost rules' explanations read their inputs.
    const bool found = nuvexo::ValidaInconsistencias(
        dataModule(), *slInconsistencias, loadedSale_ ? std::optional<qint64>(loadedSale_->numpedecf) : std::nullopt);
    if (found)
        ui_->pgcPrincipal->setTabEnabled(ui_->pgcPrincipal->indexOf(ui_->tbsInconsistencias), true);
    return found;
}

} // namespace nuvexo
