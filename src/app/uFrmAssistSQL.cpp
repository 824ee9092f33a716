#include "app/uFrmAssistSQL.h"

#include "app/EnterAsTab.h"
#include "app/ModalDialogs.h"
#include "platform/Error.h"
#include "snapshot/SaleSnapshot.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTabWidget>
#include <QWindow>
#include <memory>
#include <utility>

namespace nuvexo {

InconsistencyList* slInconsistencias = nullptr;
TfrmAssistSQL* frmAssistSQL = nullptr;

namespace {

std::unique_ptr<InconsistencyList>& CurrentList()
{
    static std::unique_ptr<InconsistencyList> list;
    return list;
}

void ReplaceInconsistencyList()
{
    CurrentList() = std::make_unique<InconsistencyList>();
    slInconsistencias = CurrentList().get();
}

QFrame* MakePanel(QWidget* parent, const char* name)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    return panel;
}

// A control under its objectName, at its place in its parent.
template <class Control> Control* Placed(Control* control, const char* name, QRect rect)
{
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(rect);
    return control;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, QRect rect)
{
    auto* button = Placed(new QPushButton(caption, parent), name, rect);
    // Enter on a focused button presses it, also outside a dialog.
    button->setAutoDefault(true);
    return button;
}

// Tab pages sit 4 pixels inside the page control and leave 26 at the bottom for the tabs, so
// that a 706 x 542 page control holds pages of 698 x 516, whatever the style's own margins.
class PageControlStyle : public QProxyStyle {
public:
    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override
    {
        if (element == SE_TabWidgetTabContents && widget)
            return QRect(4, 4, std::max(0, widget->width() - 8), std::max(0, widget->height() - 26));
        return QProxyStyle::subElementRect(element, option, widget);
    }
};

// Labels size themselves to their text and keep their left edge and height.
void FitLabel(QLabel* label, int left, int top, int height)
{
    label->setGeometry(left, top, label->fontMetrics().horizontalAdvance(label->text()), height);
}

} // namespace

QString ObterVersaoExe()
{
    return QStringLiteral(NUVEXO_VERSION);
}

TfrmAssistSQL::TfrmAssistSQL(QWidget* parent) : QWidget(parent)
{
    frmAssistSQL = this;
    setObjectName(QStringLiteral("frmAssistSQL"));
    setWindowTitle(QStringLiteral("Nuvexo"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
        font.setFamily(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    setFont(font);

    CreateControls();
    ChainTabOrder();
    resize(706, 542);

    auto* enterAsTab = new EnterAsTab(this);
    enterAsTab->setObjectName(QStringLiteral("JvEnterAsTab1"));

    // F8 presses Execute from anywhere in the window, as its caption promises.
    auto* f8 = new QShortcut(QKeySequence(Qt::Key_F8), this);
    f8->setContext(Qt::WindowShortcut);
    connect(f8, &QShortcut::activated, this, [this] {
        if (btnExecutar->isEnabled())
            RunFromEvent(&TfrmAssistSQL::btnExecutarClick);
    });

    FormCreate();
}

TfrmAssistSQL::~TfrmAssistSQL()
{
    if (frmAssistSQL == this)
        frmAssistSQL = nullptr;
}

void TfrmAssistSQL::CreateControls()
{
    pgcPrincipal = new QTabWidget(this);
    pgcPrincipal->setObjectName(QStringLiteral("pgcPrincipal"));
    pgcPrincipal->setTabPosition(QTabWidget::South);
    auto* pageStyle = new PageControlStyle;
    pageStyle->setParent(pgcPrincipal);
    pgcPrincipal->setStyle(pageStyle);

    tbsPrincipal = new QWidget;
    tbsPrincipal->setObjectName(QStringLiteral("tbsPrincipal"));
    pgcPrincipal->addTab(tbsPrincipal, QStringLiteral("Principal"));

    Panel1 = MakePanel(tbsPrincipal, "Panel1");
    Label2 = Placed(new QLabel(QStringLiteral("Database:"), Panel1), "Label2", {3, 22, 50, 13});
    edtServer = Placed(new QLineEdit(Panel1), "edtServer", {59, 19, 193, 21});
    Label1 = Placed(new QLabel(QStringLiteral("Usuário:"), Panel1), "Label1", {13, 49, 40, 13});
    edtUsuario = Placed(new QLineEdit(Panel1), "edtUsuario", {58, 46, 193, 21});
    cbCesta = Placed(new QCheckBox(QStringLiteral("cbCesta"), Panel1), "cbCesta", {304, 64, 97, 17});
    cbCesta->setVisible(false);
    Label3 = Placed(new QLabel(QStringLiteral("Senha:"), Panel1), "Label3", {19, 76, 34, 13});
    edtSenha = Placed(new QLineEdit(Panel1), "edtSenha", {58, 73, 193, 21});
    edtSenha->setEchoMode(QLineEdit::Password);
    btnDesconectar = MakeButton(Panel1, "btnDesconectar", QStringLiteral("Desconectar"), {174, 100, 77, 28});
    btnDesconectar->setVisible(false);
    btnConectar = MakeButton(Panel1, "btnConectar", QStringLiteral("Conectar"), {174, 100, 77, 28});

    pnlMemo = MakePanel(tbsPrincipal, "pnlMemo");
    pnlGrid = MakePanel(tbsPrincipal, "pnlGrid");
    pnlBotoes = MakePanel(tbsPrincipal, "pnlBotoes");
    lblFeedback = Placed(new QLabel(QStringLiteral("lblFeedback"), pnlBotoes), "lblFeedback", {13, 9, 56, 13});
    lblFeedback->setVisible(false);
    btnGerarDDT = MakeButton(pnlBotoes, "btnGerarDDT", QStringLiteral("Gerar DDT"), {396, 1, 75, 33});
    btnGerarDDT->setEnabled(false);
    btnClear = MakeButton(pnlBotoes, "btnClear", QStringLiteral("Limpar"), {471, 1, 75, 33});
    btnExecutar = MakeButton(pnlBotoes, "btnExecutar", QStringLiteral("Executar - F8"), {546, 1, 75, 33});
    btnFechar = MakeButton(pnlBotoes, "btnFechar", QStringLiteral("Fechar"), {621, 1, 75, 33});

    tbsInconsistencias = new QWidget;
    tbsInconsistencias->setObjectName(QStringLiteral("tbsInconsistencias"));
    pgcPrincipal->addTab(tbsInconsistencias, QStringLiteral("Inconsistências"));

    Panel3 = MakePanel(tbsInconsistencias, "Panel3");
    mmInconsistencias = new QPlainTextEdit(Panel3);
    mmInconsistencias->setObjectName(QStringLiteral("mmInconsistencias"));
    mmInconsistencias->setReadOnly(true);
    mmInconsistencias->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmInconsistencias->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmInconsistencias->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmInconsistencias->setTabChangesFocus(true);
    Panel2 = MakePanel(tbsInconsistencias, "Panel2");
    btnVoltar = MakeButton(Panel2, "btnVoltar", QStringLiteral("Voltar"), {621, 2, 75, 33});

    pgcPrincipal->setCurrentWidget(tbsPrincipal);

    // Someone else editing the memo directly makes its lines what it now shows.
    connect(mmInconsistencias, &QPlainTextEdit::textChanged, this, [this] {
        if (!writingMemo_)
            memoText_ = mmInconsistencias->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    });
    connect(cbCesta, &QCheckBox::toggled, this, [this](bool on) {
        if (dm_)
            dm_->SetBasketFlag(on);
    });

    const std::pair<QPushButton*, void (TfrmAssistSQL::*)()> commands[] = {
        {btnConectar, &TfrmAssistSQL::btnConectarClick}, {btnDesconectar, &TfrmAssistSQL::btnDesconectarClick},
        {btnClear, &TfrmAssistSQL::btnClearClick},       {btnVoltar, &TfrmAssistSQL::btnVoltarClick},
        {btnFechar, &TfrmAssistSQL::btnFecharClick},     {btnExecutar, &TfrmAssistSQL::btnExecutarClick},
        {btnGerarDDT, &TfrmAssistSQL::btnGerarDDTClick},
    };
    for (const auto& [button, handler] : commands)
        connect(button, &QPushButton::clicked, this, [this, handler = handler] { RunFromEvent(handler); });

    // Pages and panels are laid out by hand, as their alignments and anchors say; a label's
    // new text asks its panel for a new layout.
    for (QWidget* container :
         {static_cast<QWidget*>(tbsPrincipal), tbsInconsistencias, static_cast<QWidget*>(Panel1),
          static_cast<QWidget*>(pnlBotoes), static_cast<QWidget*>(Panel2), static_cast<QWidget*>(Panel3)})
        container->installEventFilter(this);
}

void TfrmAssistSQL::ChainTabOrder()
{
    QWidget* order[] = {pgcPrincipal, edtServer, edtUsuario,  cbCesta,   edtSenha,          btnDesconectar, btnConectar,
                        btnGerarDDT,  btnClear,  btnExecutar, btnFechar, mmInconsistencias, btnVoltar};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void TfrmAssistSQL::LayOutControls()
{
    if (layingOut_)
        return;
    layingOut_ = true;
    pgcPrincipal->setGeometry(rect());

    // Principal: Panel1 on top, pnlBotoes at the bottom, pnlGrid above it, pnlMemo in between.
    const int pageWidth = tbsPrincipal->width();
    const int pageHeight = tbsPrincipal->height();
    Panel1->setGeometry(0, 0, pageWidth, 137);
    pnlBotoes->setGeometry(0, pageHeight - 35, pageWidth, 35);
    pnlGrid->setGeometry(0, pageHeight - 35 - 227, pageWidth, 227);
    pnlMemo->setGeometry(0, 137, pageWidth, std::max(0, pageHeight - 35 - 227 - 137));

    FitLabel(Label2, 3, 22, 13);
    FitLabel(Label1, 13, 49, 13);
    FitLabel(Label3, 19, 76, 13);

    // In pnlBotoes: lblFeedback keeps left and bottom, btnGerarDDT left and top, the other
    // three their right and bottom distances.
    const int barWidth = pnlBotoes->width();
    const int barHeight = pnlBotoes->height();
    FitLabel(lblFeedback, 13, barHeight - 26, 13);
    btnClear->move(barWidth - 227, barHeight - 34);
    btnExecutar->move(barWidth - 152, barHeight - 34);
    btnFechar->move(barWidth - 77, barHeight - 34);

    // Inconsistências: Panel2 at the bottom, Panel3 above it with the memo filling it.
    const int sheetWidth = tbsInconsistencias->width();
    const int sheetHeight = tbsInconsistencias->height();
    Panel2->setGeometry(0, sheetHeight - 36, sheetWidth, 36);
    Panel3->setGeometry(0, 0, sheetWidth, std::max(0, sheetHeight - 36));
    mmInconsistencias->setGeometry(1, 1, std::max(0, Panel3->width() - 2), std::max(0, Panel3->height() - 2));
    btnVoltar->move(Panel2->width() - 77, Panel2->height() - 34);
    layingOut_ = false;
}

bool TfrmAssistSQL::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
        LayOutControls();
    return QWidget::eventFilter(watched, event);
}

void TfrmAssistSQL::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayOutControls();
}

void TfrmAssistSQL::SetDataModule(TdmDados* dados)
{
    dm_ = dados;
    if (!dm_)
        return;
    cbCesta->setChecked(dm_->BasketFlag());
    // The data module may outlive the window.
    dm_->BasketFlagChanged = [box = QPointer<QCheckBox>(cbCesta)](bool on) {
        if (box)
            box->setChecked(on);
    };
}

TdmDados& TfrmAssistSQL::Dados() const
{
    if (!dm_)
        throw Error(QStringLiteral("The data module has not been created."));
    return *dm_;
}

void TfrmAssistSQL::guarded(const std::function<void()>& handler)
{
    if (guardDepth_ > 0) {
        handler();
        return;
    }
    ++guardDepth_;
    try {
        handler();
    } catch (const std::exception& error) {
        guardDepth_ = 0;
        ShowDefaultError(OperatorMessage(error));
    }
    guardDepth_ = 0;
}

void TfrmAssistSQL::RunFromEvent(void (TfrmAssistSQL::*handler)())
{
    // An event delivered while a handler waits in a modal box starts a command of its own.
    const int outer = std::exchange(guardDepth_, 0);
    (this->*handler)();
    guardDepth_ = outer;
}

void TfrmAssistSQL::ShowInformation(const QString& text)
{
    Dialogs().Information(this, text);
}

void TfrmAssistSQL::ShowDefaultError(const QString& message)
{
    Dialogs().DefaultError(this, DefaultErrorText(message));
}

void TfrmAssistSQL::SetFeedback(const QString& text, bool makeVisible)
{
    lblFeedback->setText(text);
    if (makeVisible)
        lblFeedback->setVisible(true);
    LayOutControls();
}

QString TfrmAssistSQL::MemoText() const
{
    return memoText_;
}

void TfrmAssistSQL::ClearMemo()
{
    memoText_.clear();
    ShowMemoText();
}

void TfrmAssistSQL::AddMemoLine(const QString& text)
{
    if (!memoText_.isEmpty() && !memoText_.endsWith(QStringLiteral("\r\n")))
        memoText_ += QStringLiteral("\r\n");
    memoText_ += text + QStringLiteral("\r\n");
    ShowMemoText();
}

void TfrmAssistSQL::ShowMemoText()
{
    writingMemo_ = true;
    mmInconsistencias->setPlainText(DisplayedLines(memoText_));
    writingMemo_ = false;
}

void TfrmAssistSQL::FormCreate()
{
    // Centred on the whole primary display, frame included, without clamping: a window larger
    // than the display gets a negative left or top. The primary display need not start at the
    // desktop's origin (a second monitor set as primary), so the offsets count from its corner.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect display = screen->geometry();
    // The frame is known once the native window exists.
    create();
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QSize outer = size().grownBy(frame);
    move(display.topLeft() + QPoint((display.width() - outer.width()) / 2, (display.height() - outer.height()) / 2));
}

void TfrmAssistSQL::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!shown_) {
        shown_ = true;
        RunFromEvent(&TfrmAssistSQL::FormShow);
    }
}

void TfrmAssistSQL::FormShow()
{
    guarded([this] {
        // Without a version the caption stays "Nuvexo", but the settings are still loaded, so
        // that the next close does not overwrite them with empty boxes.
        try {
            setWindowTitle(QStringLiteral("Nuvexo v") + ObterVersaoExe());
        } catch (const Error& error) {
            ShowDefaultError(error.message());
        }
        btnExecutar->setEnabled(false);
        QString server, usuario, senha;
        ObterDadosIni(server, usuario, senha);
        edtServer->setText(server);
        edtUsuario->setText(usuario);
        edtSenha->setText(senha);
        DadosConsolidados = false;
    });
}

void TfrmAssistSQL::closeEvent(QCloseEvent* event)
{
    if (exporting_) {
        closeWaiting_ = true;
        event->ignore();
        return;
    }
    RunFromEvent(&TfrmAssistSQL::FormClose);
    // The operator must always be able to end the program, also when the close steps failed.
    event->accept();
}

void TfrmAssistSQL::FormClose()
{
    guarded([this] {
        btnClearClick();
        GravarIni(edtServer->text(), edtUsuario->text(), edtSenha->text());
    });
}

void TfrmAssistSQL::btnConectarClick()
{
    guarded([this] {
        DbSession& session = Dados().dbLogin;
        if (session.Connected())
            throw Error(QStringLiteral("Conexão aberta!!"));
        try {
            session.Server = edtServer->text();
            session.Username = edtUsuario->text();
            session.Password = edtSenha->text();
            session.SetConnected(true);
            edtServer->setEnabled(false);
            edtUsuario->setEnabled(false);
            edtSenha->setEnabled(false);
            btnExecutar->setEnabled(true);
            SetFeedback(QStringLiteral("Conectado com sucesso!"), true);
            btnGerarDDT->setEnabled(true);
            btnConectar->setVisible(false);
            btnDesconectar->setVisible(true);
        } catch (const std::exception& error) {
            ShowInformation(OperatorMessage(error));
            SetFeedback(QStringLiteral("Não foi possível realizar a conexão."), true);
        }
    });
}

void TfrmAssistSQL::btnDesconectarClick()
{
    guarded([this] {
        DbSession& session = Dados().dbLogin;
        if (!session.HoldsConnection()) // a session the database ended is closed here too
            return;
        session.SetConnected(false);
        btnConectar->setVisible(true);
        btnDesconectar->setVisible(false);
        btnGerarDDT->setEnabled(true);
        btnClearClick();
        edtServer->setEnabled(true);
        edtUsuario->setEnabled(true);
        edtSenha->setEnabled(true);
        btnExecutar->setEnabled(true);
        SetFeedback(QString(), true);
    });
}

void TfrmAssistSQL::btnClearClick()
{
    guarded([this] {
        ClearMemo();
        SetFeedback(QString(), false);
        btnDesconectarClick();
        cbCesta->setChecked(false);
        FecharCDS();
        DadosConsolidados = false;
    });
}

void TfrmAssistSQL::btnVoltarClick()
{
    guarded([this] { pgcPrincipal->setCurrentWidget(tbsPrincipal); });
}

void TfrmAssistSQL::btnFecharClick()
{
    guarded([this] {
        btnClearClick();
        close();
    });
}

bool TfrmAssistSQL::PrepararDados()
{
    const SnapshotLoad load = LoadSaleSnapshot(Dados());
    if (load.outcome == SnapshotLoad::Outcome::Failed)
        ShowInformation(load.message);
    return load.Loaded();
}

void TfrmAssistSQL::FecharCDS()
{
    if (const std::optional<QString> failure = ReleaseSaleSnapshot(Dados()))
        ShowInformation(*failure);
}

void TfrmAssistSQL::btnExecutarClick()
{
    guarded([this] {
        if (!Dados().dbLogin.Connected())
            throw Error(QStringLiteral("É necessário criar a conexão com o banco do caixa primero."));
        ReplaceInconsistencyList();
        ClearMemo();
        if (!PrepararDados()) {
            ShowInformation(QStringLiteral("Não existem dados a serem validados!\r"
                                           "Realize uma venda na 5183 e processe novamente."));
            return;
        }
        if (ValidaInconsistencias()) {
            ShowInformation(QStringLiteral("Inconsistências encontradas!"));
            AddMemoLine(slInconsistencias->Text());
            pgcPrincipal->setCurrentWidget(tbsInconsistencias);
        }
        DadosConsolidados = true;
        SetFeedback(QStringLiteral("Dados consolidados com sucesso!"), false);
    });
}

bool TfrmAssistSQL::ValidaInconsistencias()
{
    const bool found = nuvexo::ValidaInconsistencias(Dados(), *slInconsistencias);
    if (found)
        pgcPrincipal->setTabEnabled(pgcPrincipal->indexOf(tbsInconsistencias), true);
    return found;
}

void TfrmAssistSQL::ListInconsistencias(const QString& message)
{
    if (!slInconsistencias)
        ReplaceInconsistencyList();
    slInconsistencias->Add(message);
}

} // namespace nuvexo
