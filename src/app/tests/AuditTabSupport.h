#pragma once

// The page "Auditoria" under the window harness: a demo store to audit, the window connected to it
// on that page, and what nuvexo-audit reports for the same choice.
#include "app/AuditResults.h"
#include "checks/FindingFields.h"
#include "demo/DemoStore.h"
#include "testsupport/audit/AuditSupport.h"
#include "testsupport/core/StoreFixture.h"
#include "testsupport/gui/WindowHarness.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QGraphicsRectItem>
#include <QGraphicsTextItem>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace nuvexo::testing {

inline const QString kNoConnection = QStringLiteral("É necessário criar a conexão com o banco do caixa primero.");

// A demo store with earlier days of sales, a few of them with a deliberate divergence, and today's.
class AuditStore {
public:
    explicit AuditStore(int days = 4, int salesPerDay = 12)
    {
        path_ = folder_.filePath(QStringLiteral("loja.sqlite"));
        demo::DemoStoreOptions options;
        options.historyDays = days;
        options.salesPerDay = salesPerDay;
        summary_ = demo::WriteDemoStore(path_, options);
    }
    QString Server() const { return QStringLiteral("sqlite:") + path_; }
    void Exec(const QString& sql) const { ExecOnSqliteFile(path_, sql); }
    QString Folder() const { return folder_.path(); }
    const demo::DemoStoreSummary& Summary() const { return summary_; }

private:
    QTemporaryDir folder_;
    QString path_;
    demo::DemoStoreSummary summary_;
};

inline QString iso(const QDate& day)
{
    return day.toString(Qt::ISODate);
}

// The sales of nuvexo-audit's JSON document for the same store and choice.
inline QJsonArray commandSales(const QString& server, const QStringList& choice)
{
    const AuditRun run = Audit(
        QStringList{QStringLiteral("--server"), server, QStringLiteral("--format"), QStringLiteral("json")} + choice);
    EXPECT_LE(run.status, 2) << run.err.toStdString();
    return QJsonDocument::fromJson(run.out.toUtf8()).object().value(QStringLiteral("sales")).toArray();
}

inline QStringList rowOf(const QAbstractItemModel& model, int row, int role = Qt::DisplayRole)
{
    QStringList cells;
    for (int column = 0; column < model.columnCount(); ++column)
        cells << model.index(row, column).data(role).toString();
    return cells;
}

// The difference of the two figures as the auditor reads them, worked exactly.
inline QString exactDifference(const QJsonObject& finding)
{
    Finding figures;
    for (const auto& [member, figure] : {std::pair{"expected", &figures.expected}, std::pair{"found", &figures.found},
                                         std::pair{"difference", &figures.difference}}) {
        const QJsonValue value = finding.value(QLatin1String(member));
        if (!value.isNull())
            *figure = value.toDouble();
    }
    return ExactDifferenceText(figures).value_or(QString());
}

// Long enough for a chart to be laid out by its room, which takes it a few rounds of the event loop.
inline constexpr int kLayoutMilliseconds = 100;

// What a chart shows as it is painted: its texts, the names under its bars, and its bars.
struct ChartShown {
    QStringList texts;     // every text shown: title, legend, names and values
    QList<QRectF> names;   // where the names under the bars are
    QStringList nameTexts; // and what they say
    QList<QRectF> bars;    // the parts of the bars that are drawn
};

inline ChartShown chartShown(QChartView& view, const QStringList& names)
{
    ChartShown shown;
    const QRectF plot = view.chart()->mapRectToScene(view.chart()->plotArea());
    for (QGraphicsItem* item : view.scene()->items()) {
        if (!item->isVisible())
            continue;
        if (auto* text = qgraphicsitem_cast<QGraphicsTextItem*>(item); text && !text->toPlainText().isEmpty()) {
            shown.texts << text->toPlainText();
            if (text->sceneBoundingRect().top() >= plot.bottom() && names.contains(text->toPlainText())) {
                shown.names << text->sceneBoundingRect();
                shown.nameTexts << text->toPlainText();
            }
        }
        if (auto* rect = qgraphicsitem_cast<QGraphicsRectItem*>(item);
            rect && rect->rect().height() > 0 && plot.adjusted(-1, -1, 1, 1).contains(rect->sceneBoundingRect()))
            shown.bars << rect->sceneBoundingRect();
    }
    return shown;
}

// Every text of the chart whole, the names under its bars apart from one another and at least one
// for every third bar, and each bar wide enough to point at.
inline void expectReadable(QChartView& view, const QStringList& names)
{
    const ChartShown shown = chartShown(view, names);
    for (const QString& text : shown.texts)
        EXPECT_FALSE(text.contains(QStringLiteral("...")) || text.contains(QStringLiteral("…"))) << text.toStdString();
    EXPECT_GE(shown.names.size() * 3, names.size()) << shown.nameTexts.join(u' ').toStdString();
    for (int a = 0; a < shown.names.size(); ++a)
        for (int b = a + 1; b < shown.names.size(); ++b)
            EXPECT_FALSE(shown.names[a].intersects(shown.names[b]))
                << shown.nameTexts[a].toStdString() << " over " << shown.nameTexts[b].toStdString();
    ASSERT_FALSE(shown.bars.isEmpty());
    for (const QRectF& bar : shown.bars)
        EXPECT_GE(bar.width(), 8) << "a bar of " << bar.width() << " pixels";
}

// The names under the day chart's bars of the last `days` days to today: dd/MM, or dd alone where
// they are of one month.
inline QStringList lastDaysNames(int days)
{
    const QDate today = QDate::currentDate();
    const bool oneMonth = today.addDays(-days).month() == today.month();
    QStringList names;
    for (int day = days; day >= 0; --day)
        names << today.addDays(-day).toString(oneMonth ? QStringLiteral("dd") : QStringLiteral("dd/MM"));
    return names;
}

// The window connected to the store, on the page "Auditoria".
class AuditWindow {
public:
    explicit AuditWindow(const QString& server)
    {
        h.Show();
        h.Connect(server);
        h.Find<QTabWidget>("pgcPrincipal")->setCurrentWidget(h.Find<QWidget>("tbsAuditoria"));
    }

    void Choose(int kind, const QDate& from = {}, const QDate& to = {})
    {
        h.Find<QComboBox>("cbxSelecao")->setCurrentIndex(kind);
        if (from.isValid())
            h.Find<QDateEdit>("edtDe")->setDate(from);
        if (to.isValid())
            h.Find<QDateEdit>("edtAte")->setDate(to);
    }

    // Audits every sale from `days` days ago to today.
    void AuditLastDays(int days)
    {
        const QDate today = QDate::currentDate();
        Choose(2, today.addDays(-days), today);
        Audit();
    }

    // Clicks Auditar and waits until the run has ended.
    void Audit()
    {
        h.Click(h.Find<QPushButton>("btnAuditar"));
        WaitForTheEnd();
    }

    void WaitForTheEnd()
    {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !h.Window().AuditRunning(); }, 120000));
    }

    QAbstractItemModel& Sales() { return *h.Find<QTableView>("grdVendas")->model(); }
    QAbstractItemModel& Findings() { return *h.Find<QTableView>("grdDivergencias")->model(); }
    QString Message() { return h.Find<QLabel>("lblAuditoria")->text(); }
    // The names under the till chart's bars: the tills the filter lists, by their number.
    QStringList TillNames()
    {
        QStringList names;
        auto* tills = h.Find<QComboBox>("cbxCaixa");
        for (int till = 1; till < tills->count(); ++till)
            names << tills->itemText(till).mid(6);
        return names;
    }

    WindowHarness h;
};

} // namespace nuvexo::testing
