// The page "Auditoria": any sale, day or period audited from the window, as nuvexo-audit audits it.
#include "app/uFrmAssistSQL_Audit.h"

#include "app/ModalDialogs.h"
#include "app/uFrmAssistSQL.h"
#include "app/uFrmAssistSQL_Layout.h"
#include "audit/AuditOutput.h"
#include "checks/uConsistencias.h"
#include "export/AuditWorkbook.h"
#include "platform/system/DesktopServices.h"
#include "platform/system/Error.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStackedBarSeries>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <functional>
#include <map>

namespace nuvexo {

namespace {

// How often a run's sales are taken into the tables while none wait: often enough that they appear
// at once, seldom enough that the window's thread does little else than paint them.
constexpr int kPollMilliseconds = 50;
// Sales are taken a batch at a time for at most this long, so that the window answers between two
// takes however fast the jobs are; while more wait, the next take follows the window's other
// events at once, so that the tables keep up with the jobs.
constexpr std::size_t kSalesPerTake = 500;
// The clock is read between batches, so a take can exceed this by the time of one batch.
constexpr qint64 kTakeMilliseconds = 15;

// Returns the control with its own type, so that creating, naming and storing it fit in one
// expression.
template <class Control> Control* named(Control* control, const char* name)
{
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

QDateEdit* dateEdit(QWidget* parent, const char* name)
{
    // Both dates start at today, so a period audited with untouched fields covers the current day
    // alone.
    auto* edit = named(new QDateEdit(QDate::currentDate(), parent), name);
    edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    edit->setCalendarPopup(true);
    return edit;
}

QTableView* table(QWidget* parent, const char* name, QAbstractItemModel* model)
{
    auto* view = named(new QTableView(parent), name);
    view->setModel(model);
    view->setSortingEnabled(true);
    // Enabling sorting sorts at once by whatever the header's indicator holds, so column and
    // direction are fixed right after it.
    view->sortByColumn(0, Qt::AscendingOrder);
    // Whole rows, several at a time, because Ctrl+C copies the selected rows (auditKeyEvent).
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    view->verticalHeader()->setVisible(false);
    // Rows of one height are laid out without asking every row for its size.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(17);
    view->horizontalHeader()->setStretchLastSection(true);
    // Fitting the columns reads the first rows only, however many the run brought.
    view->horizontalHeader()->setResizeContentsPrecision(200);
    return view;
}

QChartView* chartView(QWidget* parent, const char* name)
{
    auto* view = named(new QChartView(parent), name);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(120);
    return view;
}

// A stacked bar per category, one part per check in the checks' run order, drawn in the window's
// font; the view's previous chart is released.
template <class Key>
void drawChart(QChartView& view, const QString& title, const std::map<Key, std::map<QString, std::size_t>>& counts,
               const std::function<QString(const Key&)>& categoryName, bool legend)
{
    auto* chart = new QChart;
    const QFont font = view.font();
    chart->setTitle(title);
    chart->setTitleFont(font);
    chart->setMargins(QMargins(2, 2, 2, 2));
    chart->legend()->setFont(font);
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->legend()->setVisible(legend);
    auto* series = new QStackedBarSeries;
    for (const QString& name : CheckNames()) {
        std::size_t total = 0;
        auto* set = new QBarSet(name);
        // Bar sets are matched to categories by position, so each key adds a value, zero where the
        // check found nothing. With two days, A found twice on the first and B once on the second,
        // A becomes [2, 0] and B [0, 1], and the bars reach 2 and 1.
        for (const auto& [key, checks] : counts) {
            const auto found = checks.find(name);
            const std::size_t count = found == checks.end() ? 0 : found->second;
            total += count;
            *set << static_cast<qreal>(count);
        }
        // A check without findings would only fill the legend. Until append hands it to the series
        // the set has no owner, so it is deleted by hand.
        if (total > 0)
            series->append(set);
        else
            delete set;
    }
    chart->addSeries(series);
    QStringList categories;
    // Walks the same map as the bar sets above, which keeps each name under its own bar.
    for (const auto& [key, checks] : counts)
        categories << categoryName(key);
    auto* axisX = new QBarCategoryAxis;
    axisX->append(categories);
    axisX->setLabelsFont(font);
    // attachAxis works only when series and axis already belong to the same chart, hence addSeries
    // and addAxis before it.
    chart->addAxis(axisX, Qt::AlignBottom);
    series->attachAxis(axisX);
    auto* axisY = new QValueAxis;
    axisY->setLabelFormat(QStringLiteral("%d"));
    axisY->setLabelsFont(font);
    chart->addAxis(axisY, Qt::AlignLeft);
    series->attachAxis(axisY);
    // setChart gives the old chart back to the caller. Without the delete after the swap, each
    // redraw would leave a chart with its series and axes behind.
    QChart* previous = view.chart();
    view.setChart(chart);
    delete previous;
}

QLabel* caption(const QString& text, QWidget* buddy)
{
    // Made without a parent; the page's layout adopts it when the layouts are joined.
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    return label;
}

} // namespace

// Builds the page with its controls, models and timer under tbsAuditoria, which the tab widget
// adopts, so Qt's parent chain releases them. No signal is connected here; connectAuditCommands
// does that once the window holds the finished object. keyWatcher only receives the key events of
// the fields and tables.
AuditTab::AuditTab(QTabWidget& pages, QObject& keyWatcher)
{
    tbsAuditoria = named(new QWidget, "tbsAuditoria");
    pages.addTab(tbsAuditoria, QStringLiteral("Auditoria"));

    // In the order of AuditChoice::Kind.
    cbxSelecao = named(new QComboBox(tbsAuditoria), "cbxSelecao");
    // ShowFieldsOfChoice and btnAuditarClick cast the index to the Kind, so an entry moved or
    // inserted here alone would start a different audit from the one it names.
    cbxSelecao->addItems({QStringLiteral("Uma venda (NUMPEDECF)"), QStringLiteral("Última venda do dia"),
                          QStringLiteral("Todas as vendas do período")});
    edtVenda = named(new QLineEdit(tbsAuditoria), "edtVenda");
    edtVenda->setPlaceholderText(QStringLiteral("NUMPEDECF"));
    edtDe = dateEdit(tbsAuditoria, "edtDe");
    edtAte = dateEdit(tbsAuditoria, "edtAte");
    btnAuditar = named(new QPushButton(QStringLiteral("Auditar"), tbsAuditoria), "btnAuditar");
    btnAuditar->setAutoDefault(true);
    btnCancelar = named(new QPushButton(QStringLiteral("Cancelar"), tbsAuditoria), "btnCancelar");
    btnCancelar->setEnabled(false);
    lblAuditoria = named(new QLabel(tbsAuditoria), "lblAuditoria");
    lblAuditoria->setTextFormat(Qt::PlainText);
    prgAuditoria = named(new QProgressBar(tbsAuditoria), "prgAuditoria");
    // An idle range of 0 to 1: a range of 0 to 0 would show the busy animation, which
    // btnAuditarClick uses on purpose.
    prgAuditoria->setRange(0, 1);
    prgAuditoria->setValue(0);
    // Shows the value and the maximum, such as "37 de 120".
    prgAuditoria->setFormat(QStringLiteral("%v de %m"));
    prgAuditoria->setVisible(false);
    lblResumo = named(new QLabel(tbsAuditoria), "lblResumo");
    lblResumo->setTextFormat(Qt::PlainText);
    lblResumo->setWordWrap(true);
    // Room for the counts and the findings of all ten checks, so that the tables never squeeze it.
    lblResumo->setMinimumHeight(3 * lblResumo->fontMetrics().lineSpacing());
    lblResumo->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    cbxVerificacao = named(new QComboBox(tbsAuditoria), "cbxVerificacao");
    cbxVerificacao->addItem(QStringLiteral("Todas as verificações"));
    for (const QString& check : CheckNames())
        cbxVerificacao->addItem(check, check);
    cbxCaixa = named(new QComboBox(tbsAuditoria), "cbxCaixa");
    // Carries no data, so its QVariant is invalid and the handler passes std::nullopt to both
    // filters. ListNewTills adds the tills as audited sales bring them, and the next audit trims
    // the box back to this entry.
    cbxCaixa->addItem(QStringLiteral("Todos os caixas"));
    cbxSituacao = named(new QComboBox(tbsAuditoria), "cbxSituacao");
    cbxSituacao->addItem(QStringLiteral("Todas as situações"));
    for (AuditedSaleStatus status :
         {AuditedSaleStatus::Clean, AuditedSaleStatus::Inconsistent, AuditedSaleStatus::CheckFailed})
        cbxSituacao->addItem(AuditedSaleStatusText(status), AuditedSaleStatusText(status));
    edtFiltro = named(new QLineEdit(tbsAuditoria), "edtFiltro");
    edtFiltro->setPlaceholderText(QStringLiteral("Filtrar por texto"));
    edtFiltro->setClearButtonEnabled(true);

    sales = new AuditSalesModel(results, tbsAuditoria);
    findings = new AuditFindingsModel(results, tbsAuditoria);
    // The numbers are the columns for check, till and status, with -1 where the table has none:
    // the sales are not filtered by check, nor the findings by status.
    shownSales = new AuditFilterModel(-1, AuditSalesModel::Caixa, AuditSalesModel::Situacao, tbsAuditoria);
    shownSales->setSourceModel(sales);
    shownFindings = new AuditFilterModel(AuditFindingsModel::Verificacao, AuditFindingsModel::Caixa, -1, tbsAuditoria);
    shownFindings->setSourceModel(findings);
    grdVendas = table(tbsAuditoria, "grdVendas", shownSales);
    grdDivergencias = table(tbsAuditoria, "grdDivergencias", shownFindings);
    btnSalvarRelatorio =
        named(new QPushButton(QStringLiteral("Salvar relatório…"), tbsAuditoria), "btnSalvarRelatorio");
    btnSalvarRelatorio->setAutoDefault(true);
    // Stays off until a run has ended with at least one sale in the results.
    btnSalvarRelatorio->setEnabled(false);

    auto* choice = new QHBoxLayout;
    choice->addWidget(cbxSelecao);
    choice->addWidget(caption(QStringLiteral("Venda:"), edtVenda));
    choice->addWidget(edtVenda, 1);
    choice->addWidget(caption(QStringLiteral("De:"), edtDe));
    choice->addWidget(edtDe);
    choice->addWidget(caption(QStringLiteral("Até:"), edtAte));
    choice->addWidget(edtAte);
    choice->addWidget(btnAuditar);
    choice->addWidget(btnCancelar);
    auto* state = new QHBoxLayout;
    state->addWidget(lblAuditoria, 1);
    state->addWidget(prgAuditoria, 1);
    auto* filters = new QHBoxLayout;
    filters->addWidget(cbxVerificacao);
    filters->addWidget(cbxCaixa);
    filters->addWidget(cbxSituacao);
    filters->addWidget(edtFiltro, 1);
    pnlGraficos = named(new QWidget(tbsAuditoria), "pnlGraficos");
    chtPorDia = chartView(pnlGraficos, "chtPorDia");
    chtPorCaixa = chartView(pnlGraficos, "chtPorCaixa");
    auto* charts = new QHBoxLayout(pnlGraficos);
    charts->setContentsMargins(0, 0, 0, 0);
    charts->addWidget(chtPorDia, 1);
    charts->addWidget(chtPorCaixa, 1);
    pnlGraficos->setVisible(false);
    splAuditoria = named(new QSplitter(Qt::Vertical, tbsAuditoria), "splAuditoria");
    splAuditoria->addWidget(pnlGraficos);
    splAuditoria->addWidget(grdVendas);
    splAuditoria->addWidget(grdDivergencias);
    splAuditoria->setChildrenCollapsible(false);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(btnSalvarRelatorio);
    auto* page = new QVBoxLayout(tbsAuditoria);
    page->setContentsMargins(4, 4, 4, 4);
    page->setSpacing(4);
    page->addLayout(choice);
    page->addLayout(state);
    page->addWidget(lblResumo);
    page->addLayout(filters);
    page->addWidget(splAuditoria, 1);
    page->addLayout(bottom);

    QWidget::setTabOrder(cbxSelecao, edtVenda);
    QWidget::setTabOrder(edtVenda, edtDe);
    QWidget::setTabOrder(edtDe, edtAte);
    QWidget::setTabOrder(edtAte, btnAuditar);
    QWidget::setTabOrder(btnAuditar, btnCancelar);

    // The window sees these keys before the controls do: Enter in the four fields starts the
    // audit, and the copy key in the two tables copies rows. The casts give the list one element
    // type.
    for (QWidget* field :
         {static_cast<QWidget*>(cbxSelecao), static_cast<QWidget*>(edtVenda), static_cast<QWidget*>(edtDe),
          static_cast<QWidget*>(edtAte), static_cast<QWidget*>(grdVendas), static_cast<QWidget*>(grdDivergencias)})
        field->installEventFilter(&keyWatcher);

    // Only prepared here. btnAuditarClick starts it, takeAuditResults changes its interval and
    // endAuditRun stops it.
    poll = new QTimer(tbsAuditoria);
    poll->setInterval(kPollMilliseconds);
    // Called by hand because no signal is connected yet; otherwise the date fields would be open
    // although the first entry asks for a sale number.
    ShowFieldsOfChoice();
}

AuditTab::~AuditTab() = default;

// One sale needs only the number, the latest of a day only the first date, a period both dates.
// endAuditRun also relies on this to reopen the right fields after a run.
void AuditTab::ShowFieldsOfChoice()
{
    const auto kind = static_cast<AuditChoice::Kind>(cbxSelecao->currentIndex());
    edtVenda->setEnabled(kind == AuditChoice::Kind::Sale);
    edtDe->setEnabled(kind != AuditChoice::Kind::Sale);
    edtAte->setEnabled(kind == AuditChoice::Kind::Period);
}

// Looks only at the sales from index first on, so each take costs no more than the sales it
// brought. Sales without a till are passed over and known tills are found by their data: tills 3,
// 5, 3 add "Caixa 3" and "Caixa 5", in the order they appear.
void AuditTab::ListNewTills(std::size_t first)
{
    const std::vector<SaleAudit>& audited = results.Sales();
    for (std::size_t sale = first; sale < audited.size(); ++sale) {
        const std::optional<qint64>& till = audited[sale].identity.numcaixafiscal;
        if (till && cbxCaixa->findData(*till) < 0)
            cbxCaixa->addItem(QStringLiteral("Caixa %1").arg(*till), *till);
    }
}

void AuditTab::ShowCharts()
{
    const auto& perDay = results.FindingsPerDay();
    // Asked relative to the page, because isVisible would also be false while another tab is in
    // front, and the sizes would then be set again.
    const bool shown = pnlGraficos->isVisibleTo(tbsAuditoria);
    // A single day would make a chart of one bar, so the tables keep the room. This also hides the
    // charts when a new audit empties the results.
    pnlGraficos->setVisible(perDay.size() > 1);
    if (perDay.size() <= 1)
        return;
    if (!shown) { // the charts take their share of the page beside the tables
        const int height = splAuditoria->height();
        // A height of 500 is split into 200, 150 and 150. This happens only as the charts appear,
        // so sizes the operator has dragged survive later calls.
        splAuditoria->setSizes({height * 2 / 5, height * 3 / 10, height * 3 / 10});
    }
    // Days of one month are named by their number alone, so that a week's labels fit their bars.
    const QDate first = perDay.begin()->first.isValid() ? perDay.begin()->first : std::next(perDay.begin())->first;
    const QDate last = perDay.rbegin()->first;
    const bool oneMonth = first.year() == last.year() && first.month() == last.month();
    const QString dayForm = oneMonth ? QStringLiteral("dd") : QStringLiteral("dd/MM");
    const QString title =
        oneMonth ? QStringLiteral("Divergências por dia de %1").arg(last.toString(QStringLiteral("MM/yyyy")))
                 : QStringLiteral("Divergências por dia");
    drawChart<QDate>(
        *chtPorDia, title, perDay,
        [&dayForm](const QDate& day) { return day.isValid() ? day.toString(dayForm) : QStringLiteral("-"); }, false);
    // Keys below zero are labelled "-", as the invalid date is in the chart by day.
    drawChart<qint64>(
        *chtPorCaixa, QStringLiteral("Divergências por caixa"), results.FindingsPerTill(),
        [](const qint64& till) { return till >= 0 ? QString::number(till) : QStringLiteral("-"); }, true);
}

QString AuditTab::ChoiceShown() const
{
    // Reads the choice stored when the run started, not the fields, which the operator may have
    // changed since; the title therefore matches the sales in the results. Only the argument that
    // belongs to the kind is filled.
    switch (shownChoice.kind) {
    case AuditChoice::Kind::Sale:
        return ChoiceTitle(shownChoice.sale, std::nullopt, std::nullopt);
    case AuditChoice::Kind::LatestOfDay:
        return ChoiceTitle(std::nullopt, shownChoice.from, std::nullopt);
    case AuditChoice::Kind::Period:
        break;
    }
    return ChoiceTitle(std::nullopt, std::nullopt, std::pair{shownChoice.from, shownChoice.to});
}

void AuditTab::FitColumns()
{
    for (QTableView* view : {grdVendas, grdDivergencias})
        view->resizeColumnsToContents();
}

void TfrmAssistSQL::connectAuditCommands()
{
    AuditTab& tab = *audit_;
    connect(tab.btnAuditar, &QPushButton::clicked, this, [this] { runFromEvent(&TfrmAssistSQL::btnAuditarClick); });
    connect(tab.btnCancelar, &QPushButton::clicked, this, [this] { runFromEvent(&TfrmAssistSQL::btnCancelarClick); });
    connect(tab.btnSalvarRelatorio, &QPushButton::clicked, this,
            [this] { runFromEvent(&TfrmAssistSQL::btnSalvarRelatorioClick); });
    // The run's sales reach the tables through this timer, so the models and controls are changed
    // on the window's thread only.
    connect(tab.poll, &QTimer::timeout, this, [this] { takeAuditResults(); });
    connect(tab.cbxSelecao, &QComboBox::currentIndexChanged, this, [this] { audit_->ShowFieldsOfChoice(); });
    connect(tab.cbxVerificacao, &QComboBox::currentIndexChanged, this,
            [this] { audit_->shownFindings->SetCheck(audit_->cbxVerificacao->currentData().toString()); });
    connect(tab.cbxSituacao, &QComboBox::currentIndexChanged, this,
            [this] { audit_->shownSales->SetStatus(audit_->cbxSituacao->currentData().toString()); });
    // The till applies to both tables, while the check narrows only the findings and the status
    // only the sales.
    connect(tab.cbxCaixa, &QComboBox::currentIndexChanged, this, [this] {
        const QVariant till = audit_->cbxCaixa->currentData();
        const std::optional<qint64> chosen = till.isValid() ? std::optional<qint64>(till.toLongLong()) : std::nullopt;
        audit_->shownSales->SetTill(chosen);
        audit_->shownFindings->SetTill(chosen);
    });
    connect(tab.edtFiltro, &QLineEdit::textChanged, this, [this](const QString& text) {
        audit_->shownSales->SetText(text);
        audit_->shownFindings->SetText(text);
    });
    connect(tab.grdVendas, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // The clicked index counts rows as filtered and sorted. The first row shown may be the
        // eighth of the source model, and SaleAt expects the source row.
        const QModelIndex source = audit_->shownSales->mapToSource(index);
        CarregarVenda(audit_->sales->SaleAt(source.row()).identity.numpedecf);
    });
    connect(tab.grdDivergencias, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // Mapped back for the same reason; the findings model then gives the sale that the finding
        // belongs to, so two findings of one sale load the same sale.
        const QModelIndex source = audit_->shownFindings->mapToSource(index);
        CarregarVenda(audit_->findings->SaleAt(source.row()).identity.numpedecf);
    });
}

// True means the key is used up and does not reach the control. audit_ is still null while
// AuditTab's constructor runs, though the filter is already installed by then.
bool TfrmAssistSQL::auditKeyEvent(QObject* watched, QEvent* event)
{
    if (!audit_ || event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    AuditTab& tab = *audit_;
    if (watched == tab.grdVendas || watched == tab.grdDivergencias) {
        // Other keys go on to the table, so moving and selecting work as usual. Left to the view,
        // the copy key would take the current cell only.
        if (!key->matches(QKeySequence::Copy))
            return false;
        QApplication::clipboard()->setText(SelectedRowsText(*static_cast<QTableView*>(watched)));
        return true;
    }
    // Return is the main key and Enter the one on the keypad. The keypad key carries a modifier of
    // its own, so only Ctrl, Alt and Meta are ruled out instead of asking for no modifier at all.
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (!enter || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    // Enter in the fields of the choice runs the audit (a date's calendar takes it while it is open).
    if (tab.btnAuditar->isEnabled())
        tab.btnAuditar->click();
    return true;
}

bool TfrmAssistSQL::AuditRunning() const
{
    // Stays true after the jobs have ended, until endAuditRun releases the run, so sales still
    // waiting to be taken count as part of it.
    return audit_ && audit_->run;
}

void TfrmAssistSQL::btnAuditarClick()
{
    // Checks the choice first, then empties the page, locks the commands and starts the run. A
    // return during the checks leaves the previous results and their charts in place.
    guarded([this] {
        AuditTab& tab = *audit_;
        if (tab.run)
            return;
        tab.lblAuditoria->clear();
        if (!dataModule().dbLogin.Connected()) {
            tab.lblAuditoria->setText(kConnectionNeeded);
            return;
        }
        AuditChoice choice;
        choice.kind = static_cast<AuditChoice::Kind>(tab.cbxSelecao->currentIndex());
        choice.from = tab.edtDe->date();
        // For the other kinds both ends are equal, so a date left in the disabled second field
        // cannot trip the order check below.
        choice.to = choice.kind == AuditChoice::Kind::Period ? tab.edtAte->date() : choice.from;
        if (choice.kind == AuditChoice::Kind::Sale) {
            // A NUMPEDECF as nuvexo-audit --sale takes it: digits only.
            static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
            const QString number = tab.edtVenda->text().trimmed();
            // Used only if the pattern matches. Its limit of 18 digits keeps the number inside
            // qint64, whose largest value has 19 digits; "12a" converts to 0 but is refused just
            // below.
            choice.sale = number.toLongLong();
            if (!digits.match(number).hasMatch()) {
                tab.lblAuditoria->setText(QStringLiteral("Informe o número da venda (NUMPEDECF), só com algarismos."));
                tab.edtVenda->setFocus();
                return;
            }
        }
        // Equal dates pass and mean a period of one day.
        if (choice.from > choice.to) {
            tab.lblAuditoria->setText(QStringLiteral("Período invertido: a data inicial %1 é posterior à final %2.")
                                          .arg(choice.from.toString(QStringLiteral("dd/MM/yyyy")),
                                               choice.to.toString(QStringLiteral("dd/MM/yyyy"))));
            tab.edtDe->setFocus();
            return;
        }

        // The results are emptied before the models are told, since SalesAdded(0) makes them start
        // again from the first sale.
        tab.results.Clear();
        tab.shownChoice = choice;
        tab.sales->SalesAdded(0);
        tab.findings->SalesAdded(0);
        // Removed from the end, so a till chosen as filter gives way step by step to the entry for
        // all tills, and currentIndexChanged takes both filters along.
        while (tab.cbxCaixa->count() > 1)
            tab.cbxCaixa->removeItem(tab.cbxCaixa->count() - 1);
        tab.lblResumo->clear();
        tab.ShowCharts();
        tab.prgAuditoria->setRange(0, 0); // busy until the sales are counted
        tab.prgAuditoria->setValue(0);
        tab.prgAuditoria->setVisible(true);
        tab.lblAuditoria->setText(QStringLiteral("Auditando…"));

        // The window's commands wait for the run: none of them may touch the session meanwhile.
        tab.waitingButtons = {ui_->btnConectar, ui_->btnDesconectar, ui_->btnClear,
                              ui_->btnExecutar, ui_->btnGerarDDT,    ui_->btnFechar};
        // Holds each button's state at the same index as waitingButtons, so that endAuditRun
        // restores it and does not enable a button that was off before.
        tab.waitingButtonsWereEnabled.clear();
        for (QPushButton* button : tab.waitingButtons) {
            tab.waitingButtonsWereEnabled << button->isEnabled();
            button->setEnabled(false);
        }
        for (QWidget* field : {static_cast<QWidget*>(tab.cbxSelecao), static_cast<QWidget*>(tab.edtVenda),
                               static_cast<QWidget*>(tab.edtDe), static_cast<QWidget*>(tab.edtAte),
                               static_cast<QWidget*>(tab.btnAuditar), static_cast<QWidget*>(tab.btnSalvarRelatorio)})
            field->setEnabled(false);
        tab.btnCancelar->setEnabled(true);
        // The field or button that had the focus has just been disabled. Cancel must be enabled
        // first, because a disabled button cannot take the focus.
        tab.btnCancelar->setFocus();

        // Comes last, when the old results are gone and the commands that use the session are
        // locked. From here on AuditRunning is true.
        tab.run = std::make_unique<BackgroundAudit>(dataModule().dbLogin, choice, dataModule().dbLogin.DefaultJobs());
        tab.poll->start();
    });
}

void TfrmAssistSQL::btnCancelarClick()
{
    guarded([this] {
        // Only asks the run to stop and does not wait. The timer goes on taking the sales already
        // audited, and endAuditRun then reports the cancellation.
        if (audit_->run)
            audit_->run->Cancel();
    });
}

void TfrmAssistSQL::cancelAuditRun()
{
    if (!AuditRunning())
        return;
    // Wait comes before the loop, so the loop only empties what the jobs left. One take may stop
    // at its time limit with sales still waiting, hence the repetition; the last one calls
    // endAuditRun, which releases the run and ends the loop.
    audit_->run->Cancel();
    audit_->run->Wait();
    while (audit_->run)
        takeAuditResults();
}

void TfrmAssistSQL::takeAuditResults()
{
    AuditTab& tab = *audit_;
    if (!tab.run)
        return;
    // Read before any sale is taken. If it says ended, the jobs add nothing more and the HasSales
    // test at the bottom is final; a run that ends during this take is finished by the next one.
    const bool ended = tab.run->End() != BackgroundAudit::Ending::Running;
    // The index of the first new sale. With 500 sales shown and 120 taken now, the models are told
    // 500 and need to add only what follows.
    const std::size_t first = tab.results.Sales().size();
    tab.results.Reserve(tab.run->Total());
    QElapsedTimer taking;
    taking.start();
    // Takes at least one batch, however late it is, so every call makes progress when sales are
    // waiting.
    for (;;) {
        std::vector<SaleAudit> sales = tab.run->TakeSales(kSalesPerTake);
        for (SaleAudit& sale : sales)
            tab.results.Add(std::move(sale));
        if (sales.empty() || taking.elapsed() >= kTakeMilliseconds)
            break;
    }
    tab.poll->setInterval(tab.run->HasSales() ? 0 : kPollMilliseconds);
    // The models hear once per take, not once per batch, and not at all when nothing came.
    if (tab.results.Sales().size() > first) {
        tab.sales->SalesAdded(first);
        tab.findings->SalesAdded(first);
        tab.lblResumo->setText(tab.results.SummaryText());
        tab.ListNewTills(first);
    }
    // The total is zero until the sales are counted, and the bar then keeps its busy state. The
    // number done is capped at the total.
    if (const std::size_t total = tab.run->Total()) {
        tab.prgAuditoria->setRange(0, static_cast<int>(std::min<std::size_t>(total, INT_MAX)));
        tab.prgAuditoria->setValue(static_cast<int>(std::min<std::size_t>(tab.run->Done(), total)));
    }
    // An ended run may still hold sales; closing it now would drop them from the results.
    if (!ended || tab.run->HasSales())
        return;
    endAuditRun();
}

void TfrmAssistSQL::endAuditRun()
{
    AuditTab& tab = *audit_;
    // No further take may start on a run that is about to be released.
    tab.poll->stop();
    tab.run->Wait();
    // The ending and the message belong to the run, so both are copied before reset destroys it.
    const BackgroundAudit::Ending ending = tab.run->End();
    const QString message = tab.run->Message();
    tab.run.reset();
    switch (ending) {
    case BackgroundAudit::Ending::Completed:
        tab.lblAuditoria->setText(QStringLiteral("Auditoria concluída."));
        break;
    case BackgroundAudit::Ending::Cancelled:
        tab.lblAuditoria->setText(
            QStringLiteral("Auditoria cancelada: %1 vendas auditadas.").arg(tab.results.Sales().size()));
        break;
    case BackgroundAudit::Ending::NoSale:
    case BackgroundAudit::Ending::Failed:
    case BackgroundAudit::Ending::Running:
        tab.lblAuditoria->setText(message);
        break;
    }
    // Written here as well because a take without new sales leaves the label alone, so a run that
    // found no sale would otherwise show an empty summary.
    tab.lblResumo->setText(tab.results.SummaryText());
    // Charts and column widths are worked out once per run and not at each take, which would
    // redraw them many times while sales arrive.
    tab.ShowCharts();
    tab.FitColumns();
    tab.prgAuditoria->setVisible(false);
    for (qsizetype i = 0; i < tab.waitingButtons.size(); ++i)
        tab.waitingButtons[i]->setEnabled(tab.waitingButtonsWereEnabled[i]);
    tab.waitingButtons.clear();
    tab.cbxSelecao->setEnabled(true);
    tab.btnAuditar->setEnabled(true);
    tab.btnCancelar->setEnabled(false);
    // A cancelled run can be saved too, as long as it brought at least one sale.
    tab.btnSalvarRelatorio->setEnabled(!tab.results.Sales().empty());
    // Reopens the sale number and the dates according to the selected kind; enabling them all
    // would offer fields that the choice does not use.
    tab.ShowFieldsOfChoice();
}

void TfrmAssistSQL::btnSalvarRelatorioClick()
{
    guarded([this] {
        const std::optional<QString> file = Dialogs().SaveFileName(
            this, {Desktop().DesktopFolder(), QStringLiteral("xlsx"), QStringLiteral("Excel file (*.xlsx)")});
        // No file name means the dialog was cancelled, so nothing is written and the label keeps
        // its text.
        if (!file)
            return;
        AuditWorkbook book(*file, AuditWorkbook::Stores::None, {dataModule().dbLogin.Server, audit_->ChoiceShown()});
        // Goes through the results and not through the filter models, so sales hidden by the
        // filters are in the report too.
        for (const SaleAudit& sale : audit_->results.Sales())
            book.Add(AuditedSaleOf(sale));
        book.Save();
        // Reached only when Save returns; an exception from it goes to guarded's error box and no
        // success is announced.
        audit_->lblAuditoria->setText(QStringLiteral("Arquivo ") + *file + QStringLiteral(" salvo com sucesso."));
    });
}

} // namespace nuvexo
