#include "app/AuditCharts.h"
#include "app/FindingExplanationPane.h"
#include "checks/Finding.h"
#include "checks/uConsistencias.h"
#include "testsupport/core/BrazilianLocale.h"
#include "testsupport/gui/WindowHarness.h"

#include <QApplication>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedBarSeries>
#include <QTableWidget>
#include <QTest>
#include <QValueAxis>
#include <gtest/gtest.h>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

std::map<QDate, FindingsPerCheck> daysFrom(const QDate& first, int days, std::size_t perDay)
{
    std::map<QDate, FindingsPerCheck> counts;
    for (int day = 0; day < days; ++day)
        counts[first.addDays(day)] = {{QStringLiteral("ValidaCustos"), perDay}, {QStringLiteral("ComparaPrecos"), 1}};
    return counts;
}

QCategoryAxis& categoryAxis(QChartView& view)
{
    return *qobject_cast<QCategoryAxis*>(view.chart()->axes(Qt::Horizontal).front());
}

// Long enough for a chart to be laid out by its room, which takes it a few rounds of the event loop.
constexpr int kLayoutMilliseconds = 100;

// The view shown at that size with the chart laid out and its bars named by the room they have.
void showAt(QChartView& view, const QSize& size)
{
    view.resize(size);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTest::qWait(kLayoutMilliseconds);
}

QValueAxis& valueAxis(QChartView& view)
{
    return *qobject_cast<QValueAxis*>(view.chart()->axes(Qt::Vertical).front());
}

QStackedBarSeries& seriesOf(QChartView& view)
{
    return *qobject_cast<QStackedBarSeries*>(view.chart()->series().front());
}

// A week and a month get a bar a day, named legibly; half a year a bar a week, a year a bar a
// month; the sums of the groups are the days' sums.
TEST(AuditCharts, TheDayChartNamesItsDaysWeeksOrMonths)
{
    EnsureApplication();
    const struct {
        int days;
        int bars;
        const char* firstLabel;
        const char* title;
        qreal firstBar; // ValidaCustos's part of the first bar
    } cases[] = {
        {7, 7, "01", "Divergências por dia de 12/2026", 2},
        {31, 31, "01", "Divergências por dia de 12/2026", 2},
        {40, 6, "30/11", "Divergências por semana (de segunda a domingo)", 2 * 6}, // 01/12/2026 is a Tuesday
        {365, 12, "12/2026", "Divergências por mês", 2 * 31},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.days);
        QChartView view;
        DrawFindingsPerDay(view, daysFrom(QDate(2026, 12, 1), c.days, 2));
        showAt(view, QSize(1200, 300));
        EXPECT_EQ(view.chart()->title(), QString::fromUtf8(c.title));
        QBarSet* costs = seriesOf(view).barSets().front();
        EXPECT_EQ(costs->label(), QStringLiteral("ValidaCustos"));
        ASSERT_EQ(costs->count(), c.bars);
        EXPECT_EQ(costs->at(0), c.firstBar);
        EXPECT_TRUE(view.chart()->legend()->isVisible());
        // With room, every bar named flat, each under its bar.
        ASSERT_EQ(categoryAxis(view).count(), c.bars);
        EXPECT_EQ(categoryAxis(view).categoriesLabels().front(), QString::fromLatin1(c.firstLabel));
        EXPECT_EQ(categoryAxis(view).endValue(categoryAxis(view).categoriesLabels().back()), c.bars - 1);
        EXPECT_EQ(categoryAxis(view).labelsAngle(), 0);
    }

    // In a narrow chart a week's names all lie flat; of a month's, every second, third or fourth
    // one, in the days' order, each under the bar it names.
    for (const auto& [days, thinned] : {std::pair{7, false}, std::pair{31, true}}) {
        SCOPED_TRACE(days);
        QChartView view;
        DrawFindingsPerDay(view, daysFrom(QDate(2026, 12, 1), days, 2));
        showAt(view, QSize(400, 300));
        QCategoryAxis& axis = categoryAxis(view);
        EXPECT_EQ(axis.count() < days, thinned) << axis.categoriesLabels().join(u' ').toStdString();
        EXPECT_GE(axis.count() * 4, days);
        if (!thinned) {
            EXPECT_EQ(axis.labelsAngle(), 0);
        }
        for (const QString& name : axis.categoriesLabels())
            EXPECT_EQ(name, QString::asprintf("%02d", int(axis.endValue(name)) + 1));
    }
}

// The texts a chart shows cut short, as the toolkit cuts those it has no room for.
QStringList cutTexts(QChartView& view)
{
    QStringList cut;
    for (QGraphicsItem* item : view.scene()->items())
        if (auto* text = qgraphicsitem_cast<QGraphicsTextItem*>(item);
            text && text->isVisible() && text->toPlainText().contains(QStringLiteral("...")))
            cut << text->toPlainText();
    return cut;
}

// The gridlines stand on whole numbers and each label is its gridline's value: never the 1.25 steps
// of four gridlines over 5 that read "0 1 2 3 5".
TEST(AuditCharts, TicksAreWholeNumbersLabelledWithTheirValue)
{
    EnsureApplication();
    const struct {
        std::size_t tallest;
        qreal top, step;
    } cases[] = {{0, 1, 1}, {1, 1, 1}, {5, 5, 1}, {9, 10, 2}, {19, 20, 5}, {41, 50, 10}, {302, 350, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tallest);
        QChartView view;
        DrawFindingsPerTill(view, {{1, {{QStringLiteral("ValidaPerDesc"), c.tallest}}}});
        QValueAxis& axis = valueAxis(view);
        EXPECT_EQ(axis.tickType(), QValueAxis::TicksDynamic);
        EXPECT_EQ(axis.tickAnchor(), 0);
        EXPECT_EQ(axis.tickInterval(), c.step);
        EXPECT_EQ(axis.max(), c.top);
        EXPECT_EQ(axis.labelFormat(), QStringLiteral("%d"));
    }

    // A low chart draws only the gridlines whose labels it has the height for.
    QChartView low;
    DrawFindingsPerTill(low, {{1, {{QStringLiteral("ValidaPerDesc"), 302}}}});
    showAt(low, QSize(400, 150));
    EXPECT_GT(valueAxis(low).tickInterval(), 50);
    EXPECT_GE(valueAxis(low).max(), 302);
    EXPECT_EQ(cutTexts(low), QStringList());
}

// A bar's tooltip names its day, check and count; a legend marker's names what the check does; the
// view tells a screen reader its title and series.
TEST(AuditCharts, BarsAndLegendExplainThemselves)
{
    EnsureApplication();
    QChartView view;
    DrawFindingsPerDay(view, daysFrom(QDate(2026, 12, 1), 3, 4));
    QStackedBarSeries& series = seriesOf(view);
    emit series.hovered(true, 1, series.barSets().front());
    EXPECT_EQ(view.toolTip(), QStringLiteral("02/12/2026 — ValidaCustos: 4"));
    emit series.hovered(false, 1, series.barSets().front());
    EXPECT_TRUE(view.toolTip().isEmpty());

    QLegendMarker* marker = view.chart()->legend()->markers(&series).front();
    emit marker->hovered(true);
    EXPECT_EQ(view.toolTip(), QString::fromUtf8(CheckNamed(QStringLiteral("ValidaCustos"))->description));

    EXPECT_EQ(view.accessibleName(), QStringLiteral("Divergências por dia de 12/2026"));
    EXPECT_EQ(view.accessibleDescription(),
              QStringLiteral("ValidaCustos: 12 divergências; ComparaPrecos: 3 divergências; 3 dias, 15 divergências "
                             "no total."));

    QChartView tills;
    DrawFindingsPerTill(tills,
                        {{-1, {{QStringLiteral("ComparaPrecos"), 1}}}, {2, {{QStringLiteral("ComparaPrecos"), 2}}}});
    QStackedBarSeries& tillSeries = seriesOf(tills);
    emit tillSeries.hovered(true, 0, tillSeries.barSets().front());
    EXPECT_EQ(tills.toolTip(), QStringLiteral("Sem caixa — ComparaPrecos: 1"));
    showAt(tills, QSize(400, 300));
    EXPECT_EQ(categoryAxis(tills).categoriesLabels(), (QStringList{"-", "2"}));
}

// Every check's entry of the legend whole and apart, inside the chart and off its plot, in a chart
// too wide for a row of them below it and too low for a column of them beside it.
TEST(AuditCharts, TheLegendOfEveryCheckFitsBesideALowChart)
{
    EnsureApplication();
    FindingsPerCheck every;
    for (const QString& check : CheckNames())
        every[check] = 2;
    for (const QSize& size : {QSize(690, 178), QSize(1200, 300)}) {
        SCOPED_TRACE(size.width());
        QChartView view;
        DrawFindingsPerTill(view, {{1, every}, {2, every}});
        showAt(view, size);
        const QRectF plot = view.chart()->mapRectToScene(view.chart()->plotArea());
        QList<QRectF> entries;
        QStringList shown;
        for (QGraphicsItem* item : view.scene()->items())
            if (auto* text = qgraphicsitem_cast<QGraphicsTextItem*>(item);
                text && text->isVisible() && CheckNames().contains(text->toPlainText())) {
                const QRectF entry = text->sceneBoundingRect();
                EXPECT_TRUE(QRectF(QPointF(0, 0), size).contains(entry)) << text->toPlainText().toStdString();
                EXPECT_FALSE(entry.intersects(plot)) << text->toPlainText().toStdString();
                for (const QRectF& other : entries)
                    EXPECT_FALSE(entry.intersects(other)) << text->toPlainText().toStdString();
                entries << entry;
                shown << text->toPlainText();
            }
        shown.sort();
        QStringList checks = CheckNames();
        checks.sort();
        EXPECT_EQ(shown, checks);
        EXPECT_EQ(cutTexts(view), QStringList());
        EXPECT_GT(plot.width(), size.width() / 4) << "room left for the bars";
    }
}

Explanation longSum(int items)
{
    Explanation explanation;
    explanation.operation = QStringLiteral("Soma de QT × PVENDA sobre os itens");
    for (int item = 1; item <= items; ++item) {
        explanation.inputs.push_back({QStringLiteral("QT"),
                                      {QStringLiteral("cdsQXPEDIECF"), item, item + 100, QStringLiteral("QT")},
                                      QStringLiteral("1.5"),
                                      false});
        explanation.terms.push_back(
            {QStringLiteral("QT × PVENDA"), {item - 1}, QStringLiteral("2.25"), QString::number(2.25 * item)});
    }
    explanation.expected = QString::number(2.25 * items);
    explanation.found = QStringLiteral("0.35");
    explanation.difference = QStringLiteral("-0.4");
    explanation.tolerance = ExplanationTolerance::UpTo021;
    return explanation;
}

// The pane shows the inputs and terms in the user's decimals, the first rows of a long sum with a
// button for all of them, copies everything, and asks for the record of a double-clicked input.
TEST(FindingExplanationPane, ShowsCopiesAndOpensTheSource)
{
    EnsureApplication();
    BrazilianLocale brazilian;
    FindingExplanationPane pane;
    auto& table = *pane.findChild<QTableWidget*>(QStringLiteral("grdExplicacao"));
    auto& all = *pane.findChild<QPushButton*>(QStringLiteral("btnExplicacaoCompleta"));

    Finding finding;
    finding.explanation = std::make_shared<const Explanation>(longSum(2));
    pane.Show(&finding);
    ASSERT_EQ(table.rowCount(), 4);
    EXPECT_EQ(table.item(0, 1)->text(), QStringLiteral("cdsQXPEDIECF, linha 1, item 101, QT"));
    EXPECT_EQ(table.item(0, 2)->text(), QStringLiteral("1,5"));
    EXPECT_EQ(table.item(3, 3)->text(), QStringLiteral("4,5"));
    EXPECT_EQ(pane.findChild<QLabel*>(QStringLiteral("lblResultado"))->text(),
              QStringLiteral("esperado 4,5, encontrado 0,35, diferença -0,4, tolerância até 0,21"));
    EXPECT_FALSE(all.isVisibleTo(&pane));

    table.setFocus();
    QTest::keyClick(&table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("Soma de QT × PVENDA sobre os itens\nTermo\tOrigem\tValor\tSoma\n"
                             "QT\tcdsQXPEDIECF, linha 1, item 101, QT\t1,5\t\n"
                             "QT\tcdsQXPEDIECF, linha 2, item 102, QT\t1,5\t\n"
                             "QT × PVENDA\t\t2,25\t2,25\nQT × PVENDA\t\t2,25\t4,5\n"
                             "esperado 4,5, encontrado 0,35, diferença -0,4, tolerância até 0,21\n"));

    QSignalSpy opened(&pane, &FindingExplanationPane::sourceActivated);
    emit table.cellDoubleClicked(1, 0);
    emit table.cellDoubleClicked(2, 0); // a term: no record of its own
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.front().front().value<ExplanationSource>().numseq, 102);

    finding.explanation = std::make_shared<const Explanation>(longSum(10'000));
    pane.Show(&finding);
    EXPECT_EQ(table.rowCount(), FindingExplanationPane::kRowsShownFirst);
    ASSERT_TRUE(all.isVisibleTo(&pane));
    EXPECT_EQ(all.text(), QStringLiteral("Mostrar todas as 20000 linhas"));
    all.click();
    EXPECT_EQ(table.rowCount(), 20'000);
    EXPECT_EQ(pane.CopiedText().count(QLatin1Char('\n')), 20'003);

    pane.Show(nullptr);
    EXPECT_EQ(table.rowCount(), 0);
}

} // namespace
