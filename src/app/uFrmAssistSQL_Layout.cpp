// The main window's controls: creation, names, places, tab order and layout.
#include "app/uFrmAssistSQL_Layout.h"

#include "app/EnterAsTab.h"
#include "app/Startup.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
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

// The window's measures in pixels, as its design gives them. A tab page sits kPageMargin inside the
// page control, with a row of kTabRowHeight below it for the tabs, so that a 706 x 542 page control
// holds pages of 698 x 516, whatever the style's own margins.
constexpr int kPageMargin = 4;
// The client area the design lays the controls out in; a smaller window scrolls over it.
constexpr int kDesignWidth = 706;
constexpr int kDesignHeight = 542;
constexpr int kTabRowHeight = 22;
constexpr int kPageWidth = 698;
// The bands of the Principal page from top to bottom (the memo takes what is left) and the bar of
// the Inconsistências page.
constexpr int kConnectionPanelHeight = 137;
constexpr int kItemGridHeight = 227;
constexpr int kButtonBarHeight = 35;
constexpr int kBackBarHeight = 36;
// A panel's raised border, inside which its one control fills it.
constexpr int kPanelBorder = 1;
// The buttons of the bars, side by side from the right, the last kBarRightMargin from the bar's
// right edge and each kBarBottomMargin above its bottom edge.
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 33;
constexpr int kBarRightMargin = 2;
constexpr int kBarBottomMargin = 1;

class PageControlStyle : public QProxyStyle {
public:
    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override
    {
        if (element == SE_TabWidgetTabContents && widget)
            return QRect(kPageMargin, kPageMargin, std::max(0, widget->width() - 2 * kPageMargin),
                         std::max(0, widget->height() - kPageMargin - kTabRowHeight));
        return QProxyStyle::subElementRect(element, option, widget);
    }
};

// The place of the place-th button from the right (1 is the rightmost) in a bar of that size.
QPoint buttonPlace(int place, int barWidth, int barHeight)
{
    return {barWidth - place * kButtonWidth - kBarRightMargin, barHeight - kButtonHeight - kBarBottomMargin};
}

QRect buttonRect(int place, int barHeight)
{
    return {buttonPlace(place, kPageWidth, barHeight), QSize(kButtonWidth, kButtonHeight)};
}

// A label sizes itself to its text and keeps its left edge, top and height.
void fitLabel(QLabel* label)
{
    label->resize(label->fontMetrics().horizontalAdvance(label->text()), label->height());
}

// The panel's one control fills it inside its border.
void fillPanel(QWidget* control, const QWidget* panel)
{
    control->setGeometry(kPanelBorder, kPanelBorder, std::max(0, panel->width() - 2 * kPanelBorder),
                         std::max(0, panel->height() - 2 * kPanelBorder));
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
    feedbackFromBottom_ = kButtonBarHeight - lblFeedback->y();
    btnGerarDDT = makeButton(pnlBotoes, "btnGerarDDT", QStringLiteral("Gerar DDT"), buttonRect(4, kButtonBarHeight));
    btnGerarDDT->setEnabled(false);
    btnClear = makeButton(pnlBotoes, "btnClear", QStringLiteral("Limpar"), buttonRect(3, kButtonBarHeight));
    btnExecutar =
        makeButton(pnlBotoes, "btnExecutar", QStringLiteral("Executar - F8"), buttonRect(2, kButtonBarHeight));
    btnFechar = makeButton(pnlBotoes, "btnFechar", QStringLiteral("Fechar"), buttonRect(1, kButtonBarHeight));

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
    btnVoltar = makeButton(Panel2, "btnVoltar", QStringLiteral("Voltar"), buttonRect(1, kBackBarHeight));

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

    // A window smaller than its design (a small screen, a large scale) scrolls its client area, so
    // that every control keeps its place and size and stays reachable; the focus brings its control
    // into view.
    sbHorizontal = new QScrollBar(Qt::Horizontal, &window);
    sbHorizontal->setObjectName(QStringLiteral("sbHorizontal"));
    sbVertical = new QScrollBar(Qt::Vertical, &window);
    sbVertical->setObjectName(QStringLiteral("sbVertical"));
    for (QScrollBar* bar : {sbHorizontal, sbVertical}) {
        bar->setVisible(false);
        bar->setFocusPolicy(Qt::NoFocus);
        QObject::connect(bar, &QScrollBar::valueChanged, &window, [this] { LayOut(); });
    }
    QObject::connect(qApp, &QApplication::focusChanged, &window, [this](QWidget*, QWidget* now) { ShowControl(now); });
}

void TfrmAssistSQLControls::ShowControl(QWidget* control)
{
    if (!control || (!sbHorizontal->isVisible() && !sbVertical->isVisible()) || !pgcPrincipal->isAncestorOf(control))
        return;
    const QRect place(control->mapTo(&window, QPoint(0, 0)), control->size());
    const QRect shown = clientView();
    const auto scroll = [](QScrollBar* bar, int start, int end, int viewStart, int viewEnd) {
        if (end > viewEnd)
            bar->setValue(bar->value() + std::min(end - viewEnd, start - viewStart));
        else if (start < viewStart)
            bar->setValue(bar->value() - (viewStart - start));
    };
    scroll(sbHorizontal, place.left(), place.right(), shown.left(), shown.right());
    scroll(sbVertical, place.top(), place.bottom(), shown.top(), shown.bottom());
}

QRect TfrmAssistSQLControls::clientView() const
{
    const int extent = window.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &window);
    return QRect(0, 0, window.width() - (sbVertical->isVisible() ? extent : 0),
                 window.height() - (sbHorizontal->isVisible() ? extent : 0));
}

void TfrmAssistSQLControls::placeClient()
{
    const int extent = window.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &window);
    const QSize design(kDesignWidth, kDesignHeight);
    QSize view = window.size();
    bool horizontal = view.width() < design.width();
    bool vertical = view.height() < design.height();
    // A bar takes room from the other direction, which may then need its own bar too.
    for (int pass = 0; pass < 2; ++pass) {
        view = window.size() - QSize(vertical ? extent : 0, horizontal ? extent : 0);
        horizontal = view.width() < design.width();
        vertical = view.height() < design.height();
    }
    view = window.size() - QSize(vertical ? extent : 0, horizontal ? extent : 0);
    const QSize client = view.expandedTo(design);
    const auto set = [](QScrollBar* bar, bool shown, int range, int page) {
        const QSignalBlocker quiet(bar);
        bar->setVisible(shown);
        bar->setRange(0, shown ? range : 0);
        bar->setPageStep(page);
        bar->setSingleStep(20);
    };
    set(sbHorizontal, horizontal, client.width() - view.width(), view.width());
    set(sbVertical, vertical, client.height() - view.height(), view.height());
    sbHorizontal->setGeometry(0, view.height(), view.width(), extent);
    sbVertical->setGeometry(view.width(), 0, extent, view.height());
    pgcPrincipal->setGeometry(QRect(QPoint(-sbHorizontal->value(), -sbVertical->value()), client));
    sbHorizontal->raise();
    sbVertical->raise();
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
    placeClient();

    // Principal: Panel1 on top, pnlBotoes at the bottom, pnlGrid above it, pnlMemo in between.
    const int pageWidth = tbsPrincipal->width();
    const int pageHeight = tbsPrincipal->height();
    const int barTop = pageHeight - kButtonBarHeight;
    Panel1->setGeometry(0, 0, pageWidth, kConnectionPanelHeight);
    pnlBotoes->setGeometry(0, barTop, pageWidth, kButtonBarHeight);
    pnlGrid->setGeometry(0, barTop - kItemGridHeight, pageWidth, kItemGridHeight);
    pnlMemo->setGeometry(0, kConnectionPanelHeight, pageWidth,
                         std::max(0, barTop - kItemGridHeight - kConnectionPanelHeight));
    fillPanel(mmVenda, pnlMemo);
    fillPanel(grdItens, pnlGrid);

    for (QLabel* label : {Label2, Label1, Label3})
        fitLabel(label);

    // In pnlBotoes: lblFeedback keeps left and bottom, btnGerarDDT left and top, the other
    // three their right and bottom distances.
    const int barWidth = pnlBotoes->width();
    const int barHeight = pnlBotoes->height();
    lblFeedback->move(lblFeedback->x(), barHeight - feedbackFromBottom_);
    fitLabel(lblFeedback);
    btnClear->move(buttonPlace(3, barWidth, barHeight));
    btnExecutar->move(buttonPlace(2, barWidth, barHeight));
    btnFechar->move(buttonPlace(1, barWidth, barHeight));

    // Inconsistências: Panel2 at the bottom, Panel3 above it with the memo filling it.
    const int sheetWidth = tbsInconsistencias->width();
    const int sheetHeight = tbsInconsistencias->height();
    Panel2->setGeometry(0, sheetHeight - kBackBarHeight, sheetWidth, kBackBarHeight);
    Panel3->setGeometry(0, 0, sheetWidth, std::max(0, sheetHeight - kBackBarHeight));
    fillPanel(mmInconsistencias, Panel3);
    btnVoltar->move(buttonPlace(1, Panel2->width(), Panel2->height()));
    layingOut_ = false;
}

} // namespace nuvexo
