/*
 * Drives the audit page of the main window by clicks, keys and field values and compares what it
 * shows with what nuvexo-audit reports for the same store and choice. Each test writes its own
 * demo store and opens a window on it; expected sales come from the command's JSON or from figures
 * fixed in the test. The table comparison walks JSON and models side by side, so it needs a
 * finished run and tables neither filtered nor sorted. Other tests then change filters, order,
 * locale or clipboard, cancel a run, or export, and read back the models or the files written.
 * Locale objects work process-wide, so their scope decides which checks run under which decimals.
 */
#include "app/AuditResults.h"
#include "app/tests/AuditTabSupport.h"
#include "checks/FindingFields.h"
#include "demo/DemoStore.h"
#include "export/AuditWorkbook.h"
#include "export/WorkbookExport.h"
#include "platform/database/RecordSet.h"
#include "testsupport/audit/AuditSupport.h"
#include "testsupport/core/BrazilianLocale.h"
#include "testsupport/core/UserLocale.h"
#include "testsupport/core/WorkbookReader.h"
#include "testsupport/gui/WindowHarness.h"

#include <QApplication>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedBarSeries>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

// Turns the status name of the JSON into the text the sales table shows. Both sides go through
// AuditedSaleStatusText, so a change of wording there does not break the comparison, while a
// change of the JSON names does.
QString statusText(const QString& name)
{
    if (name == QLatin1String("inconsistent"))
        return AuditedSaleStatusText(AuditedSaleStatus::Inconsistent);
    if (name == QLatin1String("check_failed"))
        return AuditedSaleStatusText(AuditedSaleStatus::CheckFailed);
    if (name == QLatin1String("load_failed"))
        return AuditedSaleStatusText(AuditedSaleStatus::LoadFailed);
    // Every name not listed above lands here, so a new status in the JSON needs its own branch, or
    // the tables would be compared with the text for Clean.
    return AuditedSaleStatusText(AuditedSaleStatus::Clean);
}

// A JSON null becomes an empty cell. An absent member is undefined rather than null in Qt, so it
// would read "0" and not empty.
QString numberOrEmpty(const QJsonValue& value)
{
    return value.isNull() ? QString() : QString::number(value.toInteger());
}

// Rewrites an ISO day as the tables show it: 2024-03-05 becomes 05/03/2024. A null gives an empty
// cell, and so does a text that is no date, because an invalid QDate formats to an empty string.
QString dayOf(const QJsonValue& value)
{
    return value.isNull() ? QString()
                          : QDate::fromString(value.toString(), Qt::ISODate).toString(QStringLiteral("dd/MM/yyyy"));
}

// The tables hold what nuvexo-audit reports for the same choice, row by row and finding by finding.
void expectTablesMatch(AuditWindow& w, const QJsonArray& sales)
{
    QAbstractItemModel& shownSales = w.Sales();
    // The counts must agree before rows are read by index. An ASSERT in a helper leaves only the
    // helper, so the calling test still goes on to its next check.
    ASSERT_EQ(shownSales.rowCount(), sales.size());
    // The findings table is one flat list over all sales, so this row runs on and is not reset per
    // sale. With sales of 2, 0 and 1 findings, rows 0 and 1 belong to the first sale and row 2 to
    // the third.
    int findingRow = 0;
    QAbstractItemModel& shownFindings = w.Findings();
    for (int row = 0; row < sales.size(); ++row) {
        const QJsonObject sale = sales[row].toObject();
        const QJsonArray findings = sale.value(QStringLiteral("findings")).toArray();
        SCOPED_TRACE(sale.value(QStringLiteral("numpedecf")).toInteger());
        // The whole row is compared at once, so a column added to the sales model or moved within
        // it fails here until this list follows. A null error reads as an empty string, which is
        // what a sale without one must show.
        EXPECT_EQ(rowOf(shownSales, row),
                  (QStringList{numberOrEmpty(sale.value(QStringLiteral("numpedecf"))),
                               numberOrEmpty(sale.value(QStringLiteral("numcupom"))),
                               numberOrEmpty(sale.value(QStringLiteral("numcaixafiscal"))),
                               dayOf(sale.value(QStringLiteral("data"))),
                               statusText(sale.value(QStringLiteral("status")).toString()),
                               QString::number(findings.size()), sale.value(QStringLiteral("error")).toString()}));
        for (const QJsonValue& value : findings) {
            const QJsonObject finding = value.toObject();
            // Stops before reading beyond the table when the JSON holds more findings than are
            // shown.
            ASSERT_LT(findingRow, shownFindings.rowCount());
            const QStringList cells = rowOf(shownFindings, findingRow);
            // The shown text of a figure follows the user's decimals, while this role keeps the
            // point as the JSON texts do. That lets columns 7 to 9 be compared under any locale.
            const QStringList exactCells = rowOf(shownFindings, findingRow, kExactTextRole);
            EXPECT_EQ(cells.mid(0, 7), (QStringList{numberOrEmpty(sale.value(QStringLiteral("numpedecf"))),
                                                    numberOrEmpty(sale.value(QStringLiteral("numcaixafiscal"))),
                                                    dayOf(sale.value(QStringLiteral("data"))),
                                                    finding.value(QStringLiteral("check")).toString(),
                                                    numberOrEmpty(finding.value(QStringLiteral("numseq"))),
                                                    numberOrEmpty(finding.value(QStringLiteral("codprod"))),
                                                    numberOrEmpty(finding.value(QStringLiteral("codprodmp")))}));
            // Expected, found and difference. The first two are texts the JSON already carries;
            // the difference is worked again from the JSON's numbers by exactDifference.
            EXPECT_EQ(exactCells.mid(7, 3),
                      (QStringList{finding.value(QStringLiteral("expected_text")).toString(),
                                   finding.value(QStringLiteral("found_text")).toString(), exactDifference(finding)}));
            EXPECT_EQ(cells[10], finding.value(QStringLiteral("message")).toString());
            ++findingRow;
        }
    }
    // The loop only proves that each reported finding is shown. This catches the opposite case,
    // rows in the table that the command did not report.
    EXPECT_EQ(findingRow, shownFindings.rowCount());
}

// The chart of findings per day: one stacked series, a part per check that found something, a bar
// per day of the sales audited in the days' order, each as tall as that day's findings; the chart
// per till likewise, in the tills' order.
void expectChartsCount(AuditWindow& w, const QJsonArray& sales)
{
    // Ordered maps, since their key order is the order the bars must have: days ascending, tills
    // ascending.
    std::map<QDate, std::map<QString, int>> perDay;
    std::map<qint64, std::map<QString, int>> perTill;
    std::set<QString> checks;
    for (const QJsonValue& value : sales) {
        const QJsonObject sale = value.toObject();
        // Taking the entry before looking at the findings creates it even for a day that has none.
        // Such a day still needs its bar, of height 0, and the bar count below depends on that.
        auto& day = perDay[QDate::fromString(sale.value(QStringLiteral("data")).toString(), Qt::ISODate)];
        // A sale with a null till is counted under -1, which sorts before the tills numbered from
        // 0 up and so makes its group the first bar.
        auto& till = perTill[sale.value(QStringLiteral("numcaixafiscal")).toInteger(-1)];
        for (const QJsonValue& finding : sale.value(QStringLiteral("findings")).toArray()) {
            const QString check = finding.toObject().value(QStringLiteral("check")).toString();
            checks.insert(check);
            ++day[check];
            ++till[check];
        }
    }
    // From here only the position counts: the index in these vectors is the index of the bar in
    // each set.
    std::vector<std::map<QString, int>> days, tills;
    for (const auto& [key, counts] : perDay)
        days.push_back(counts);
    for (const auto& [key, counts] : perTill)
        tills.push_back(counts);
    auto* pages = w.h.Find<QTabWidget>("pgcResultados");
    ASSERT_TRUE(pages->isTabEnabled(pages->indexOf(w.h.Find<QWidget>("pnlGraficos"))))
        << "the sales are of several days";
    for (const auto& [name, bars] : {std::pair{"chtPorDia", days}, std::pair{"chtPorCaixa", tills}}) {
        SCOPED_TRACE(name);
        QChart* chart = w.h.Find<QChartView>(QString::fromLatin1(name))->chart();
        // One stacked series is required, as the heights below are read set by set; several series
        // would stand beside each other instead of on top.
        ASSERT_EQ(chart->series().size(), 1);
        auto* series = qobject_cast<QStackedBarSeries*>(chart->series().front());
        ASSERT_NE(series, nullptr);
        // The number of sets is taken over the whole run, so both charts must carry the same
        // checks, even one that is 0 for most bars.
        ASSERT_EQ(series->count(), static_cast<int>(checks.size()));
        for (QBarSet* set : series->barSets()) {
            ASSERT_TRUE(checks.count(set->label())) << set->label().toStdString();
            ASSERT_EQ(set->count(), static_cast<int>(bars.size()));
            for (int bar = 0; bar < set->count(); ++bar) {
                // A check without findings in a group has no entry in its map but must still hold
                // a 0 in the set. If a check found 2 things on the first day and none on the
                // second, its set reads 2, 0.
                const auto found = bars[bar].find(set->label());
                EXPECT_EQ(set->at(bar), found == bars[bar].end() ? 0 : found->second)
                    << "bar " << bar << " " << set->label().toStdString();
            }
        }
    }
}

int countOf(const QJsonArray& sales, const QString& status)
{
    int count = 0;
    // The comparison gives true or false, which adds 1 or 0.
    for (const QJsonValue& sale : sales)
        count += sale.toObject().value(QStringLiteral("status")).toString() == status;
    return count;
}

// The process's threads that bear the main thread's name, as threads it starts without naming them do
// (the audit's own); Qt names the threads it keeps for itself.
int threadCount()
{
    // Reads a thread's name from Linux's /proc. A thread may end between the listing and this
    // read; the file then does not open, and the empty name does not match the main thread's.
    const auto nameOf = [](const QString& task) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        return comm.open(QIODevice::ReadOnly) ? comm.readAll() : QByteArray();
    };
    // On Linux the main thread's id equals the process id, so this entry is the main thread's own.
    // It is counted as well, which does no harm because the tests compare two counts.
    const QByteArray main = nameOf(QString::number(QCoreApplication::applicationPid()));
    int count = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        count += nameOf(task) == main;
    return count;
}

} // namespace

// Runs the page once for each kind of choice: 2 is a period, 0 one sale by number, 1 the latest
// sale of a day. The same window serves all of them, so each step also shows that the results of
// the run before are replaced.
TEST(AuditTab, PeriodSaleAndDayGiveWhatTheAuditCommandGives)
{
    AuditStore store;
    const QDate today = QDate::currentDate();
    AuditWindow w(store.Server());

    // Every sale of the earlier days and today's.
    w.Choose(2, today.addDays(-4), today);
    w.Audit();
    const QJsonArray period =
        commandSales(store.Server(), {QStringLiteral("--all"), QStringLiteral("--from"), iso(today.addDays(-4)),
                                      QStringLiteral("--to"), iso(today)});
    // AuditStore asks for 4 earlier days of 12 sales, 48 in all before today's. The floor keeps
    // the comparison from passing on a nearly empty store without tying it to an exact count.
    ASSERT_GT(period.size(), 40);
    ASSERT_GT(countOf(period, QStringLiteral("inconsistent")), 3) << "the store's sprinkled divergences";
    expectTablesMatch(w, period);
    EXPECT_EQ(w.Message(), QStringLiteral("Auditoria concluída."));
    // Only the start is compared, so the summary may go on with more clauses after the counts
    // given here.
    EXPECT_TRUE(
        w.h.Find<QLabel>("lblResumo")
            ->text()
            .startsWith(QStringLiteral("Vendas auditadas: %1; com divergências: %2; com erro na verificação: 0.")
                            .arg(period.size())
                            .arg(countOf(period, QStringLiteral("inconsistent")))));
    EXPECT_TRUE(w.h.Boxes().Log().isEmpty()) << w.h.Boxes().Log().join(u'\n').toStdString();
    expectChartsCount(w, period);

    // One sale by its number.
    const qint64 divergent = [&] {
        // Takes the number of the first inconsistent sale. The 0 at the end only satisfies the
        // return type, as the count asserted above proves that there is one.
        for (const QJsonValue& sale : period)
            if (sale.toObject().value(QStringLiteral("status")).toString() == QLatin1String("inconsistent"))
                return sale.toObject().value(QStringLiteral("numpedecf")).toInteger();
        return qint64(0);
    }();
    w.Choose(0);
    w.h.Find<QLineEdit>("edtVenda")->setText(QString::number(divergent));
    w.Audit();
    expectTablesMatch(w, commandSales(store.Server(), {QStringLiteral("--sale"), QString::number(divergent)}));

    // The latest sale of a day, run by Enter in the day's field.
    w.Choose(1, today.addDays(-2));
    w.h.Find<QDateEdit>("edtDe")->setFocus();
    QTest::keyClick(w.h.Find<QDateEdit>("edtDe"), Qt::Key_Return);
    // The key press has already started the run, so only the waiting half of Audit() is used; a
    // click here would ask for a second run.
    w.WaitForTheEnd();
    const QJsonArray day = commandSales(store.Server(), {QStringLiteral("--date"), iso(today.addDays(-2))});
    // The day has several sales, yet this choice must give exactly one.
    ASSERT_EQ(day.size(), 1);
    expectTablesMatch(w, day);

    // A day without sales says so where the fields are.
    w.Choose(1, today.addDays(-30));
    w.Audit();
    EXPECT_EQ(w.Message(), QStringLiteral("Não há venda em %1.").arg(today.addDays(-30).toString("dd/MM/yyyy")));
    // The rows of the run before must be gone, or they would stand under a message about another
    // day.
    EXPECT_EQ(w.Sales().rowCount(), 0);
    EXPECT_TRUE(w.h.Boxes().Log().isEmpty());
}

// Checks that a choice that cannot be audited is refused on the spot: a message on the page, no
// run started and no dialog opened.
TEST(AuditTab, BadChoicesAreToldBesideTheFieldsWithoutABox)
{
    AuditStore store(1, 4);
    const QDate today = QDate::currentDate();
    {
        // AuditWindow connects in its constructor, so the unconnected case needs the bare harness.
        // The block destroys this window before the next one is opened.
        WindowHarness h;
        h.Show();
        h.Find<QTabWidget>("pgcPrincipal")->setCurrentWidget(h.Find<QWidget>("tbsAuditoria"));
        h.Click(h.Find<QPushButton>("btnAuditar"));
        EXPECT_EQ(h.Find<QLabel>("lblAuditoria")->text(), kNoConnection);
        EXPECT_FALSE(h.Window().AuditRunning());
    }
    AuditWindow w(store.Server());
    // The sale's text matters to kind 0 and the dates to kind 2. Dates left as {} are invalid, and
    // Choose then leaves the date fields as they were.
    struct Case {
        const char* name;
        int kind;
        QString sale;
        QDate from, to;
        QString message;
    } const cases[] = {
        {"no number",
         0,
         QString(),
         {},
         {},
         QStringLiteral("Informe o número da venda (NUMPEDECF), só com algarismos.")},
        {"letters",
         0,
         QStringLiteral("12a"),
         {},
         {},
         QStringLiteral("Informe o número da venda (NUMPEDECF), só com algarismos.")},
        {"reversed period", 2, QString(), today, today.addDays(-1),
         QStringLiteral("Período invertido: a data inicial %1 é posterior à final %2.")
             .arg(today.toString("dd/MM/yyyy"), today.addDays(-1).toString("dd/MM/yyyy"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.Choose(c.kind, c.from, c.to);
        w.h.Find<QLineEdit>("edtVenda")->setText(c.sale);
        // Enter is pressed in a field that belongs to the kind chosen: the sale's number for kind
        // 0, the final date otherwise. The casts give both branches one pointer type.
        QWidget* field = c.kind == 0 ? static_cast<QWidget*>(w.h.Find<QLineEdit>("edtVenda"))
                                     : static_cast<QWidget*>(w.h.Find<QDateEdit>("edtAte"));
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        // Read straight after the key press without waiting, so the refusal must happen while the
        // key is handled and not later in the event loop.
        EXPECT_EQ(w.Message(), c.message);
        EXPECT_FALSE(w.h.Window().AuditRunning());
    }
    EXPECT_TRUE(w.h.Boxes().Log().isEmpty()) << w.h.Boxes().Log().join(u'\n').toStdString();
}

TEST(AuditTab, TablesSortFilterAndCopyAsTheAuditorSeesThem)
{
    AuditStore store;
    const QDate today = QDate::currentDate();
    AuditWindow w(store.Server());
    w.Choose(2, today.addDays(-4), today);
    w.Audit();
    QAbstractItemModel& findings = w.Findings();
    ASSERT_GT(findings.rowCount(), 3);
    // The unfiltered count, which must come back once a filter is lifted.
    const int allFindings = findings.rowCount();

    // Sorted by the difference as a number, not as text.
    auto* grdDivergencias = w.h.Find<QTableView>("grdDivergencias");
    grdDivergencias->sortByColumn(AuditFindingsModel::Diferenca, Qt::DescendingOrder);
    for (int row = 1; row < findings.rowCount(); ++row) {
        // Read through the sort role, which yields numbers. Compared as text, "9" would come above
        // "10". A pair in which either finding has no difference is passed over, since there is
        // nothing to compare.
        const QVariant before = findings.index(row - 1, AuditFindingsModel::Diferenca).data(kSortRole);
        const QVariant after = findings.index(row, AuditFindingsModel::Diferenca).data(kSortRole);
        if (before.isValid() && after.isValid()) {
            EXPECT_GE(before.toDouble(), after.toDouble()) << row;
        }
    }

    // One check only.
    const QString check = findings.index(0, AuditFindingsModel::Verificacao).data().toString();
    auto* cbxVerificacao = w.h.Find<QComboBox>("cbxVerificacao");
    // The check is taken from the row that sorts first, so the filter is bound to leave at least
    // one row.
    cbxVerificacao->setCurrentIndex(cbxVerificacao->findText(check));
    ASSERT_GT(findings.rowCount(), 0);
    // Holds only while the store's findings come from at least two different checks.
    EXPECT_LT(findings.rowCount(), allFindings);
    for (int row = 0; row < findings.rowCount(); ++row)
        EXPECT_EQ(findings.index(row, AuditFindingsModel::Verificacao).data().toString(), check);
    cbxVerificacao->setCurrentIndex(0);
    EXPECT_EQ(findings.rowCount(), allFindings);

    // One till, in both tables.
    auto* cbxCaixa = w.h.Find<QComboBox>("cbxCaixa");
    // Entry 0 is the one that lifts the filter, so more than two entries means at least two tills.
    // With a single till the filter would have nothing to leave out.
    ASSERT_GT(cbxCaixa->count(), 2) << "the store's sales come from several tills";
    cbxCaixa->setCurrentIndex(1);
    // The number comes from the entry's data, because its text has words in front of the number.
    const QString till = QString::number(cbxCaixa->currentData().toLongLong());
    ASSERT_GT(w.Sales().rowCount(), 0);
    for (int row = 0; row < w.Sales().rowCount(); ++row)
        EXPECT_EQ(w.Sales().index(row, AuditSalesModel::Caixa).data().toString(), till);
    for (int row = 0; row < findings.rowCount(); ++row)
        EXPECT_EQ(findings.index(row, AuditFindingsModel::Caixa).data().toString(), till);
    cbxCaixa->setCurrentIndex(0);

    // The sales with divergences, then a free text that only one sale's number holds.
    auto* cbxSituacao = w.h.Find<QComboBox>("cbxSituacao");
    // The status filter keeps the shown status text as each entry's data, so the entry is found by
    // that text and not by a fixed position.
    cbxSituacao->setCurrentIndex(cbxSituacao->findData(AuditedSaleStatusText(AuditedSaleStatus::Inconsistent)));
    const int divergent = w.Sales().rowCount();
    ASSERT_GT(divergent, 0);
    for (int row = 0; row < divergent; ++row)
        EXPECT_NE(w.Sales().index(row, AuditSalesModel::Divergencias).data().toString(), QStringLiteral("0"));
    cbxSituacao->setCurrentIndex(0);
    const QString number = w.Sales().index(w.Sales().rowCount() - 1, AuditSalesModel::Venda).data().toString();
    QTest::keyClicks(w.h.Find<QLineEdit>("edtFiltro"), number);
    // The text filter looks through the cells of a row, so the digits may also turn up in another
    // sale's cells. Hence at least one row is asked for, and every row left must contain them.
    ASSERT_GE(w.Sales().rowCount(), 1);
    for (int row = 0; row < w.Sales().rowCount(); ++row)
        EXPECT_TRUE(rowOf(w.Sales(), row).join(u' ').contains(number));
    w.h.Find<QLineEdit>("edtFiltro")->clear();

    // Ctrl+C: the selected rows, tab-separated, the figures in the user's decimals.
    BrazilianLocale brazilian;
    // The locale was changed after the run ended, so the figures expected below show that cells
    // are formatted when they are read and not when the audit fills the table.
    grdDivergencias->sortByColumn(AuditFindingsModel::Venda, Qt::AscendingOrder);
    grdDivergencias->setFocus();
    grdDivergencias->selectRow(0);
    // Select without Clear adds the second row to the selection; selectRow alone would replace the
    // first.
    grdDivergencias->selectionModel()->select(findings.index(1, 0),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(grdDivergencias, Qt::Key_C, Qt::ControlModifier);
    const QStringList lines = QApplication::clipboard()->text().split(u'\n', Qt::SkipEmptyParts);
    // A header line and the two rows selected. Empty parts are skipped so that a line break at the
    // end does not count as a line.
    ASSERT_EQ(lines.size(), 3);
    QStringList headers;
    for (int column = 0; column < findings.columnCount(); ++column)
        headers << findings.headerData(column, Qt::Horizontal).toString();
    EXPECT_EQ(lines[0].split(u'\t'), headers) << "a header row first";
    for (int row = 0; row < 2; ++row) {
        const QStringList cells = lines[row + 1].split(u'\t');
        ASSERT_EQ(cells.size(), AuditFindingsModel::ColumnCount);
        EXPECT_EQ(cells, rowOf(findings, row));
        const QString expected = findings.index(row, AuditFindingsModel::Esperado).data(kExactTextRole).toString();
        // The exact text has a point and the copied cell a comma: "26.04235" must be copied as
        // "26,04235".
        EXPECT_EQ(cells[AuditFindingsModel::Esperado], QString(expected).replace(u'.', u','));
    }
}

// Follows one run that is cancelled by its button and a second that is cut off by closing the
// window. In both the buttons or the connection must be left as specified and the run's threads
// must have ended.
TEST(AuditTab, CancelStopsThePeriodAndGivesTheButtonsBack)
{
    // Enough sales that the run still goes on when its first ones are shown, on a fast machine too.
    AuditStore store(60, 300);
    const QDate today = QDate::currentDate();
    AuditWindow w(store.Server());
    // Counted once the window is open and connected and before the first run, so that threads
    // belonging to either of those are in both counts and only the run's make a difference.
    const int threadsBefore = threadCount();
    QPushButton* specified[] = {w.h.Find<QPushButton>("btnConectar"), w.h.Find<QPushButton>("btnDesconectar"),
                                w.h.Find<QPushButton>("btnClear"),    w.h.Find<QPushButton>("btnExecutar"),
                                w.h.Find<QPushButton>("btnGerarDDT"), w.h.Find<QPushButton>("btnFechar")};
    // Some of these buttons may be disabled before the run, so their own states are kept and
    // compared, rather than expecting all of them enabled.
    std::vector<bool> enabledBefore;
    for (QPushButton* button : specified)
        enabledBefore.push_back(button->isEnabled());

    w.Choose(2, today.addDays(-60), today);
    // A plain click, as Audit() would wait for the end and leave nothing to cancel.
    w.h.Click(w.h.Find<QPushButton>("btnAuditar"));
    ASSERT_TRUE(w.h.Window().AuditRunning());
    for (QPushButton* button : specified)
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    EXPECT_FALSE(w.h.Find<QPushButton>("btnAuditar")->isEnabled());
    EXPECT_TRUE(w.h.Find<QProgressBar>("prgAuditoria")->isVisible());
    // Cancelling waits for the first rows, so that the run is truly under way. The second
    // condition ends the wait early if the run finishes first, instead of spending the full
    // minute.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Sales().rowCount() > 0 || !w.h.Window().AuditRunning(); }, 60000));
    w.h.Click(w.h.Find<QPushButton>("btnCancelar"));
    w.WaitForTheEnd();

    EXPECT_TRUE(w.Message().startsWith(QStringLiteral("Auditoria cancelada: "))) << w.Message().toStdString();
    // The store is asked for 60 days of 300 sales, 18000 in all, so a complete run could not stay
    // below this figure.
    EXPECT_LT(w.Sales().rowCount(), 60 * 300);
    for (std::size_t i = 0; i < std::size(specified); ++i)
        EXPECT_EQ(specified[i]->isEnabled(), enabledBefore[i]) << specified[i]->objectName().toStdString();
    EXPECT_TRUE(w.h.Find<QPushButton>("btnAuditar")->isEnabled());
    EXPECT_FALSE(w.h.Find<QPushButton>("btnCancelar")->isEnabled());
    EXPECT_FALSE(w.h.Find<QProgressBar>("prgAuditoria")->isVisible());
    // Checked as soon as the run is reported ended, so its threads must have finished by then and
    // not merely be about to.
    EXPECT_EQ(threadCount(), threadsBefore) << "no thread of the run left";

    // Closing the window during a run cancels it first, then closes as always.
    w.h.Click(w.h.Find<QPushButton>("btnAuditar"));
    ASSERT_TRUE(w.h.Window().AuditRunning());
    EXPECT_TRUE(w.h.Window().close());
    // Nothing waits between the close and this check: close() itself must see the run to its end
    // before it returns.
    EXPECT_FALSE(w.h.Window().AuditRunning());
    EXPECT_FALSE(w.h.Dados().dbLogin.Connected()) << "the close steps ran";
    EXPECT_EQ(threadCount(), threadsBefore);
}

// Follows one inconsistent sale from the results table to the memo page and from there into the
// exported workbook. The period ends yesterday, so the sale cannot be today's latest, and an
// export that ignored the loaded sale would show other data.
TEST(AuditTab, DoubleClickLoadsTheSaleAndGerarDdtExportsIt)
{
    AuditStore store;
    const QDate today = QDate::currentDate();
    AuditWindow w(store.Server());
    w.Choose(2, today.addDays(-4), today.addDays(-1));
    w.Audit();

    auto* cbxSituacao = w.h.Find<QComboBox>("cbxSituacao");
    cbxSituacao->setCurrentIndex(cbxSituacao->findData(AuditedSaleStatusText(AuditedSaleStatus::Inconsistent)));
    ASSERT_GT(w.Sales().rowCount(), 0);
    const QString number = w.Sales().index(0, AuditSalesModel::Venda).data().toString();
    // The command's view of the same sale serves twice: its findings give the memo expected and
    // its header the total in the workbook.
    const QJsonArray sale = commandSales(store.Server(), {QStringLiteral("--sale"), number});
    ASSERT_EQ(sale.size(), 1);

    auto* grdVendas = w.h.Find<QTableView>("grdVendas");
    const QRect cell = grdVendas->visualRect(w.Sales().index(0, AuditSalesModel::Venda));
    // Qt's item views accept a double click only on the cell pressed before it; otherwise they
    // treat it as a mere press. The plain click makes this the pressed cell.
    QTest::mouseClick(grdVendas->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grdVendas->viewport(), Qt::LeftButton, {}, cell.center());

    EXPECT_EQ(w.h.Boxes().Log(), QStringList{QStringLiteral("information: Inconsistências encontradas!")});
    QString memo;
    // Each message stands between a carriage return and a line end, and one more line end closes
    // the memo. Messages A and B give "\rA\r\n\rB\r\n\r\n".
    for (const QJsonValue& finding : sale[0].toObject().value(QStringLiteral("findings")).toArray())
        memo += u'\r' + finding.toObject().value(QStringLiteral("message")).toString() + QStringLiteral("\r\n");
    EXPECT_EQ(w.h.Window().MemoText(), memo + QStringLiteral("\r\n"));
    EXPECT_EQ(w.h.Find<QTabWidget>("pgcPrincipal")->currentWidget(), w.h.Find<QWidget>("tbsInconsistencias"));
    EXPECT_TRUE(w.h.Find<QPlainTextEdit>("mmVenda")->toPlainText().startsWith(
        QStringLiteral("Venda (NUMPEDECF): %1 ").arg(number)));
    EXPECT_TRUE(DadosConsolidados);

    // Gerar DDT writes that sale, not today's latest.
    w.h.Click(w.h.Find<QPushButton>("btnVoltar"));
    w.h.Boxes().Forget();
    const QString file = QDir(store.Folder()).filePath(QStringLiteral("venda.xlsx"));
    // The answers must be in place before the click, because the export asks for the file name and
    // puts its question while the click is being handled.
    w.h.Boxes().AnswerSaveFileName(file);
    w.h.Boxes().AnswerMessageDialog({ScriptedDialogs::ClickButton(QStringLiteral("Não"))});
    w.h.Click(w.h.Find<QPushButton>("btnGerarDDT"));
    const std::vector<ReadSheet> sheets = ReadWorkbook(file);
    ASSERT_GE(sheets.size(), 3u);
    const QJsonObject header = sale[0].toObject().value(QStringLiteral("header")).toObject();
    const ReadSheet& headerSheet = sheets[1];
    ASSERT_EQ(headerSheet.name, QStringLiteral("DadosQXPEDCECF"));
    // Row() gives a list counted from 0 and At() counts columns from 1, hence the + 1. A heading
    // not found gives -1 and so 0, which the next line rejects.
    const int vltotal = static_cast<int>(headerSheet.Row(1).indexOf(QStringLiteral("VLTOTAL"))) + 1;
    ASSERT_GT(vltotal, 0);
    ASSERT_NE(headerSheet.At(2, vltotal), nullptr);
    // The cell's text is compared with the JSON's total written with a point, so the check does
    // not depend on the user's decimals.
    EXPECT_EQ(headerSheet.At(2, vltotal)->text,
              FormatFloatGeneral(header.value(QStringLiteral("VLTOTAL")).toDouble(), QStringLiteral(".")));
    // ExcelApp is global and outlives this window, so it is emptied to keep anything left in it
    // from reaching the next test.
    ExcelApp.reset();
}

// Saves the run's report from the page and has the command write one for the same period, then
// compares the two workbooks sheet by sheet and row by row. The window's path and the command's
// must therefore stay in step.
TEST(AuditTab, SalvarRelatorioSavesTheAuditWorkbookOfTheRun)
{
    AuditStore store(2, 6);
    const QDate today = QDate::currentDate();
    AuditWindow w(store.Server());
    EXPECT_FALSE(w.h.Find<QPushButton>("btnSalvarRelatorio")->isEnabled()) << "nothing audited yet";
    w.Choose(2, today.addDays(-2), today);
    w.Audit();
    const QString file = QDir(store.Folder()).filePath(QStringLiteral("auditoria.xlsx"));
    w.h.Boxes().AnswerSaveFileName(file);
    w.h.Click(w.h.Find<QPushButton>("btnSalvarRelatorio"));
    EXPECT_EQ(w.Message(), QStringLiteral("Arquivo %1 salvo com sucesso.").arg(file));

    // The same workbook as nuvexo-audit --report for the same period.
    const QString reported = QDir(store.Folder()).filePath(QStringLiteral("comando.xlsx"));
    Audit({QStringLiteral("--server"), store.Server(), QStringLiteral("--all"), QStringLiteral("--from"),
           iso(today.addDays(-2)), QStringLiteral("--to"), iso(today), QStringLiteral("--report"), reported});
    const std::vector<ReadSheet> mine = ReadWorkbook(file);
    const std::vector<ReadSheet> theirs = ReadWorkbook(reported);
    // Equal names also mean equal numbers of sheets, which the loop needs to index both workbooks
    // with one counter.
    ASSERT_EQ(SheetNames(mine), SheetNames(theirs));
    for (std::size_t sheet = 0; sheet < mine.size(); ++sheet) {
        ASSERT_EQ(mine[sheet].RowCount(), theirs[sheet].RowCount());
        for (int row = 1; row <= mine[sheet].RowCount(); ++row)
            EXPECT_EQ(mine[sheet].Row(row), theirs[sheet].Row(row)) << sheet << " " << row;
    }
    EXPECT_EQ(mine[2].RowCount(), w.Sales().rowCount() + 1) << "a header row and one row per sale";
    const QString period = QStringLiteral("Vendas de %1 a %2")
                               .arg(today.addDays(-2).toString(QStringLiteral("dd/MM/yyyy")),
                                    today.toString(QStringLiteral("dd/MM/yyyy")));
    // In a worksheet's print header &L, &C and &R start the left, centre and right parts, and XML
    // writes each & as &amp;. The store must therefore stand left, the sheet's title in the centre
    // and the period right.
    EXPECT_TRUE(ArchivePart(file, QStringLiteral("xl/worksheets/sheet1.xml"))
                    .value_or("")
                    .contains("&amp;L" + store.Server().toUtf8() + "&amp;CResumo&amp;R" + period.toUtf8()));

    // A cancelled save writes nothing and says nothing.
    w.h.Boxes().AnswerSaveFileName(std::nullopt);
    // The report saved earlier is removed first; otherwise the file would exist whether or not the
    // cancelled save wrote it.
    QFile::remove(file);
    w.h.Click(w.h.Find<QPushButton>("btnSalvarRelatorio"));
    EXPECT_FALSE(QFile::exists(file));
}

namespace {

// pt_BR.UTF-8 in the C library and in the toolkit alike while it lives, or C.
class UsersLocale {
public:
    // With brazilian false both members stay empty and the locale in force is left alone, which
    // lets a loop run the same body under either one.
    UsersLocale(const BuiltLocale& portuguese, bool brazilian)
    {
        if (!brazilian)
            return;
        library_.emplace(portuguese);
        toolkit_.emplace();
    }
    // Without a locale to set there is nothing that can fail, so this is true for C; for pt_BR it
    // tells whether the C library took the locale.
    bool Active() const { return !library_ || library_->Active(); }

private:
    // Members are destroyed in reverse order, so the toolkit's locale is put back before the C
    // library's.
    std::optional<CLibraryLocale> library_;
    std::optional<BrazilianLocale> toolkit_;
};

// A store whose period holds two sales that cannot be loaded: one with a text for a quantity, one
// whose header has no date. Returns the period's JSON as nuvexo-audit reports it.
QJsonArray breakTwoSales(AuditStore& store, const QDate& from, const QDate& to)
{
    const QStringList period{QStringLiteral("--all"), QStringLiteral("--from"), iso(from), QStringLiteral("--to"),
                             iso(to)};
    // Read while every sale still loads, to pick two by position. The period needs at least ten
    // sales, as index 9 is used below.
    const QJsonArray before = commandSales(store.Server(), period);
    const auto number = [&](int index) {
        return before[index].toObject().value(QStringLiteral("numpedecf")).toInteger();
    };
    // SQLite stores a text in a numeric column without complaint, so the damage shows only when
    // the sale is loaded. Every item line of the sale is changed.
    store.Exec(QStringLiteral("UPDATE QXPEDIECF SET QT = 'muito' WHERE NUMPEDECF = %1").arg(number(5)));
    store.Exec(QStringLiteral("UPDATE QXPEDCECF SET DATA = '' WHERE NUMPEDECF = %1").arg(number(9)));
    // The command is run directly because commandSales expects a status of 2 at most, and a sale
    // that fails to load makes it 3.
    const AuditRun run = Audit(
        QStringList{QStringLiteral("--server"), store.Server(), QStringLiteral("--format"), QStringLiteral("json")} +
        period);
    EXPECT_EQ(run.status, 3) << "a failed load" << run.err.toStdString();
    return QJsonDocument::fromJson(run.out.toUtf8()).object().value(QStringLiteral("sales")).toArray();
}

} // namespace

// A sale that failed to load is "erro na carga" wherever the tab shows a status: the table (as the
// JSON has it), the status filter, the text filter, the summary's counts and the sort by the text.
TEST(AuditTab, LoadFailuresAreShownFilteredCountedAndSortedAsErroNaCarga)
{
    AuditStore store(3, 12);
    const QDate today = QDate::currentDate();
    const QJsonArray period = breakTwoSales(store, today.addDays(-3), today);
    ASSERT_EQ(countOf(period, QStringLiteral("load_failed")), 2);
    const QString loadFailed = AuditedSaleStatusText(AuditedSaleStatus::LoadFailed);
    const BuiltLocale portuguese;
    ASSERT_TRUE(portuguese.Built()) << "localedef failed: " << portuguese.Error().toStdString();
    // The store and the expected JSON are made once and serve both rounds, while the window is
    // built anew under each locale.
    for (const bool brazilian : {false, true}) {
        SCOPED_TRACE(brazilian ? "pt_BR" : "C");
        // Declared before the window, so it is in force while the window is built and is undone
        // only after the window is gone.
        const UsersLocale locale(portuguese, brazilian);
        ASSERT_TRUE(locale.Active());
        AuditWindow w(store.Server());
        w.Choose(2, today.addDays(-3), today);
        w.Audit();
        expectTablesMatch(w, period);
        EXPECT_NE(w.h.Find<QLabel>("lblResumo")->text().indexOf(QStringLiteral("; com erro na carga: 2.")), -1)
            << w.h.Find<QLabel>("lblResumo")->text().toStdString();

        auto* cbxSituacao = w.h.Find<QComboBox>("cbxSituacao");
        // findData gives -1 for an unknown text, so any index from 0 up means the filter offers
        // the status.
        const int entry = cbxSituacao->findData(loadFailed);
        ASSERT_GE(entry, 0) << "the status filter lists it";
        cbxSituacao->setCurrentIndex(entry);
        ASSERT_EQ(w.Sales().rowCount(), 2);
        for (int row = 0; row < 2; ++row)
            EXPECT_EQ(w.Sales().index(row, AuditSalesModel::Situacao).data().toString(), loadFailed);
        // The status filter narrows the findings table along with the sales, which is why that
        // table must be empty here.
        EXPECT_EQ(w.Findings().rowCount(), 0) << "a sale that failed to load has no findings";
        cbxSituacao->setCurrentIndex(0);

        // Its status and its error's text, the last column, are found by the text filter.
        auto* edtFiltro = w.h.Find<QLineEdit>("edtFiltro");
        edtFiltro->setText(QStringLiteral("carga"));
        EXPECT_EQ(w.Sales().rowCount(), 2);
        for (const QJsonValue& sale : period) {
            const QString error = sale.toObject().value(QStringLiteral("error")).toString();
            if (error.isEmpty())
                continue;
            // setText replaces what was typed for the sale before; the filter then has to find the
            // sale by its error alone.
            edtFiltro->setText(error);
            ASSERT_GE(w.Sales().rowCount(), 1) << error.toStdString();
            EXPECT_EQ(w.Sales().index(0, AuditSalesModel::Erro).data().toString(), error);
        }
        edtFiltro->clear();

        // Situação sorts by the text shown.
        w.h.Find<QTableView>("grdVendas")->sortByColumn(AuditSalesModel::Situacao, Qt::AscendingOrder);
        // The order is checked with QString's own comparison, which ignores the locale, so the
        // table must sort alike under C and pt_BR.
        for (int row = 1; row < w.Sales().rowCount(); ++row)
            EXPECT_LE(w.Sales().index(row - 1, AuditSalesModel::Situacao).data().toString(),
                      w.Sales().index(row, AuditSalesModel::Situacao).data().toString())
                << row;
    }
}

// A difference that binary floating point cannot hold (26,39235 - 26,04235) reads as its exact
// decimals in the table, its tooltip and what Ctrl+C copies, in the user's decimals.
TEST(AuditTab, DifferencesAreTheExactDecimalsInTheUsersDecimals)
{
    AuditStore store(3, 12);
    const QDate today = QDate::currentDate();
    const BuiltLocale portuguese;
    ASSERT_TRUE(portuguese.Built()) << "localedef failed: " << portuguese.Error().toStdString();
    for (const bool brazilian : {false, true}) {
        SCOPED_TRACE(brazilian ? "pt_BR" : "C");
        const UsersLocale locale(portuguese, brazilian);
        ASSERT_TRUE(locale.Active());
        const QString point = brazilian ? QStringLiteral(",") : QStringLiteral(".");
        AuditWindow w(store.Server());
        w.Choose(2, today.addDays(-3), today);
        w.Audit();
        QAbstractItemModel& findings = w.Findings();
        // The row's place depends on the store, so it is looked up by its expected figure. The
        // exact text has a point under either locale, and a search that finds nothing stops at the
        // row count, which the assertion then reports.
        int row = 0;
        while (row < findings.rowCount() &&
               findings.index(row, AuditFindingsModel::Esperado).data(kExactTextRole).toString() !=
                   QLatin1String("26.04235"))
            ++row;
        ASSERT_LT(row, findings.rowCount()) << "the store's sale with 26.04235 expected and 26.39235 found";
        const QModelIndex difference = findings.index(row, AuditFindingsModel::Diferenca);
        // The difference is found minus expected: 26.39235 - 26.04235 = 0.35. Subtracting the two
        // doubles leaves stray digits far behind the point, which would show here if the cell were
        // made from that result.
        EXPECT_EQ(difference.data().toString(), QStringLiteral("0") + point + QStringLiteral("35"));
        EXPECT_EQ(difference.data(Qt::ToolTipRole).toString(), QStringLiteral("0") + point + QStringLiteral("35"));
        EXPECT_EQ(findings.index(row, AuditFindingsModel::Encontrado).data(Qt::ToolTipRole).toString(),
                  QStringLiteral("26") + point + QStringLiteral("39235"));
        EXPECT_FALSE(findings.index(row, AuditFindingsModel::Verificacao).data(Qt::ToolTipRole).toString().isEmpty())
            << "the check's description";

        auto* grdDivergencias = w.h.Find<QTableView>("grdDivergencias");
        grdDivergencias->setFocus();
        grdDivergencias->selectRow(row);
        QTest::keyClick(grdDivergencias, Qt::Key_C, Qt::ControlModifier);
        const QStringList lines = QApplication::clipboard()->text().split(u'\n', Qt::SkipEmptyParts);
        // The header line and the one row selected.
        ASSERT_EQ(lines.size(), 2);
        // value() gives an empty string when the line has too few cells, so a short copy fails the
        // comparison instead of reading outside the list.
        EXPECT_EQ(lines[1].split(u'\t').value(AuditFindingsModel::Diferenca),
                  QStringLiteral("0") + point + QStringLiteral("35"));
    }
}
