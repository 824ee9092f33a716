#include "app/tests/AuditTabSupport.h"
#include "testsupport/core/BrazilianLocale.h"
#include "testsupport/core/WorkbookReader.h"

#include <QAccessible>
#include <QApplication>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStackedBarSeries>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <set>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

QString day(const QDate& date)
{
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

// The number of bars' parts in a chart, over all its bars.
double chartTotal(AuditWindow& w, const char* name)
{
    QChart* chart = w.h.Find<QChartView>(QString::fromLatin1(name))->chart();
    double total = 0;
    for (QAbstractSeries* series : chart->series())
        for (QBarSet* set : static_cast<QStackedBarSeries*>(series)->barSets())
            for (int bar = 0; bar < set->count(); ++bar)
                total += set->at(bar);
    return total;
}

int periodSales(const AuditStore& store, const QDate& from, const QDate& to)
{
    return int(commandSales(store.Server(), {QStringLiteral("--all"), QStringLiteral("--from"), iso(from),
                                             QStringLiteral("--to"), iso(to)})
                   .size());
}

} // namespace

// A date typed in any of the three ways an auditor types one is the date audited; one that names no
// day is refused beside the fields before anything runs.
TEST(AuditPage, TypedDatesAreAuditedExactlyAsShown)
{
    AuditStore store(6, 5);
    const QDate today = QDate::currentDate();
    const QDate from = today.addDays(-4);
    AuditWindow w(store.Server());
    w.Choose(2, today.addDays(-6), today);
    auto* edtDe = w.h.Find<QDateEdit>("edtDe");
    QLineEdit* text = edtDe->findChild<QLineEdit*>();
    const QString typed = day(from);
    const auto clickInDay = [&] {
        QTest::mouseClick(text, Qt::LeftButton, {},
                          QPoint(text->fontMetrics().horizontalAdvance(QStringLiteral("0")), 5));
    };
    const std::pair<const char*, std::function<void()>> paths[] = {
        {"whole date over the selection",
         [&] {
             edtDe->setFocus();
             text->selectAll();
             QTest::keyClicks(edtDe, typed);
         }},
        {"over the day part only",
         [&] {
             edtDe->setDate(QDate(from.year(), from.month(), from.day() == 1 ? 2 : 1));
             clickInDay();
             QTest::keyClicks(edtDe, typed.left(2));
         }},
        {"part by part with Tab",
         [&] {
             w.h.Find<QComboBox>("cbxSelecao")->setFocus();
             QTest::keyClick(w.h.Find<QComboBox>("cbxSelecao"), Qt::Key_Tab); // edtVenda is disabled
             ASSERT_EQ(QApplication::focusWidget(), edtDe);
             QTest::keyClicks(edtDe, typed.left(2));
             QTest::keyClick(edtDe, Qt::Key_Tab);
             QTest::keyClicks(edtDe, typed.mid(3, 2));
             QTest::keyClick(edtDe, Qt::Key_Tab);
             QTest::keyClicks(edtDe, typed.mid(6));
         }},
    };
    const int expected = periodSales(store, from, today);
    ASSERT_GT(expected, 0);
    for (const auto& [name, type] : paths) {
        SCOPED_TRACE(name);
        edtDe->setDate(QDate(2020, 2, 20));
        type();
        EXPECT_EQ(edtDe->text(), typed);
        QTest::keyClick(edtDe, Qt::Key_Return); // Enter in the field audits
        w.WaitForTheEnd();
        EXPECT_EQ(w.Message(), QStringLiteral("Auditoria concluída."));
        EXPECT_EQ(w.Sales().rowCount(), expected) << "the sales from the date typed";
    }

    // An incomplete date and a day the calendar lacks are refused, whatever the field would make of them.
    for (const QString& wrong : {QStringLiteral("4"), QStringLiteral("31/02/2026"), QStringLiteral("12/13")}) {
        SCOPED_TRACE(wrong.toStdString());
        edtDe->setFocus();
        text->selectAll();
        QTest::keyClicks(edtDe, wrong);
        w.h.Click(w.h.Find<QPushButton>("btnAuditar")); // the field loses the focus first
        EXPECT_FALSE(w.h.Window().AuditRunning());
        EXPECT_TRUE(w.Message().startsWith(QStringLiteral("Data inválida em De: \"%1").arg(wrong)))
            << w.Message().toStdString();
        EXPECT_EQ(w.Sales().rowCount(), 0) << "nothing audited, and the old results gone";
        EXPECT_TRUE(w.h.Boxes().Log().isEmpty());
    }
}

// The check, till, status and text filters narrow both tables, their counts and the charts together.
TEST(AuditPage, OneFilterNarrowsBothTablesTheCountsAndTheCharts)
{
    AuditStore store(4, 12);
    const QDate today = QDate::currentDate();
    const QJsonArray sales = commandSales(store.Server(), {QStringLiteral("--all"), QStringLiteral("--from"),
                                                           iso(today.addDays(-4)), QStringLiteral("--to"), iso(today)});
    const auto number = [&](int index) {
        return sales[index].toObject().value(QStringLiteral("numpedecf")).toInteger();
    };
    // A till 0 and a sale without a till, beside the store's tills 1 and up.
    store.Exec(QStringLiteral("UPDATE QXPEDCECF SET NUMCAIXAFISCAL = 0 WHERE NUMPEDECF = %1").arg(number(3)));
    store.Exec(QStringLiteral("UPDATE QXPEDCECF SET NUMCAIXAFISCAL = NULL WHERE NUMPEDECF = %1").arg(number(4)));
    AuditWindow w(store.Server());
    w.Choose(2, today.addDays(-4), today);
    w.Audit();
    const int allSales = w.Sales().rowCount();
    const int allFindings = w.Findings().rowCount();
    auto* lblMostradas = w.h.Find<QLabel>("lblMostradas");
    const auto shown = [&] {
        return QStringLiteral("Vendas: %1 de %2; divergências: %3 de %4")
            .arg(w.Sales().rowCount())
            .arg(allSales)
            .arg(w.Findings().rowCount())
            .arg(allFindings);
    };
    EXPECT_EQ(lblMostradas->text(), shown());

    // Tills in numeric order, then the sales without one.
    auto* cbxCaixa = w.h.Find<QComboBox>("cbxCaixa");
    QStringList tills;
    for (int i = 1; i < cbxCaixa->count(); ++i)
        tills << cbxCaixa->itemText(i);
    ASSERT_GE(tills.size(), 3);
    EXPECT_EQ(tills.front(), QStringLiteral("Caixa 0"));
    EXPECT_EQ(tills.back(), QStringLiteral("Sem caixa"));
    for (int i = 2; i + 1 < tills.size(); ++i)
        EXPECT_LT(tills[i - 1].mid(6).toInt(), tills[i].mid(6).toInt()) << tills.join(u' ').toStdString();
    for (const auto& [entry, till] : {std::pair{QStringLiteral("Caixa 0"), QStringLiteral("0")},
                                      std::pair{QStringLiteral("Sem caixa"), QString()}}) {
        SCOPED_TRACE(entry.toStdString());
        cbxCaixa->setCurrentIndex(cbxCaixa->findText(entry));
        ASSERT_EQ(w.Sales().rowCount(), 1);
        EXPECT_EQ(w.Sales().index(0, AuditSalesModel::Caixa).data().toString(), till);
    }
    cbxCaixa->setCurrentIndex(0);

    // One check: the sales that have its findings, its findings, and the charts count only those.
    QString check;
    for (int row = 0; row < w.Findings().rowCount() && check.isEmpty(); ++row)
        check = w.Findings().index(row, AuditFindingsModel::Verificacao).data().toString();
    auto* cbxVerificacao = w.h.Find<QComboBox>("cbxVerificacao");
    cbxVerificacao->setCurrentIndex(cbxVerificacao->findData(check));
    EXPECT_FALSE(cbxVerificacao->itemData(cbxVerificacao->currentIndex(), Qt::ToolTipRole).toString().isEmpty())
        << "the check's description";
    ASSERT_GT(w.Findings().rowCount(), 0);
    ASSERT_LT(w.Sales().rowCount(), allSales);
    std::set<QString> withCheck;
    for (int row = 0; row < w.Findings().rowCount(); ++row) {
        EXPECT_EQ(w.Findings().index(row, AuditFindingsModel::Verificacao).data().toString(), check);
        withCheck.insert(w.Findings().index(row, AuditFindingsModel::Venda).data().toString());
    }
    std::set<QString> salesShown;
    for (int row = 0; row < w.Sales().rowCount(); ++row)
        salesShown.insert(w.Sales().index(row, AuditSalesModel::Venda).data().toString());
    EXPECT_EQ(salesShown, withCheck);
    EXPECT_EQ(lblMostradas->text(), shown());
    EXPECT_TRUE(w.h.Find<QLabel>("lblResumo")
                    ->text()
                    .startsWith(QStringLiteral("Vendas auditadas: %1; com divergências: %1;").arg(salesShown.size())));
    for (const char* chart : {"chtPorDia", "chtPorCaixa"})
        EXPECT_EQ(chartTotal(w, chart), w.Findings().rowCount()) << chart;
    // The day chart keeps a bar for each of the period's days, those without the check's findings too.
    auto* perDay = qobject_cast<QStackedBarSeries*>(w.h.Find<QChartView>("chtPorDia")->chart()->series().front());
    EXPECT_EQ(perDay->barSets().front()->count(), 5);

    // With "sem divergências" as well, neither table shows anything.
    auto* cbxSituacao = w.h.Find<QComboBox>("cbxSituacao");
    cbxSituacao->setCurrentIndex(cbxSituacao->findData(AuditedSaleStatusText(AuditedSaleStatus::Clean)));
    EXPECT_EQ(w.Sales().rowCount(), 0);
    EXPECT_EQ(w.Findings().rowCount(), 0);
    cbxSituacao->setCurrentIndex(0);
    cbxVerificacao->setCurrentIndex(0);
    EXPECT_EQ(w.Sales().rowCount(), allSales);
    EXPECT_EQ(w.Findings().rowCount(), allFindings);
}

// Each column of the sales table sorts by its own values.
TEST(AuditPage, SalesSortByTheColumnChosen)
{
    AuditStore store(3, 12);
    AuditWindow w(store.Server());
    w.AuditLastDays(3);
    auto* grdVendas = w.h.Find<QTableView>("grdVendas");
    for (const int column : {AuditSalesModel::Venda, AuditSalesModel::Cupom, AuditSalesModel::Caixa,
                             AuditSalesModel::Data, AuditSalesModel::Divergencias}) {
        SCOPED_TRACE(column);
        grdVendas->sortByColumn(column, Qt::AscendingOrder);
        bool changes = false;
        for (int row = 1; row < w.Sales().rowCount(); ++row) {
            const QVariant before = w.Sales().index(row - 1, column).data(kSortRole);
            const QVariant after = w.Sales().index(row, column).data(kSortRole);
            EXPECT_NE(QVariant::compare(before, after), QPartialOrdering::Greater) << row;
            changes = changes || before != after;
        }
        EXPECT_TRUE(changes) << "the column's values differ";
    }
}

// Ctrl+C and the table's menu copy a header row, then the selected rows in the table's order; Enter
// and the menu's Abrir venda open the sale as a double-click does; Tab leaves the table.
TEST(AuditPage, TheTablesKeysAndMenu)
{
    AuditStore store(3, 12);
    AuditWindow w(store.Server());
    w.AuditLastDays(3);
    auto* grdVendas = w.h.Find<QTableView>("grdVendas");
    grdVendas->setFocus();
    grdVendas->selectionModel()->select(w.Sales().index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    grdVendas->selectionModel()->select(w.Sales().index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(grdVendas, Qt::Key_C, Qt::ControlModifier);
    const QStringList lines = QApplication::clipboard()->text().split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Venda\tCupom\tCaixa\tData\tSituação")));
    EXPECT_EQ(lines[1].split(u'\t'), rowOf(w.Sales(), 1));
    EXPECT_EQ(lines[2].split(u'\t'), rowOf(w.Sales(), 3));

    QTest::keyClick(grdVendas, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), grdVendas) << "Tab leaves the table";

    auto* pages = w.h.Find<QTabWidget>("pgcPrincipal");
    const QString sale = w.Sales().index(2, AuditSalesModel::Venda).data().toString();
    grdVendas->setFocus();
    grdVendas->setCurrentIndex(w.Sales().index(2, 0));
    QTest::keyClick(grdVendas, Qt::Key_Return);
    EXPECT_NE(pages->currentWidget(), w.h.Find<QWidget>("tbsAuditoria")) << "Enter opens the sale";
    EXPECT_NE(w.h.Find<QPlainTextEdit>("mmVenda")->toPlainText().indexOf(sale), -1);

    pages->setCurrentWidget(w.h.Find<QWidget>("tbsAuditoria"));
    auto* grdDivergencias = w.h.Find<QTableView>("grdDivergencias");
    const QString withFinding = w.Findings().index(0, AuditFindingsModel::Venda).data().toString();
    emit grdDivergencias->customContextMenuRequested(grdDivergencias->visualRect(w.Findings().index(0, 0)).center());
    auto* menu = grdDivergencias->findChild<QMenu*>(QStringLiteral("mnuTabela"));
    ASSERT_NE(menu, nullptr);
    QStringList actions;
    for (QAction* action : menu->actions())
        actions << action->text();
    ASSERT_EQ(actions, (QStringList{QStringLiteral("Copiar"), QStringLiteral("Abrir venda")}));
    menu->actions()[0]->trigger();
    EXPECT_EQ(QApplication::clipboard()->text().split(u'\n', Qt::SkipEmptyParts).value(1).split(u'\t'),
              rowOf(w.Findings(), 0));
    menu->actions()[1]->trigger();
    EXPECT_EQ(pages->currentWidget(), w.h.Find<QWidget>("tbsInconsistencias"));
    EXPECT_NE(w.h.Find<QPlainTextEdit>("mmVenda")->toPlainText().indexOf(withFinding), -1);
}

// Alt+A audits, Alt+C cancels and Alt+S saves the report, from anywhere on the page.
TEST(AuditPage, AltShortcutsPressTheirButtons)
{
    AuditStore store(20, 200);
    const QDate today = QDate::currentDate();
    AuditWindow w(store.Server());
    w.Choose(2, today.addDays(-20), today);
    QWidget* page = w.h.Find<QLineEdit>("edtFiltro");
    page->setFocus();
    // A mnemonic presses its button as a click does, after showing it pressed for a moment.
    QTest::keyClick(page, Qt::Key_A, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.h.Window().AuditRunning(); }, 5000));
    // Cancelar's Alt+C, pressed while the run goes on (it may end first on a fast machine).
    EXPECT_EQ(QKeySequence::mnemonic(w.h.Find<QPushButton>("btnCancelar")->text()),
              QKeySequence(Qt::AltModifier | Qt::Key_C));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Sales().rowCount() > 0 || !w.h.Window().AuditRunning(); }, 60000));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);
    w.WaitForTheEnd();
    ASSERT_GT(w.Sales().rowCount(), 0) << "a report to save";
    w.h.Boxes().AnswerSaveFileName(std::nullopt);
    page->setFocus();
    QTest::keyClick(page, Qt::Key_S, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.h.Boxes().Log().size() == 1; }, 5000)) << "the save dialog";
}

// Salvar relatório saves what the filters show, starts in the folder last used with a name from the
// choice; a failed save clears the previous success; a new choice clears the old results.
TEST(AuditPage, TheReportHoldsWhatIsShown)
{
    AuditStore store(4, 12);
    const QDate today = QDate::currentDate();
    const QDate from = today.addDays(-4);
    AuditWindow w(store.Server());
    w.Choose(2, from, today);
    w.Audit();
    QString check;
    for (int row = 0; row < w.Findings().rowCount() && check.isEmpty(); ++row)
        check = w.Findings().index(row, AuditFindingsModel::Verificacao).data().toString();
    auto* cbxVerificacao = w.h.Find<QComboBox>("cbxVerificacao");
    cbxVerificacao->setCurrentIndex(cbxVerificacao->findData(check));

    const QString folder = QDir(store.Folder()).filePath(QStringLiteral("relatorios"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = QDir(folder).filePath(QStringLiteral("filtrado.xlsx"));
    w.h.Boxes().AnswerSaveFileName(file);
    w.h.Click(w.h.Find<QPushButton>("btnSalvarRelatorio"));
    ASSERT_EQ(w.Message(), QStringLiteral("Arquivo %1 salvo com sucesso.").arg(file));
    const SaveDialogOptions first = w.h.Boxes().All().back().save;
    EXPECT_EQ(first.suggestedName, QStringLiteral("auditoria-%1-a-%2.xlsx").arg(iso(from), iso(today)));

    const std::vector<ReadSheet> book = ReadWorkbook(file);
    for (const ReadSheet& sheet : book) {
        if (sheet.name == QLatin1String("Divergências")) {
            ASSERT_EQ(sheet.RowCount(), w.Findings().rowCount() + 1);
            for (int row = 2; row <= sheet.RowCount(); ++row)
                EXPECT_TRUE(sheet.Row(row).contains(check)) << row;
        }
        if (sheet.name == QLatin1String("Vendas")) {
            EXPECT_EQ(sheet.RowCount(), w.Sales().rowCount() + 1);
        }
    }

    // The next save starts where the last one went; one that fails leaves no success standing.
    w.h.Boxes().AnswerSaveFileName(QDir(folder).filePath(QStringLiteral("falta/relatorio.xlsx")));
    w.h.Click(w.h.Find<QPushButton>("btnSalvarRelatorio"));
    EXPECT_EQ(w.h.Boxes().All().back().kind, ScriptedDialogs::Kind::DefaultError);
    const ScriptedDialogs::Shown second = w.h.Boxes().All()[w.h.Boxes().All().size() - 2];
    EXPECT_EQ(second.save.initialFolder, folder);
    EXPECT_TRUE(w.Message().isEmpty()) << w.Message().toStdString();

    // Another choice: the results of the old one go.
    w.h.Find<QDateEdit>("edtAte")->setDate(today.addDays(-1));
    EXPECT_EQ(w.Sales().rowCount(), 0);
    EXPECT_EQ(w.Findings().rowCount(), 0);
    EXPECT_FALSE(w.h.Find<QPushButton>("btnSalvarRelatorio")->isEnabled());
    EXPECT_TRUE(w.h.Find<QLabel>("lblResumo")->text().isEmpty());
}

// The window remembers whether it was maximised and the page its kind of audit and its period.
TEST(AuditPage, TheNextWindowOpensAsTheLastOneClosed)
{
    const QDate from(2026, 12, 5);
    const QDate to(2027, 1, 4);
    WindowHarness h;
    h.Show();
    h.Find<QComboBox>("cbxSelecao")->setCurrentIndex(2);
    h.Find<QDateEdit>("edtDe")->setDate(from);
    h.Find<QDateEdit>("edtAte")->setDate(to);
    h.Window().showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.Window().isMaximized(); }));
    ASSERT_TRUE(h.Window().close());

    TfrmAssistSQL next;
    next.SetDataModule(&h.Dados());
    next.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&next));
    EXPECT_TRUE(next.isMaximized());
    EXPECT_EQ(FindControl<QComboBox>(next, QStringLiteral("cbxSelecao"))->currentIndex(), 2);
    EXPECT_EQ(FindControl<QDateEdit>(next, QStringLiteral("edtDe"))->date(), from);
    EXPECT_EQ(FindControl<QDateEdit>(next, QStringLiteral("edtAte"))->date(), to);
    next.setWindowState(Qt::WindowNoState);
    ASSERT_TRUE(next.close());
}

// The Auditoria page gives its tables the room a larger window brings.
TEST(AuditPage, TheTablesGrowWithTheWindow)
{
    WindowHarness h;
    h.Show();
    h.Find<QTabWidget>("pgcPrincipal")->setCurrentWidget(h.Find<QWidget>("tbsAuditoria"));
    QCoreApplication::processEvents();
    const QSize sales = h.Find<QTableView>("grdVendas")->size();
    const QSize findings = h.Find<QTableView>("grdDivergencias")->size();
    h.Window().resize(h.Window().size() + QSize(200, 300));
    QCoreApplication::processEvents();
    EXPECT_EQ(h.Find<QTableView>("grdVendas")->width(), sales.width() + 200);
    EXPECT_GT(h.Find<QTableView>("grdVendas")->height(), sales.height() + 100);
    EXPECT_GT(h.Find<QTableView>("grdDivergencias")->height(), findings.height() + 100);
}

// At the window's own size a month's charts have a page of their own: every name, title and entry
// of their legends whole, the days named, the bars wide; a larger window gives them its room.
TEST(AuditPage, AMonthsChartsAreReadableAtTheWindowsSize)
{
    AuditStore store(30, 12);
    AuditWindow w(store.Server());
    ASSERT_EQ(w.h.Window().size(), QSize(706, 542));
    w.AuditLastDays(30);
    const QStringList days = lastDaysNames(30);
    const QStringList tills = w.TillNames();

    auto* pages = w.h.Find<QTabWidget>("pgcResultados");
    auto* charts = w.h.Find<QWidget>("pnlGraficos");
    ASSERT_TRUE(pages->isTabEnabled(pages->indexOf(charts)));
    QWidget* filter = w.h.Find<QLineEdit>("edtFiltro");
    filter->setFocus();
    QTest::keyClick(filter, Qt::Key_G, Qt::AltModifier); // Alt+G: Gráficos
    ASSERT_EQ(pages->currentWidget(), charts);
    QTest::qWait(kLayoutMilliseconds); // the charts name their bars by the room they were given
    auto* perDay = w.h.Find<QChartView>("chtPorDia");
    auto* perTill = w.h.Find<QChartView>("chtPorCaixa");
    {
        SCOPED_TRACE("706 x 542");
        expectReadable(*perDay, days);
        expectReadable(*perTill, tills);
        EXPECT_EQ(chartShown(*perTill, tills).names.size(), tills.size()) << "every till named";
    }

    const QSize small = perDay->size();
    w.h.Window().resize(1280, 800);
    QTest::qWait(kLayoutMilliseconds);
    SCOPED_TRACE("1280 x 800");
    EXPECT_GT(perDay->height(), small.height());
    EXPECT_GT(perDay->width(), small.width() + 400);
    expectReadable(*perDay, days);
    expectReadable(*perTill, tills);
    EXPECT_GE(chartShown(*perDay, days).names.size(), days.size() / 2);

    QTest::keyClick(filter, Qt::Key_V, Qt::AltModifier); // Alt+V: Vendas e divergências
    EXPECT_EQ(pages->currentWidget(), w.h.Find<QWidget>("splAuditoria"));
    pages->setCurrentWidget(charts);

    // Another choice takes the charts away and shows the empty tables.
    w.h.Find<QDateEdit>("edtAte")->setDate(QDate::currentDate().addDays(-1));
    EXPECT_FALSE(pages->isTabEnabled(pages->indexOf(charts)));
    EXPECT_EQ(pages->currentWidget(), w.h.Find<QWidget>("splAuditoria"));
}

// A screen reader hears which page tab is selected, and the names of the tables and the text filter.
TEST(AuditPage, TheTabsTablesAndFiltersSpeakToAScreenReader)
{
    WindowHarness h;
    h.Show();
    auto* pages = h.Find<QTabWidget>("pgcPrincipal");
    QAccessibleInterface* tabs = QAccessible::queryAccessibleInterface(pages->tabBar());
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->childCount(), pages->count());
    for (int shown = 0; shown < pages->count(); ++shown) {
        pages->setCurrentIndex(shown);
        for (int tab = 0; tab < pages->count(); ++tab) {
            SCOPED_TRACE(tab);
            QAccessibleInterface* page = tabs->child(tab);
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(page->role(), QAccessible::PageTab);
            EXPECT_EQ(page->text(QAccessible::Name), pages->tabText(tab));
            EXPECT_TRUE(page->state().selectable);
            EXPECT_EQ(bool(page->state().selected), tab == shown);
        }
    }
    for (const auto& [name, spoken] :
         {std::pair{"grdVendas", u"Vendas auditadas"}, std::pair{"grdDivergencias", u"Divergências"},
          std::pair{"edtFiltro", u"Filtrar por texto"}}) {
        SCOPED_TRACE(name);
        QAccessibleInterface* control =
            QAccessible::queryAccessibleInterface(h.Find<QWidget>(QString::fromLatin1(name)));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->text(QAccessible::Name), QString::fromUtf16(spoken));
    }
    // A filter keeps its name whichever entry is chosen (the toolkit names a combo box by its
    // entry), and says the entry as its value.
    for (const auto& [name, spoken] :
         {std::pair{"cbxVerificacao", u"Filtrar por verificação"}, std::pair{"cbxCaixa", u"Filtrar por caixa"},
          std::pair{"cbxSituacao", u"Filtrar por situação"}}) {
        SCOPED_TRACE(name);
        auto* filter = h.Find<QComboBox>(QString::fromLatin1(name));
        filter->addItem(QStringLiteral("outra entrada"));
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(filter);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->role(), QAccessible::ComboBox);
        for (const int entry : {0, filter->count() - 1}) {
            filter->setCurrentIndex(entry);
            EXPECT_EQ(control->text(QAccessible::Name), QString::fromUtf16(spoken));
            EXPECT_EQ(control->text(QAccessible::Value), filter->currentText());
        }
        ASSERT_EQ(control->childCount(), 1);
        EXPECT_EQ(control->child(0)->object(), filter->view()) << "the list a screen reader walks";
        filter->setCurrentIndex(0);
    }
}

namespace {

// A selected cost-rule finding shows, below the findings, the stock cost and percentages that gave
// its expected value, in the user's decimals and as the command's JSON records them; a double-click
// on an item's input opens the sale on "Principal" with that item's row selected.
TEST(AuditPage, ASelectedFindingExplainsItselfAndOpensItsItem)
{
    BrazilianLocale brazilian;
    AuditStore store;
    AuditWindow w(store.Server());
    w.AuditLastDays(4);
    const QJsonArray sales = commandSales(store.Server(), {QStringLiteral("--all"), QStringLiteral("--from"),
                                                           iso(QDate::currentDate().addDays(-4)),
                                                           QStringLiteral("--to"), iso(QDate::currentDate())});

    auto* findings = w.h.Find<QTableView>("grdDivergencias");
    auto* explanation = w.h.Find<QTableWidget>("grdExplicacao");
    bool sawCostRule = false, openedItem = false;
    for (int row = 0; row < w.Findings().rowCount() && !(sawCostRule && openedItem); ++row) {
        findings->setCurrentIndex(w.Findings().index(row, 0));
        const QString check = w.Findings().index(row, 3).data().toString();
        const qint64 sale = w.Findings().index(row, 0).data().toString().toLongLong();
        ASSERT_GT(explanation->rowCount(), 0) << check.toStdString();
        // The JSON's explanation of the same finding names the same inputs.
        QJsonObject json;
        for (const QJsonValue& value : sales)
            if (value.toObject().value(QStringLiteral("numpedecf")).toInteger() == sale)
                for (const QJsonValue& finding : value.toObject().value(QStringLiteral("findings")).toArray())
                    if (finding.toObject().value(QStringLiteral("message")).toString() ==
                        w.Findings().index(row, 10).data().toString())
                        json = finding.toObject().value(QStringLiteral("explanation")).toObject();
        const QJsonArray inputs = json.value(QStringLiteral("inputs")).toArray();
        ASSERT_FALSE(inputs.isEmpty()) << check.toStdString();
        EXPECT_EQ(explanation->item(0, 0)->text(), inputs[0].toObject().value(QStringLiteral("name")).toString());
        EXPECT_EQ(explanation->item(0, 2)->text(),
                  inputs[0].toObject().value(QStringLiteral("value")).toString().replace(u'.', u','));
        if (check == QLatin1String("ValidaCustos")) {
            sawCostRule = true;
            QStringList names;
            for (int input = 0; input < explanation->rowCount(); ++input)
                names << explanation->item(input, 0)->text();
            EXPECT_TRUE(names.contains(QStringLiteral("CUSTOFIN")) || names.contains(QStringLiteral("CUSTOREAL")) ||
                        names.contains(QStringLiteral("CUSTOREP")) || names.contains(QStringLiteral("CUSTOCONT")))
                << names.join(u' ').toStdString();
        }
        const QJsonObject source = inputs[0].toObject().value(QStringLiteral("source")).toObject();
        if (!openedItem && source.value(QStringLiteral("record_set")) == QLatin1String("cdsQXPEDIECF")) {
            emit explanation->cellDoubleClicked(0, 0);
            auto* pages = w.h.Find<QTabWidget>("pgcPrincipal");
            EXPECT_EQ(pages->currentWidget(), w.h.Find<QWidget>("tbsPrincipal"));
            EXPECT_EQ(w.h.Find<QTableWidget>("grdItens")->currentRow(),
                      source.value(QStringLiteral("row")).toInt() - 1);
            openedItem = true;
            pages->setCurrentWidget(w.h.Find<QWidget>("tbsAuditoria"));
        }
    }
    EXPECT_TRUE(sawCostRule);
    EXPECT_TRUE(openedItem);
}

} // namespace
