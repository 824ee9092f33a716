// Salvar relatório of a filtered view, end to end: a demo period audited in the window, a check and a
// status chosen, the workbook saved through the save dialog and read back against nuvexo-audit's JSON.
#include "app/tests/AuditTabSupport.h"
#include "testsupport/core/WorkbookReader.h"

#include <QDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

using SaleAndCheck = std::pair<QString, QString>;

// The text a summary line of the Resumo sheet holds beside its label, or no value without the line.
std::optional<QString> summaryLine(const ReadSheet& summary, const QString& label)
{
    for (int row = 1; row <= summary.RowCount(); ++row)
        if (summary.Row(row).value(0) == label)
            return summary.Row(row).value(1);
    return std::nullopt;
}

// The sales of nuvexo-audit's JSON document for the period; a check that fails is no failure here.
QJsonArray periodSales(const AuditStore& store, const QDate& from, const QDate& to)
{
    const AuditRun run =
        Audit({QStringLiteral("--server"), store.Server(), QStringLiteral("--format"), QStringLiteral("json"),
               QStringLiteral("--all"), QStringLiteral("--from"), iso(from), QStringLiteral("--to"), iso(to)});
    EXPECT_TRUE(run.status == 1 || run.status == 4) << run.err.toStdString();
    return QJsonDocument::fromJson(run.out.toUtf8()).object().value(QStringLiteral("sales")).toArray();
}

QString numberOf(const QJsonValue& sale)
{
    return QString::number(sale.toObject().value(QStringLiteral("numpedecf")).toInteger());
}

} // namespace

// The saved workbook of a view filtered by check and status holds exactly the sales and findings the
// two filters let through: not a finding of another check, nor one of a sale whose checks failed
// after it; its summary counts them and names the filters, as every page's header does; and a
// SQLite store, read at one moment by nature, has no line of how the database was read.
TEST(AuditReportSave, TheSavedReportOfAFilteredViewHoldsExactlyWhatTheFiltersShow)
{
    AuditStore store(10, 30);
    const QDate to = QDate::currentDate(), from = to.addDays(-10);

    // A check with findings in two sales or more, the first of which is made to fail a later check (a
    // table price of 0 ends the discount check with an error), so that only the status filter leaves
    // out its finding of that check.
    const QStringList earlierChecks{QStringLiteral("ValidaCustos"), QStringLiteral("ComparaPVendaEmVlSubTotItem"),
                                    QStringLiteral("ComparaContasAReceber"), QStringLiteral("ComparaPrecos"),
                                    QStringLiteral("ComparaCustos")};
    std::map<QString, QStringList> salesOfCheck;
    for (const QJsonValue& sale : periodSales(store, from, to))
        for (const QJsonValue& finding : sale.toObject().value(QStringLiteral("findings")).toArray())
            if (const QString check = finding.toObject().value(QStringLiteral("check")).toString();
                earlierChecks.contains(check) && !salesOfCheck[check].contains(numberOf(sale)))
                salesOfCheck[check] << numberOf(sale);
    QString check;
    for (const auto& [name, sales] : salesOfCheck)
        if (sales.size() >= 2 && (check.isEmpty() || sales.size() > salesOfCheck[check].size()))
            check = name;
    ASSERT_FALSE(check.isEmpty()) << "a check that found something in two sales";
    const QString failing = salesOfCheck[check][0];
    store.Exec(QStringLiteral("UPDATE QXPEDIECF SET PTABELA = 0 WHERE NUMPEDECF = %1").arg(failing));
    // Another sale of the check gets a finding of a later one too, which the check filter leaves out.
    const QString twice = salesOfCheck[check][1];
    store.Exec(QStringLiteral("UPDATE QXPEDCECF SET VLSUBTOTAL = VLSUBTOTAL + 1 WHERE NUMPEDECF = %1").arg(twice));

    // What the two filters must let through, from the command's report of the same period.
    const QJsonArray audited = periodSales(store, from, to);
    std::vector<SaleAndCheck> findings;
    QStringList sales;
    bool failingHasTheCheck = false, twiceHasAnother = false;
    for (const QJsonValue& value : audited) {
        const QJsonObject sale = value.toObject();
        const QJsonArray found = sale.value(QStringLiteral("findings")).toArray();
        for (const QJsonValue& finding : found) {
            if (finding.toObject().value(QStringLiteral("check")).toString() != check) {
                twiceHasAnother = twiceHasAnother || numberOf(sale) == twice;
                continue;
            }
            if (numberOf(sale) == failing) {
                EXPECT_EQ(sale.value(QStringLiteral("status")).toString(), QStringLiteral("check_failed"));
                failingHasTheCheck = true;
            }
            if (sale.value(QStringLiteral("status")).toString() != QStringLiteral("inconsistent"))
                continue;
            findings.emplace_back(numberOf(sale), check);
            if (!sales.contains(numberOf(sale)))
                sales << numberOf(sale);
        }
    }
    ASSERT_TRUE(failingHasTheCheck) << "the failing sale keeps its finding of " << check.toStdString();
    ASSERT_TRUE(twiceHasAnother) << "a sale shown has a finding of another check";
    ASSERT_FALSE(findings.empty());

    AuditWindow w(store.Server());
    w.Choose(2, from, to);
    w.Audit();
    ASSERT_EQ(w.Sales().rowCount(), audited.size()) << w.Message().toStdString();
    auto* cbxVerificacao = w.h.Find<QComboBox>("cbxVerificacao");
    auto* cbxSituacao = w.h.Find<QComboBox>("cbxSituacao");
    ASSERT_GE(cbxVerificacao->findData(check), 0);
    ASSERT_GE(cbxSituacao->findData(QStringLiteral("com divergências")), 0);
    cbxVerificacao->setCurrentIndex(cbxVerificacao->findData(check));
    cbxSituacao->setCurrentIndex(cbxSituacao->findData(QStringLiteral("com divergências")));
    ASSERT_EQ(w.Sales().rowCount(), sales.size()) << "the window shows what the filters let through";
    ASSERT_EQ(w.Findings().rowCount(), int(findings.size()));

    const QString file = QDir(store.Folder()).filePath(QStringLiteral("filtrado.xlsx"));
    w.h.Boxes().AnswerSaveFileName(file);
    w.h.Click(w.h.Find<QPushButton>("btnSalvarRelatorio"));
    ASSERT_EQ(w.Message(), QStringLiteral("Arquivo %1 salvo com sucesso.").arg(file));
    EXPECT_EQ(w.h.Boxes().UnusedAnswers(), 0);

    const std::vector<ReadSheet> book = ReadWorkbook(file);
    ASSERT_EQ(SheetNames(book), (QStringList{QStringLiteral("Resumo"), QStringLiteral("Divergências"),
                                             QStringLiteral("Vendas"), QStringLiteral("Explicações")}));
    const ReadSheet& summary = book[0];
    const ReadSheet& findingsSheet = book[1];
    const ReadSheet& salesSheet = book[2];
    const ReadSheet& explanations = book[3];

    // Exactly the findings and sales shown, in the order audited: the sale, its check, its status.
    std::vector<SaleAndCheck> listed, explained;
    for (int row = 2; row <= findingsSheet.RowCount(); ++row)
        listed.emplace_back(findingsSheet.Row(row).value(0), findingsSheet.Row(row).value(4));
    EXPECT_EQ(listed, findings);
    for (int row = 2; row <= explanations.RowCount(); ++row)
        if (const QStringList line = explanations.Row(row); !line.value(0).isEmpty())
            explained.emplace_back(line.value(0), line.value(4));
    EXPECT_EQ(explained, findings) << "one explanation line per finding saved";
    QStringList listedSales;
    for (int row = 2; row <= salesSheet.RowCount(); ++row) {
        listedSales << salesSheet.Row(row).value(0);
        EXPECT_EQ(salesSheet.Row(row).value(4), QStringLiteral("com divergências")) << row;
        const auto shown = std::count_if(findings.begin(), findings.end(),
                                         [&](const SaleAndCheck& f) { return f.first == listedSales.back(); });
        EXPECT_EQ(salesSheet.Row(row).value(5), QString::number(shown)) << "the findings of the sale saved";
    }
    EXPECT_EQ(listedSales, sales);
    EXPECT_FALSE(listedSales.contains(failing));

    // The summary counts what was saved and names the filters; no read moment on SQLite.
    const QString filters = QStringLiteral("Verificação: %1; Situação: com divergências").arg(check);
    EXPECT_EQ(summaryLine(summary, QStringLiteral("Vendas auditadas")), QString::number(sales.size()));
    EXPECT_EQ(summaryLine(summary, QStringLiteral("Divergências")), QString::number(findings.size()));
    EXPECT_EQ(summaryLine(summary, QStringLiteral("Filtros")), filters);
    EXPECT_EQ(summaryLine(summary, QStringLiteral("Leitura do banco")), std::nullopt);
    const QString period =
        QStringLiteral("Vendas de %1 a %2")
            .arg(from.toString(QStringLiteral("dd/MM/yyyy")), to.toString(QStringLiteral("dd/MM/yyyy")));
    for (int sheet = 1; sheet <= 4; ++sheet) {
        const QString xml = QString::fromUtf8(
            ArchivePart(file, QStringLiteral("xl/worksheets/sheet%1.xml").arg(sheet)).value_or(QByteArray()));
        EXPECT_TRUE(xml.contains(QStringLiteral("&amp;L%1&amp;C%2 (filtros: %3)&amp;R%4</oddHeader>")
                                     .arg(store.Server(), book[std::size_t(sheet - 1)].name, filters, period)))
            << sheet << ": " << xml.mid(xml.indexOf(QStringLiteral("<oddHeader>")), 300).toStdString();
    }
}
