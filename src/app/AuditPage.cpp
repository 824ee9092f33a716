// The page "Auditoria": its controls, its keys and menus, its filters over the results, and its charts.
#include "app/AuditPage.h"

#include "app/AuditCharts.h"

#include "app/DateField.h"
#include "app/FindingExplanationPane.h"
#include "app/NamedComboBoxAccessible.h"
#include "checks/uConsistencias.h"

#include <QApplication>
#include <QChartView>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <map>

namespace nuvexo {

namespace {

// Hands back the pointer it was given, so that a control is made, named and stored in one
// expression. The name goes through fromLatin1, so it has to be plain Latin-1 text.
template <class Control> Control* named(Control* control, const char* name)
{
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

// Starts at today's date, so both ends of the period are valid before the user touches them.
DateField* dateEdit(QWidget* parent, const char* name)
{
    auto* edit = named(new DateField(parent), name);
    edit->setDate(QDate::currentDate());
    edit->setCalendarPopup(true);
    return edit;
}

// Gives both tables the same behaviour. The model must be set here, since setModel creates the
// selection model that buildTables connects to right after the call. The view does not own the
// model; buildTables gives it the page as its parent.
QTableView* table(QWidget* parent, const char* name, QAbstractItemModel* model)
{
    auto* view = named(new QTableView(parent), name);
    view->setModel(model);
    view->setSortingEnabled(true);
    view->sortByColumn(0, Qt::AscendingOrder);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without wrapping, each cell's text stays on one line, which the fixed row height below
    // relies on.
    view->setWordWrap(false);
    // Tab leaves the table for the next control rather than walking its cells.
    view->setTabKeyNavigation(false);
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

// The label is made without a parent. It gets one when the layout holding it is added to the
// page's layout.
QLabel* caption(const QString& text, QWidget* buddy)
{
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    return label;
}

} // namespace

// The order of the steps matters. buildState creates lblResumo_, which the next line places in a
// row of its own; connectControls and the event filters need every control to exist already;
// showFieldsOfChoice comes last, to bring the enabled fields in line with the entry chosen at the
// start.
AuditPage::AuditPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tbsAuditoria"));
    InstallNamedComboBoxAccessible(); // before the filters are first asked for
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(4, 4, 4, 4);
    page->setSpacing(4);
    page->addLayout(buildChoice());
    page->addLayout(buildState());
    page->addWidget(lblResumo_);
    page->addLayout(buildFilters());
    page->addWidget(buildTables(), 1);
    page->addLayout(buildBottom());

    // Each call places its second widget right after its first, so the pairs must follow one
    // another as a chain: the end of one is the start of the next.
    QWidget::setTabOrder(cbxSelecao_, edtVenda_);
    QWidget::setTabOrder(edtVenda_, edtDe_);
    QWidget::setTabOrder(edtDe_, edtAte_);
    QWidget::setTabOrder(edtAte_, btnAuditar_);
    QWidget::setTabOrder(btnAuditar_, btnCancelar_);

    // The casts give the list one element type, which the loop needs to deduce it. These six share
    // eventFilter, which tells the tables from the fields by comparing pointers.
    for (QWidget* field :
         {static_cast<QWidget*>(cbxSelecao_), static_cast<QWidget*>(edtVenda_), static_cast<QWidget*>(edtDe_),
          static_cast<QWidget*>(edtAte_), static_cast<QWidget*>(grdVendas_), static_cast<QWidget*>(grdDivergencias_)})
        field->installEventFilter(this);

    // Only prepared here, not started. Each timeout calls takeResults, as connected in
    // connectControls.
    poll_ = new QTimer(this);
    poll_->setInterval(kPollMilliseconds);
    connectControls();
    showFieldsOfChoice();
}

AuditPage::~AuditPage()
{
    // A destructor's body runs before the members and the child widgets are destroyed, so the wait
    // takes place while the page is still whole.
    CancelAndWait();
}

// The layout returned has no parent yet; the constructor's addLayout takes ownership of it. The
// other functions that build a layout work the same way.
QLayout* AuditPage::buildChoice()
{
    // In the order of AuditChoice::Kind.
    cbxSelecao_ = named(new QComboBox(this), "cbxSelecao");
    cbxSelecao_->addItems({QStringLiteral("Uma venda (NUMPEDECF)"), QStringLiteral("Última venda do dia"),
                           QStringLiteral("Todas as vendas do período")});
    edtVenda_ = named(new QLineEdit(this), "edtVenda");
    edtVenda_->setPlaceholderText(QStringLiteral("NUMPEDECF"));
    edtDe_ = dateEdit(this, "edtDe");
    edtAte_ = dateEdit(this, "edtAte");
    btnAuditar_ = named(new QPushButton(QStringLiteral("&Auditar"), this), "btnAuditar");
    btnAuditar_->setAutoDefault(true);
    btnCancelar_ = named(new QPushButton(QStringLiteral("&Cancelar"), this), "btnCancelar");
    btnCancelar_->setEnabled(false);

    auto* choice = new QHBoxLayout;
    choice->addWidget(cbxSelecao_);
    choice->addWidget(caption(QStringLiteral("Venda:"), edtVenda_));
    choice->addWidget(edtVenda_, 1);
    choice->addWidget(caption(QStringLiteral("De:"), edtDe_));
    choice->addWidget(edtDe_);
    choice->addWidget(caption(QStringLiteral("Até:"), edtAte_));
    choice->addWidget(edtAte_);
    choice->addWidget(btnAuditar_);
    choice->addWidget(btnCancelar_);
    return choice;
}

// Also creates lblResumo_ but leaves it out of the layout returned, because the constructor gives
// it the full width below this row.
QLayout* AuditPage::buildState()
{
    lblAuditoria_ = named(new QLabel(this), "lblAuditoria");
    lblAuditoria_->setTextFormat(Qt::PlainText);
    prgAuditoria_ = named(new QProgressBar(this), "prgAuditoria");
    // A range of 0 to 0 would turn the bar into Qt's busy indicator, so the idle bar has a maximum
    // of 1.
    prgAuditoria_->setRange(0, 1);
    prgAuditoria_->setValue(0);
    prgAuditoria_->setFormat(QStringLiteral("%v de %m"));
    prgAuditoria_->setVisible(false);
    lblResumo_ = named(new QLabel(this), "lblResumo");
    lblResumo_->setTextFormat(Qt::PlainText);
    lblResumo_->setWordWrap(true);
    // Room for the counts and the findings of all ten checks, so that the tables never squeeze it.
    lblResumo_->setMinimumHeight(3 * lblResumo_->fontMetrics().lineSpacing());
    lblResumo_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* state = new QHBoxLayout;
    state->addWidget(lblAuditoria_, 1);
    state->addWidget(prgAuditoria_, 1);
    return state;
}

// Each entry carries its filter value as item data, which applyFilter reads instead of the text
// shown. The first entry of each box has no data, and that is what stands for no filtering. The
// tills are not known yet; listNewTills adds them as sales come in.
QLayout* AuditPage::buildFilters()
{
    // Each filter is named by what it filters, whichever entry is chosen.
    cbxVerificacao_ = named(new QComboBox(this), "cbxVerificacao");
    cbxVerificacao_->setAccessibleName(QStringLiteral("Filtrar por verificação"));
    cbxVerificacao_->addItem(QStringLiteral("Todas as verificações"));
    for (const CheckEntry& check : kChecks) {
        const QString name = QString::fromLatin1(check.name);
        cbxVerificacao_->addItem(name, name);
        // The entry just added is the last one, hence count() - 1.
        cbxVerificacao_->setItemData(cbxVerificacao_->count() - 1, QString::fromUtf8(check.description),
                                     Qt::ToolTipRole);
    }
    cbxCaixa_ = named(new QComboBox(this), "cbxCaixa");
    cbxCaixa_->setAccessibleName(QStringLiteral("Filtrar por caixa"));
    cbxCaixa_->addItem(QStringLiteral("Todos os caixas"));
    cbxSituacao_ = named(new QComboBox(this), "cbxSituacao");
    cbxSituacao_->setAccessibleName(QStringLiteral("Filtrar por situação"));
    cbxSituacao_->addItem(QStringLiteral("Todas as situações"));
    for (AuditStatus status :
         {AuditStatus::Clean, AuditStatus::Inconsistent, AuditStatus::CheckFailed, AuditStatus::LoadFailed})
        cbxSituacao_->addItem(SaleStatusText(status), SaleStatusText(status));
    edtFiltro_ = named(new QLineEdit(this), "edtFiltro");
    edtFiltro_->setPlaceholderText(QStringLiteral("Filtrar por texto"));
    edtFiltro_->setAccessibleName(QStringLiteral("Filtrar por texto"));
    edtFiltro_->setClearButtonEnabled(true);

    auto* filters = new QHBoxLayout;
    filters->addWidget(cbxVerificacao_);
    filters->addWidget(cbxCaixa_);
    filters->addWidget(cbxSituacao_);
    filters->addWidget(edtFiltro_, 1);
    return filters;
}

// Stacks three layers per table: results_ holds the data, a model presents it, and a filter model
// on top is what the view shows. Row numbers in the view are therefore those of the sorted and
// filtered rows, and must go through mapToSource before they are used with SaleAt or FindingAt.
QWidget* AuditPage::buildTables()
{
    sales_ = new AuditSalesModel(results_, this);
    findings_ = new AuditFindingsModel(results_, this);
    shownSales_ = new AuditFilterModel(this);
    shownSales_->setSourceModel(sales_);
    shownFindings_ = new AuditFilterModel(this);
    shownFindings_->setSourceModel(findings_);
    grdVendas_ = table(this, "grdVendas", shownSales_);
    grdVendas_->setAccessibleName(QStringLiteral("Vendas auditadas"));
    grdDivergencias_ = table(this, "grdDivergencias", shownFindings_);
    grdDivergencias_->setAccessibleName(QStringLiteral("Divergências"));

    splAuditoria_ = named(new QSplitter(Qt::Vertical, this), "splAuditoria");
    splAuditoria_->addWidget(grdVendas_);
    splAuditoria_->addWidget(grdDivergencias_);
    // How the selected finding's expected value was worked out, below the findings.
    pnlExplicacao_ = new FindingExplanationPane(this);
    pnlExplicacao_->setVisible(false); // shown once a finding is selected, so the charts keep their room
    splAuditoria_->addWidget(pnlExplicacao_);
    // Belongs to the selection model the view has now. Setting another model on the view would
    // replace that selection model, and this connection would no longer fire.
    connect(grdDivergencias_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                pnlExplicacao_->setVisible(current.isValid());
                // With no current finding the pane is hidden and given a null pointer, so it is
                // not left with a finding that is no longer selected.
                pnlExplicacao_->Show(
                    current.isValid() ? &findings_->FindingAt(shownFindings_->mapToSource(current).row()) : nullptr);
            });
    connect(pnlExplicacao_, &FindingExplanationPane::sourceActivated, this, [this](const ExplanationSource& source) {
        const QModelIndex current = grdDivergencias_->currentIndex();
        // The sale is looked up when the source is activated, from the row current at that moment,
        // so nothing is emitted once no row is current.
        if (current.isValid())
            emit sourceChosen(findings_->SaleAt(shownFindings_->mapToSource(current).row()).identity.numpedecf, source);
    });
    // A larger window gives the tables twice the room it gives the explanation.
    splAuditoria_->setStretchFactor(0, 2);
    splAuditoria_->setStretchFactor(1, 2);
    splAuditoria_->setStretchFactor(2, 1);
    splAuditoria_->setChildrenCollapsible(false);

    // The charts on a page of their own, so that even the smallest window gives their days room.
    pnlGraficos_ = named(new QWidget(this), "pnlGraficos");
    splGraficos_ = named(new QSplitter(Qt::Vertical, pnlGraficos_), "splGraficos");
    chtPorDia_ = chartView(splGraficos_, "chtPorDia");
    chtPorCaixa_ = chartView(splGraficos_, "chtPorCaixa");
    splGraficos_->addWidget(chtPorDia_);
    splGraficos_->addWidget(chtPorCaixa_);
    splGraficos_->setChildrenCollapsible(false);
    auto* charts = new QVBoxLayout(pnlGraficos_);
    charts->setContentsMargins(0, 0, 0, 0);
    charts->addWidget(splGraficos_);
    pnlGraficos_->installEventFilter(this); // side by side once each has the width of a month

    pgcResultados_ = named(new QTabWidget(this), "pgcResultados");
    pgcResultados_->setDocumentMode(true);
    pgcResultados_->addTab(splAuditoria_, QStringLiteral("&Vendas e divergências"));
    pgcResultados_->addTab(pnlGraficos_, QStringLiteral("&Gráficos"));
    // kChartsPage has to match the position of the charts tab, so the order of the two addTab
    // calls matters. showCharts enables the tab once there is more than one day to draw.
    pgcResultados_->setTabEnabled(kChartsPage, false);
    return pgcResultados_;
}

QLayout* AuditPage::buildBottom()
{
    btnSalvarRelatorio_ = named(new QPushButton(QStringLiteral("&Salvar relatório…"), this), "btnSalvarRelatorio");
    btnSalvarRelatorio_->setAutoDefault(true);
    btnSalvarRelatorio_->setEnabled(false);
    lblMostradas_ = named(new QLabel(this), "lblMostradas");
    lblMostradas_->setTextFormat(Qt::PlainText);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblMostradas_, 1);
    bottom->addWidget(btnSalvarRelatorio_);
    return bottom;
}

// Sorts the controls by effect: a change in the choice of what to audit discards the results,
// while a change in a filter keeps them and only shows fewer or more. Must run after all the build
// functions, as it connects what they create.
void AuditPage::connectControls()
{
    connect(btnAuditar_, &QPushButton::clicked, this, &AuditPage::auditAsked);
    connect(btnCancelar_, &QPushButton::clicked, this, &AuditPage::cancelAsked);
    connect(btnSalvarRelatorio_, &QPushButton::clicked, this, &AuditPage::saveReportAsked);
    connect(poll_, &QTimer::timeout, this, [this] { takeResults(); });
    connect(cbxSelecao_, &QComboBox::currentIndexChanged, this, [this] {
        showFieldsOfChoice();
        clearResults();
    });
    // Results of another choice than the one the fields show would be read as this one's.
    connect(edtVenda_, &QLineEdit::textChanged, this, [this] { clearResults(); });
    for (DateField* date : {edtDe_, edtAte_}) {
        connect(date, &QDateEdit::dateChanged, this, [this] { clearResults(); });
        // dateChanged reports only a date that has actually changed, so the field's own callback
        // clears the results as well.
        date->Typing = [this] { clearResults(); };
    }
    for (QComboBox* filter : {cbxVerificacao_, cbxCaixa_, cbxSituacao_})
        connect(filter, &QComboBox::currentIndexChanged, this, [this] { applyFilter(); });
    connect(edtFiltro_, &QLineEdit::textChanged, this, [this] { applyFilter(); });
    for (QTableView* view : {grdVendas_, grdDivergencias_}) {
        connect(view, &QTableView::doubleClicked, this,
                [this, view](const QModelIndex& index) { openSaleOf(*view, index); });
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QTableView::customContextMenuRequested, this,
                [this, view](const QPoint& at) { showTableMenu(*view, at); });
    }
}

// The entry's index is cast straight to the enum, so entries and enum must keep the same order.
// The first entry enables only the sale number, the second only the first date, and the third both
// dates.
void AuditPage::showFieldsOfChoice()
{
    const auto kind = static_cast<AuditChoice::Kind>(cbxSelecao_->currentIndex());
    edtVenda_->setEnabled(kind == AuditChoice::Kind::Sale);
    edtDe_->setEnabled(kind != AuditChoice::Kind::Sale);
    edtAte_->setEnabled(kind == AuditChoice::Kind::Period);
}

// Returning true stops the event here; returning false lets the widget handle it as usual. The
// resize branch returns false so that the panel still lays out its own children.
bool AuditPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == pnlGraficos_ && event->type() == QEvent::Resize) {
        const int width = static_cast<QResizeEvent*>(event)->size().width();
        // A width of exactly twice kChartWidthSideBySide already puts the charts side by side.
        splGraficos_->setOrientation(width >= 2 * kChartWidthSideBySide ? Qt::Horizontal : Qt::Vertical);
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Shift and the keypad modifier are left out of the test, so Enter on the numeric keypad
    // counts as plain.
    const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (watched == grdVendas_ || watched == grdDivergencias_) {
        auto* view = static_cast<QTableView*>(watched);
        // Taken before the view sees it, because Qt's own handling copies just the current cell,
        // not the selected rows.
        if (key->matches(QKeySequence::Copy)) {
            QApplication::clipboard()->setText(SelectedRowsText(*view));
            return true;
        }
        // The current index may be invalid, in an empty table for example; openSaleOf then does
        // nothing, but the key is still consumed.
        if (enter && plain) { // as a double-click does
            openSaleOf(*view, view->currentIndex());
            return true;
        }
        return false;
    }
    if (!enter || !plain)
        return false;
    // Enter in the fields of the choice runs the audit (a date's calendar takes it while it is open).
    if (btnAuditar_->isEnabled())
        btnAuditar_->click();
    // Enter is consumed even while the button is disabled, so it does not travel on to the field
    // or its parents.
    return true;
}

// The address of the view decides which pair of models translates the row. The index must come
// from that same view, as mapToSource accepts only indexes of its own filter model.
void AuditPage::openSaleOf(QTableView& view, const QModelIndex& index)
{
    if (!index.isValid())
        return;
    if (&view == grdVendas_)
        emit saleChosen(sales_->SaleAt(shownSales_->mapToSource(index).row()).identity.numpedecf);
    else
        emit saleChosen(findings_->SaleAt(shownFindings_->mapToSource(index).row()).identity.numpedecf);
}

void AuditPage::showTableMenu(QTableView& view, const QPoint& at)
{
    const QModelIndex index = view.indexAt(at);
    if (!index.isValid())
        return;
    if (!view.selectionModel()->isRowSelected(index.row(), {}))
        view.selectRow(index.row());
    view.setCurrentIndex(index);
    auto* menu = named(new QMenu(&view), "mnuTabela");
    // popup returns at once and the menu lives on as a child of the view. Without this attribute
    // every right-click would leave another menu behind until the view is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("Copiar"), this,
                    [this, &view] { QApplication::clipboard()->setText(SelectedRowsText(view)); });
    menu->addAction(QStringLiteral("Abrir venda"), this, [this, &view, index] { openSaleOf(view, index); });
    // The position arrives in the viewport's coordinates, below the header, so it is the viewport
    // that maps it to the screen.
    menu->popup(view.viewport()->mapToGlobal(at));
}

// Does nothing during a run, or when there is nothing to clear, which keeps it cheap for the text
// fields that call it at each keystroke. The results and the choice are reset first, since the
// models, the counts and the charts updated afterwards all read them.
void AuditPage::clearResults()
{
    if (run_ || (!shownChoice_ && results_.Sales().empty()))
        return;
    results_.Clear();
    shownChoice_.reset();
    readMoment_.clear();
    sales_->SalesAdded(0);
    findings_->SalesAdded(0);
    // Entry 0, for all tills, stays. Signals are not blocked here, so removing the chosen till
    // runs applyFilter in the middle of this function; by then shownChoice_ is already empty and
    // showCounts merely clears its labels.
    while (cbxCaixa_->count() > 1)
        cbxCaixa_->removeItem(cbxCaixa_->count() - 1);
    lblResumo_->clear();
    lblMostradas_->clear();
    lblAuditoria_->clear();
    btnSalvarRelatorio_->setEnabled(false);
    showCharts();
}

// Takes the index of the first sale not yet looked at, so that a growing list is not scanned again
// from the start. A till already listed is skipped.
void AuditPage::listNewTills(std::size_t first)
{
    // Tills in numeric order, then the entry for the sales without one.
    const std::vector<SaleAudit>& audited = results_.Sales();
    for (std::size_t sale = first; sale < audited.size(); ++sale) {
        const qint64 till = audited[sale].identity.numcaixafiscal.value_or(kNoTill);
        if (cbxCaixa_->findData(till) >= 0)
            continue;
        int at = 1;
        // Finds the place that keeps the order. With tills 1 and 3 listed, till 2 passes entry 1,
        // stops at entry 2 because 3 is not below 2, and is inserted there. kNoTill passes every
        // numbered till and lands at the end.
        while (at < cbxCaixa_->count() && cbxCaixa_->itemData(at).toLongLong() != kNoTill &&
               (till == kNoTill || cbxCaixa_->itemData(at).toLongLong() < till))
            ++at;
        // Inserting before the chosen till shifts its index, say from 2 to 3, which would emit
        // currentIndexChanged and filter everything again although the choice is the same.
        const QSignalBlocker quiet(cbxCaixa_); // the till chosen stays chosen
        cbxCaixa_->insertItem(at, till == kNoTill ? QStringLiteral("Sem caixa") : QStringLiteral("Caixa %1").arg(till),
                              till);
    }
}

// The filter is set in results_ before the two filter models and the counts are refreshed. During
// a run the charts are left alone, so changing a filter then updates just the tables and the
// counts.
void AuditPage::applyFilter()
{
    AuditFilter filter;
    filter.check = cbxVerificacao_->currentData().toString();
    // No data means all tills and leaves filter.till as it was constructed. The entry for sales
    // without a till does carry data, kNoTill, so it filters like a numbered one.
    if (const QVariant till = cbxCaixa_->currentData(); till.isValid())
        filter.till = till.toLongLong();
    filter.status = cbxSituacao_->currentData().toString();
    filter.text = edtFiltro_->text();
    results_.SetFilter(filter);
    shownSales_->Refilter();
    shownFindings_->Refilter();
    showCounts();
    if (!run_)
        showCharts();
}

// shownChoice_ tells whether there are results to speak of: without it both labels are emptied,
// rather than showing zeros. Otherwise the second reads, for example, "Vendas: 3 de 10;
// divergências: 2 de 7", shown first and total after.
void AuditPage::showCounts()
{
    if (!shownChoice_) {
        lblResumo_->clear();
        lblMostradas_->clear();
        return;
    }
    lblResumo_->setText(results_.SummaryText());
    lblMostradas_->setText(QStringLiteral("Vendas: %1 de %2; divergências: %3 de %4")
                               .arg(results_.ShownCounts().sales)
                               .arg(results_.Sales().size())
                               .arg(results_.ShownCounts().findings)
                               .arg(results_.FindingCount()));
}

// Works on a copy of the day counts, so the empty days added for the chart do not enter the
// results.
void AuditPage::showCharts()
{
    // Every day of the period audited has its place on the day chart, those without a finding
    // shown too, so that the bars stand where their days are whatever the filters show.
    std::map<QDate, FindingsPerCheck> perDay = results_.ShownCounts().perDay;
    // Both ends are included, and try_emplace leaves a day that has findings untouched. A period
    // from the 1st to the 3rd with findings on the 2nd alone gives three entries, two of them
    // empty.
    if (shownChoice_ && shownChoice_->kind == AuditChoice::Kind::Period && shownChoice_->from.isValid())
        for (QDate day = shownChoice_->from; day <= shownChoice_->to; day = day.addDays(1))
            perDay.try_emplace(day);
    // A single day makes no chart worth a page.
    pgcResultados_->setTabEnabled(kChartsPage, perDay.size() > 1);
    // The entries are counted, not the findings: a period of two days without any finding still
    // gets its chart. With one entry or none the tab is disabled and the old drawing stays in the
    // views, out of reach until the next one replaces it.
    if (perDay.size() <= 1)
        return;
    drawCharts(perDay, results_.ShownCounts().perTill);
}

void AuditPage::drawCharts(const std::map<QDate, FindingsPerCheck>& perDay,
                           const std::map<qint64, FindingsPerCheck>& perTill)
{
    DrawFindingsPerDay(*chtPorDia_, perDay);
    DrawFindingsPerTill(*chtPorCaixa_, perTill);
}

// The last column is stretched to the edge, as set in table(), so fitting does not leave a gap on
// the right.
void AuditPage::fitColumns()
{
    for (QTableView* view : {grdVendas_, grdDivergencias_})
        view->resizeColumnsToContents();
}

} // namespace nuvexo
