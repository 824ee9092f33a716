// The report of one run as the command feeds it: what it prints, the workbook it keeps or leaves
// out, and the exit status it settles on, for one sale and for several.
#include "audit/AuditReport.h"
#include "audit/StoresReport.h"
#include "checks/Explanation.h"
#include "testsupport/core/QtPrinters.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace nuvexo;

namespace {

// Builds the least a sale of each status needs: Inconsistent brings one finding without figures,
// CheckFailed brings an error text, and the other statuses bring neither. Only the number of the
// identity is filled, which is why the headings expected below show "-" for cupom and caixa.
SaleAudit saleOf(qint64 numpedecf, AuditStatus status)
{
    SaleAudit sale;
    sale.identity.numpedecf = numpedecf;
    sale.status = status;
    if (status == AuditStatus::Inconsistent) {
        Finding finding;
        finding.check = QStringLiteral("ValidaTotal");
        finding.message = QStringLiteral("Divergência");
        sale.findings.push_back(finding);
    }
    if (status == AuditStatus::CheckFailed)
        sale.error = QStringLiteral("falhou a verificação");
    return sale;
}

// What a report wrote to each of its two streams. The QTextStreams hold pointers to these strings,
// so a Printed is declared before its streams and outlives them.
struct Printed {
    QString out, err;
};

// Each row is a whole run: Begin, one Add per status, Finish. In the third row the failed check
// outranks both the inconsistent sale before it and the clean one after it. The last two rows
// share the unwritable path: Inconsistent becomes AuditExportFailed, while CheckFailed keeps its
// own status.
TEST(AuditReport, TheExitStatusIsTheWorstSaleAndAnUnwritableWorkbookTurnsOnlyACompleteRunIntoFive)
{
    const QTemporaryDir folder;
    // The folder sem-pasta is not created here, so a workbook cannot be opened under it.
    const QString unwritable = folder.filePath(QStringLiteral("sem-pasta/auditoria.xlsx"));
    struct Case {
        std::vector<AuditStatus> sales;
        bool workbookWritable;
        int status;
    };
    const Case cases[] = {
        {{AuditStatus::Clean, AuditStatus::Clean}, true, AuditClean},
        {{AuditStatus::Clean, AuditStatus::Inconsistent, AuditStatus::Clean}, true, AuditInconsistencies},
        {{AuditStatus::Inconsistent, AuditStatus::CheckFailed, AuditStatus::Clean}, true, AuditCheckFailed},
        {{AuditStatus::Inconsistent}, false, AuditExportFailed},
        {{AuditStatus::CheckFailed}, false, AuditCheckFailed},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The counter moves only for writable rows, giving each a file of its own (auditoria1 to
        // auditoria3), so the existence check cannot be met by an earlier row's workbook. A
        // failure message therefore shows the count of writable rows so far, not the row of the
        // table.
        const QString path =
            c.workbookWritable ? folder.filePath(QStringLiteral("auditoria%1.xlsx").arg(++n)) : unwritable;
        Printed printed;
        QTextStream out(&printed.out), err(&printed.err);
        // The first format is the text one, and true asks for the report of several sales, with a
        // heading for a sale and a closing total.
        AuditReport report(&kOutputFormats[0], true, path, out, err);
        report.Begin();
        qint64 number = 0;
        for (AuditStatus status : c.sales)
            report.Add(saleOf(++number, status));
        EXPECT_EQ(report.Finish(), c.status) << n;
        EXPECT_EQ(QFile::exists(path), c.workbookWritable) << n;
        // An unwritable workbook is said once; a sale whose check failed is told in its block only.
        EXPECT_EQ(printed.err.count(u'\n'), c.workbookWritable ? 0 : 1) << printed.err.toStdString();
        // The text still reaches its closing line when the workbook could not be written.
        EXPECT_TRUE(printed.out.endsWith(QStringLiteral(".\n"))) << printed.out.toStdString();
    }
}

// With a single sale there is no block to tell the failure in, so the reason goes to standard
// error and standard output stays empty. The second half lets a step fail after the sale has been
// reported.
TEST(AuditReport, OneSaleSaysAFailedCheckOnStandardErrorAndAFailedStepAfterItTurnsTheStatusIntoFive)
{
    Printed failed;
    QTextStream out(&failed.out), err(&failed.err);
    AuditReport report(&kOutputFormats[0], false, std::nullopt, out, err);
    // Text without a workbook does not print who the sale is; the same format with a workbook path
    // does need it, as the next test checks.
    EXPECT_FALSE(report.NeedsSaleIdentity());
    report.Add(saleOf(1, AuditStatus::CheckFailed));
    EXPECT_EQ(report.Finish(), AuditCheckFailed);
    EXPECT_EQ(failed.out, QString());
    EXPECT_EQ(failed.err, QStringLiteral("nuvexo-audit: falhou a verificação\n"));

    Printed exported;
    QTextStream out2(&exported.out), err2(&exported.err);
    AuditReport second(&kOutputFormats[0], false, std::nullopt, out2, err2);
    second.Add(saleOf(1, AuditStatus::Inconsistent));
    // The inconsistent sale alone would end in AuditInconsistencies. StepFailed replaces that
    // status but takes back nothing already printed, so the finding is still expected on standard
    // output.
    second.StepFailed(QStringLiteral("disco cheio"));
    EXPECT_EQ(second.Finish(), AuditExportFailed);
    EXPECT_EQ(exported.out, QStringLiteral("Divergência\n"));
    EXPECT_EQ(exported.err, QStringLiteral("nuvexo-audit: disco cheio\n"));
}

// Stop ends the run in place of Add and Finish and returns the exit status itself. Both reasons
// are printed the same way; they differ in the status and in whether a workbook is left behind.
TEST(AuditReport, AFailedLoadOfOneSaleLeavesNoWorkbookAndNoSaleAnEmptyOne)
{
    const QTemporaryDir folder;
    for (const AuditStatus status : {AuditStatus::LoadFailed, AuditStatus::NoSale}) {
        const QString path = folder.filePath(QStringLiteral("auditoria.xlsx"));
        // Both passes use one path, so an earlier workbook is removed first; otherwise the
        // existence check could be answered by the wrong pass, whatever the order of the statuses.
        QFile::remove(path);
        Printed printed;
        QTextStream out(&printed.out), err(&printed.err);
        AuditReport report(&kOutputFormats[0], false, path, out, err);
        EXPECT_TRUE(report.NeedsSaleIdentity()); // the workbook names the sale
        const int exit = report.Stop(status, QStringLiteral("motivo"));
        EXPECT_EQ(exit, status == AuditStatus::NoSale ? AuditNoSale : AuditLoadFailed);
        EXPECT_EQ(QFile::exists(path), status == AuditStatus::NoSale);
        EXPECT_EQ(printed.err, QStringLiteral("nuvexo-audit: motivo\n"));
    }
}

TEST(AuditReport, AFailureBeforeAnySaleIsAWholeJsonDocumentAndNothingInTheOtherFormats)
{
    // Goes through the whole format table, so a format added to it is held to the empty output
    // too, unless its name is json.
    for (const OutputFormat& format : kOutputFormats) {
        Printed printed;
        QTextStream out(&printed.out), err(&printed.err);
        AuditReport report(&format, true, std::nullopt, out, err);
        // Called with no Begin or Add before it: the report must produce a complete document by
        // itself at this point.
        EXPECT_EQ(report.FailBeforeAuditing(QStringLiteral("sem conexão")), AuditLoadFailed);
        EXPECT_EQ(printed.err, QStringLiteral("nuvexo-audit: sem conexão\n"));
        if (QLatin1String(format.name) != QLatin1String("json")) {
            EXPECT_EQ(printed.out, QString());
            continue;
        }
        QJsonParseError error;
        // The entire output is parsed at once, so an unclosed document or text after its end is a
        // parse error. The ASSERT comes before the values are read because a failed parse gives an
        // empty object, whose missing fields would hide the real cause.
        const QJsonObject document = QJsonDocument::fromJson(printed.out.toUtf8(), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << printed.out.toStdString();
        EXPECT_EQ(document.value(QStringLiteral("status")).toString(), QStringLiteral("load_failed"));
        EXPECT_EQ(document.value(QStringLiteral("error")).toString(), QStringLiteral("sem conexão"));
    }
}

// A sale with one finding of the cost rule, its figures and the derivation behind them.
SaleAudit explainedSale(qint64 numpedecf)
{
    // The Inconsistent status is what guarantees a finding for front() to return.
    SaleAudit sale = saleOf(numpedecf, AuditStatus::Inconsistent);
    Finding& finding = sale.findings.front();
    finding.expected = 26.04235;
    finding.found = 26.39235;
    // Subtracted in floating point, so the result may not be exactly 0.35; the report is still
    // expected to print 0.35.
    finding.difference = 26.39235 - 26.04235;
    Explanation explanation;
    explanation.operation = QStringLiteral("Regra do CMV: CUSTOFIN");
    // Each input gives its name, where it was read (dataset, row, item, column), its value as
    // text, and whether it was null. The null PERCOM keeps its value 0 and is printed with NULL
    // ahead of its source.
    explanation.inputs = {{QStringLiteral("CUSTOFIN"),
                           {QStringLiteral("cdsCMV"), 1, 2, QStringLiteral("CUSTOFIN")},
                           QStringLiteral("25.5"),
                           false},
                          {QStringLiteral("PERCOM"),
                           {QStringLiteral("cdsCMV"), 1, 2, QStringLiteral("PERCOM")},
                           QStringLiteral("0"),
                           true}};
    // The last text of each term is the running sum: 25.5 after the first, then 25.5 + 0.54235 =
    // 26.04235, which is the expected value below.
    explanation.terms = {
        {QStringLiteral("CUSTOFIN"), {0}, QStringLiteral("25.5"), QStringLiteral("25.5")},
        {QStringLiteral("CUSTOFIN × 2.125 ÷ 100"), {0}, QStringLiteral("0.54235"), QStringLiteral("26.04235")}};
    explanation.expected = QStringLiteral("26.04235");
    explanation.found = QStringLiteral("26.39235");
    explanation.difference = QStringLiteral("0.35");
    // Copies of the sale share this one derivation, and const keeps a holder of one copy from
    // changing what the others see.
    finding.explanation = std::make_shared<const Explanation>(explanation);
    return sale;
}

TEST(AuditReport, ExplainPrintsEachFindingsDerivationUnderItAndTheFiguresBeforeIt)
{
    for (const bool several : {false, true}) {
        Printed printed;
        QTextStream out(&printed.out), err(&printed.err);
        AuditReport report(&kOutputFormats[0], several, std::nullopt, out, err, {false, true, true});
        SaleAudit sale = explainedSale(7);
        Finding plain; // a finding without a derivation has no lines of one
        plain.check = QStringLiteral("ComparaContasAReceber");
        plain.message = QStringLiteral("Divergência entre SUM(QXPREST.VALOR) e QXPEDCECF.VLATEND");
        sale.findings.push_back(plain);
        report.Add(sale);
        EXPECT_EQ(report.Finish(), AuditInconsistencies);
        // The order is fixed: message, figures, then the derivation with its inputs, its terms and
        // a closing line that adds the tolerance. The second finding has neither figures nor
        // derivation, so it shows a dash for each figure and nothing more.
        const QString block =
            QStringLiteral("Divergência\n"
                           "  esperado 26.04235, encontrado 26.39235, diferença 0.35\n"
                           "  Regra do CMV: CUSTOFIN\n"
                           "  CUSTOFIN = 25.5 (cdsCMV, linha 1, item 2, CUSTOFIN)\n"
                           "  PERCOM = 0 (NULL, cdsCMV, linha 1, item 2, PERCOM)\n"
                           "  CUSTOFIN = 25.5 (soma 25.5)\n"
                           "  CUSTOFIN × 2.125 ÷ 100 = 0.54235 (soma 26.04235)\n"
                           "  esperado 26.04235, encontrado 26.39235, diferença 0.35, tolerância exata\n"
                           "Divergência entre SUM(QXPREST.VALOR) e QXPEDCECF.VLATEND\n"
                           "  esperado -, encontrado -, diferença -\n");
        // The block is identical in both modes; several sales only add the heading before it and
        // the totals after it.
        EXPECT_EQ(printed.out, several ? QStringLiteral("Venda 7, cupom -, caixa -, -\n") + block +
                                             QStringLiteral("Vendas auditadas: 1; com inconsistências: 1.\n")
                                       : block);
    }
}

TEST(AuditReport, APeriodThatStopsOnAFailedLoadNamesItInItsClosingLine)
{
    Printed printed;
    QTextStream out(&printed.out), err(&printed.err);
    AuditReport report(&kOutputFormats[0], true, std::nullopt, out, err);
    report.Add(saleOf(1, AuditStatus::Clean));
    report.Add(saleOf(2, AuditStatus::Inconsistent));
    const QString memory =
        QStringLiteral("Memória insuficiente: o sistema não pôde dar ao programa a memória de que precisava.");
    // The failed load outranks the inconsistent sale already added, yet the totals still count
    // both sales that were audited.
    EXPECT_EQ(report.Stop(AuditStatus::LoadFailed, memory), AuditLoadFailed);
    // The reason already ends in a full stop, and the closing line does not add a second one.
    EXPECT_TRUE(printed.out.endsWith(QStringLiteral(
        "Vendas auditadas: 2; com inconsistências: 1; a auditoria parou com erro na carga: Memória insuficiente: o "
        "sistema não pôde dar ao programa a memória de que precisava.\n")))
        << printed.out.toStdString();
    // The same reason goes whole to standard error, after the program's prefix.
    EXPECT_EQ(printed.err, QStringLiteral("nuvexo-audit: ") + memory + u'\n');
}

// A chain's text report counts each store's sales once each: a sale whose check failed after its
// findings were listed is a failed check, not also a sale with findings; and it takes the text
// report's options as a single store's does.
TEST(AuditReport, AChainCountsEachSaleOnceAndHonoursTheTextOptions)
{
    Printed printed;
    QTextStream out(&printed.out), err(&printed.err);
    StoresReport report(&kOutputFormats[0], std::nullopt, out, err, {true, true, true});
    report.BeginStore(QStringLiteral("Loja A"));
    report.Add(saleOf(1, AuditStatus::Clean));
    SaleAudit failed = saleOf(2, AuditStatus::CheckFailed);
    // Gives the failed sale a finding as well, the one combination that could be counted twice.
    failed.findings = saleOf(2, AuditStatus::Inconsistent).findings;
    report.Add(failed);
    report.Add(explainedSale(3));
    // A store is closed with its own status, and Finish turns the statuses of the chain into the
    // exit status.
    report.EndStore(QStringLiteral("sqlite:a.sqlite"), AuditStatus::CheckFailed, {});
    EXPECT_EQ(report.Finish(), AuditCheckFailed);
    // The first five lines show what is left out: clean sale 1 has no heading here, and sale 2
    // shows its error but not its finding, so sale 3 follows at once.
    EXPECT_EQ(printed.out.section(u'\n', 0, 4), QStringLiteral("Loja: Loja A\n"
                                                               "Venda 2, cupom -, caixa -, -\n"
                                                               "Erro na verificação: falhou a verificação\n"
                                                               "Venda 3, cupom -, caixa -, -\n"
                                                               "Divergência"));
    EXPECT_TRUE(printed.out.contains(QStringLiteral("  CUSTOFIN × 2.125 ÷ 100 = 0.54235 (soma 26.04235)\n")));
    // Of three sales, one is clean, sale 2 counts only as a failed check and sale 3 only as
    // inconsistent. With one store, the chain's line repeats the store's figures.
    EXPECT_TRUE(printed.out.endsWith(QStringLiteral(
        "Vendas auditadas: 3; com inconsistências: 1; com erro na verificação: 1.\n"
        "Lojas auditadas: 1; vendas auditadas: 3; com inconsistências: 1; com erro na verificação: 1.\n")))
        << printed.out.toStdString();
}

} // namespace
