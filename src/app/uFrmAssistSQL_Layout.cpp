// The main window's controls: creation, names, places, tab order and layout.
#include "app/uFrmAssistSQL_Layout.h"

#include "app/EnterAsTab.h"
#include "app/Startup.h"

#include <QCheckBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <algorithm>

namespace nuvexo {

namespace {

QFrame* makePanel(QWidget* parent, const char* name)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    return panel;
}

// A control under its objectName, at its place in its parent.
template <class Control> Control* placed(Control* control, const char* name, QRect rect)
{
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(rect);
    return control;
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, QRect rect)
{
    auto* button = placed(new QPushButton(caption, parent), name, rect);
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
void fitLabel(QLabel* label, int left, int top, int height)
{
    label->setGeometry(left, top, label->fontMetrics().horizontalAdvance(label->text()), height);
}

} // namespace

TfrmAssistSQLControls::TfrmAssistSQLControls(QWidget& window, QObject& layoutWatcher) : window(window)
{
    window.setFont(WindowFont());

    pgcPrincipal = new QTabWidget(&window);
    pgcPrincipal->setObjectName(QStringLiteral("pgcPrincipal"));
    pgcPrincipal->setTabPosition(QTabWidget::South);
    auto* pageStyle = new PageControlStyle;
    pageStyle->setParent(pgcPrincipal);
    pgcPrincipal->setStyle(pageStyle);

    tbsPrincipal = new QWidget;
    tbsPrincipal->setObjectName(QStringLiteral("tbsPrincipal"));
    pgcPrincipal->addTab(tbsPrincipal, QStringLiteral("Principal"));

    Panel1 = makePanel(tbsPrincipal, "Panel1");
    Label2 = placed(new QLabel(QStringLiteral("Database:"), Panel1), "Label2", {3, 22, 50, 13});
    edtServer = placed(new QLineEdit(Panel1), "edtServer", {59, 19, 193, 21});
    Label1 = placed(new QLabel(QStringLiteral("Usuário:"), Panel1), "Label1", {13, 49, 40, 13});
    edtUsuario = placed(new QLineEdit(Panel1), "edtUsuario", {58, 46, 193, 21});
    cbCesta = placed(new QCheckBox(QStringLiteral("cbCesta"), Panel1), "cbCesta", {304, 64, 97, 17});
    cbCesta->setVisible(false);
    Label3 = placed(new QLabel(QStringLiteral("Senha:"), Panel1), "Label3", {19, 76, 34, 13});
    edtSenha = placed(new QLineEdit(Panel1), "edtSenha", {58, 73, 193, 21});
    edtSenha->setEchoMode(QLineEdit::Password);
    btnDesconectar = makeButton(Panel1, "btnDesconectar", QStringLiteral("Desconectar"), {174, 100, 77, 28});
    btnDesconectar->setVisible(false);
    btnConectar = makeButton(Panel1, "btnConectar", QStringLiteral("Conectar"), {174, 100, 77, 28});

    pnlMemo = makePanel(tbsPrincipal, "pnlMemo");
    pnlGrid = makePanel(tbsPrincipal, "pnlGrid");
    // What the last Execute audited, to read only: neither takes the focus, so both stay off
    // the tab order and the path Enter takes.
    mmVenda = new QPlainTextEdit(pnlMemo);
    mmVenda->setObjectName(QStringLiteral("mmVenda"));
    mmVenda->setReadOnly(true);
    mmVenda->setFocusPolicy(Qt::NoFocus);
    mmVenda->setFrameShape(QFrame::NoFrame);
    mmVenda->setLineWrapMode(QPlainTextEdit::NoWrap);
    grdItens = new QTableWidget(pnlGrid);
    grdItens->setObjectName(QStringLiteral("grdItens"));
    grdItens->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdItens->setSelectionMode(QAbstractItemView::NoSelection);
    grdItens->setFocusPolicy(Qt::NoFocus);
    grdItens->setFrameShape(QFrame::NoFrame);
    grdItens->verticalHeader()->setVisible(false);
    grdItens->verticalHeader()->setDefaultSectionSize(17);
    pnlBotoes = makePanel(tbsPrincipal, "pnlBotoes");
    lblFeedback = placed(new QLabel(QStringLiteral("lblFeedback"), pnlBotoes), "lblFeedback", {13, 9, 56, 13});
    lblFeedback->setVisible(false);
    btnGerarDDT = makeButton(pnlBotoes, "btnGerarDDT", QStringLiteral("Gerar DDT"), {396, 1, 75, 33});
    btnGerarDDT->setEnabled(false);
    btnClear = makeButton(pnlBotoes, "btnClear", QStringLiteral("Limpar"), {471, 1, 75, 33});
    btnExecutar = makeButton(pnlBotoes, "btnExecutar", QStringLiteral("Executar - F8"), {546, 1, 75, 33});
    btnFechar = makeButton(pnlBotoes, "btnFechar", QStringLiteral("Fechar"), {621, 1, 75, 33});

    tbsInconsistencias = new QWidget;
    tbsInconsistencias->setObjectName(QStringLiteral("tbsInconsistencias"));
    pgcPrincipal->addTab(tbsInconsistencias, QStringLiteral("Inconsistências"));

    Panel3 = makePanel(tbsInconsistencias, "Panel3");
    mmInconsistencias = new QPlainTextEdit(Panel3);
    mmInconsistencias->setObjectName(QStringLiteral("mmInconsistencias"));
    mmInconsistencias->setReadOnly(true);
    mmInconsistencias->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmInconsistencias->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmInconsistencias->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmInconsistencias->setTabChangesFocus(true);
    Panel2 = makePanel(tbsInconsistencias, "Panel2");
    btnVoltar = makeButton(Panel2, "btnVoltar", QStringLiteral("Voltar"), {621, 2, 75, 33});

    pgcPrincipal->setCurrentWidget(tbsPrincipal);
    chainTabOrder();

    // Pages and panels are laid out by hand, as their alignments and anchors say; a label's
    // new text asks its panel for a new layout.
    for (QWidget* container :
         {tbsPrincipal, tbsInconsistencias, static_cast<QWidget*>(Panel1), static_cast<QWidget*>(pnlBotoes),
          static_cast<QWidget*>(Panel2), static_cast<QWidget*>(Panel3)})
        container->installEventFilter(&layoutWatcher);

    auto* enterAsTab = new EnterAsTab(&window);
    enterAsTab->setObjectName(QStringLiteral("JvEnterAsTab1"));
}

void TfrmAssistSQLControls::chainTabOrder()
{
    QWidget* order[] = {pgcPrincipal, edtServer, edtUsuario,  cbCesta,   edtSenha,          btnDesconectar, btnConectar,
                        btnGerarDDT,  btnClear,  btnExecutar, btnFechar, mmInconsistencias, btnVoltar};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void TfrmAssistSQLControls::LayOut()
{
    if (layingOut_)
        return;
    layingOut_ = true;
    pgcPrincipal->setGeometry(window.rect());

    // Principal: Panel1 on top, pnlBotoes at the bottom, pnlGrid above it, pnlMemo in between.
    const int pageWidth = tbsPrincipal->width();
    const int pageHeight = tbsPrincipal->height();
    Panel1->setGeometry(0, 0, pageWidth, 137);
    pnlBotoes->setGeometry(0, pageHeight - 35, pageWidth, 35);
    pnlGrid->setGeometry(0, pageHeight - 35 - 227, pageWidth, 227);
    pnlMemo->setGeometry(0, 137, pageWidth, std::max(0, pageHeight - 35 - 227 - 137));
    mmVenda->setGeometry(1, 1, std::max(0, pnlMemo->width() - 2), std::max(0, pnlMemo->height() - 2));
    grdItens->setGeometry(1, 1, std::max(0, pnlGrid->width() - 2), std::max(0, pnlGrid->height() - 2));

    fitLabel(Label2, 3, 22, 13);
    fitLabel(Label1, 13, 49, 13);
    fitLabel(Label3, 19, 76, 13);

    // In pnlBotoes: lblFeedback keeps left and bottom, btnGerarDDT left and top, the other
    // three their right and bottom distances.
    const int barWidth = pnlBotoes->width();
    const int barHeight = pnlBotoes->height();
    fitLabel(lblFeedback, 13, barHeight - 26, 13);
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

} // namespace nuvexo
