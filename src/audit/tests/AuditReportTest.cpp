// The report of one run as the command feeds it: what it prints, the workbook it keeps or leaves
// out, and the exit status it settles on, for one sale and for several.
#include "audit/AuditReport.h"
#include "testsupport/core/QtPrinters.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace nuvexo;

namespace {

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

struct Printed {
    QString out, err;
};

TEST(AuditReport, TheExitStatusIsTheWorstSaleAndAnUnwritableWorkbookTurnsOnlyACompleteRunIntoFive)
{
    const QTemporaryDir folder;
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
        const QString path =
            c.workbookWritable ? folder.filePath(QStringLiteral("auditoria%1.xlsx").arg(++n)) : unwritable;
        Printed printed;
        QTextStream out(&printed.out), err(&printed.err);
        AuditReport report(&kOutputFormats[0], true, path, out, err);
        report.Begin();
        qint64 number = 0;
        for (AuditStatus status : c.sales)
            report.Add(saleOf(++number, status));
        EXPECT_EQ(report.Finish(), c.status) << n;
        EXPECT_EQ(QFile::exists(path), c.workbookWritable) << n;
        // An unwritable workbook is said once; a sale whose check failed is told in its block only.
        EXPECT_EQ(printed.err.count(u'\n'), c.workbookWritable ? 0 : 1) << printed.err.toStdString();
        EXPECT_TRUE(printed.out.endsWith(QStringLiteral(".\n"))) << printed.out.toStdString();
    }
}

TEST(AuditReport, OneSaleSaysAFailedCheckOnStandardErrorAndAFailedStepAfterItTurnsTheStatusIntoFive)
{
    Printed failed;
    QTextStream out(&failed.out), err(&failed.err);
    AuditReport report(&kOutputFormats[0], false, std::nullopt, out, err);
    EXPECT_FALSE(report.NeedsSaleIdentity());
    report.Add(saleOf(1, AuditStatus::CheckFailed));
    EXPECT_EQ(report.Finish(), AuditCheckFailed);
    EXPECT_EQ(failed.out, QString());
    EXPECT_EQ(failed.err, QStringLiteral("nuvexo-audit: falhou a verificação\n"));

    Printed exported;
    QTextStream out2(&exported.out), err2(&exported.err);
    AuditReport second(&kOutputFormats[0], false, std::nullopt, out2, err2);
    second.Add(saleOf(1, AuditStatus::Inconsistent));
    second.StepFailed(QStringLiteral("disco cheio"));
    EXPECT_EQ(second.Finish(), AuditExportFailed);
    EXPECT_EQ(exported.out, QStringLiteral("Divergência\n"));
    EXPECT_EQ(exported.err, QStringLiteral("nuvexo-audit: disco cheio\n"));
}

TEST(AuditReport, AFailedLoadOfOneSaleLeavesNoWorkbookAndNoSaleAnEmptyOne)
{
    const QTemporaryDir folder;
    for (const AuditStatus status : {AuditStatus::LoadFailed, AuditStatus::NoSale}) {
        const QString path = folder.filePath(QStringLiteral("auditoria.xlsx"));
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
    for (const OutputFormat& format : kOutputFormats) {
        Printed printed;
        QTextStream out(&printed.out), err(&printed.err);
        AuditReport report(&format, true, std::nullopt, out, err);
        EXPECT_EQ(report.FailBeforeAuditing(QStringLiteral("sem conexão")), AuditLoadFailed);
        EXPECT_EQ(printed.err, QStringLiteral("nuvexo-audit: sem conexão\n"));
        if (QLatin1String(format.name) != QLatin1String("json")) {
            EXPECT_EQ(printed.out, QString());
            continue;
        }
        QJsonParseError error;
        const QJsonObject document = QJsonDocument::fromJson(printed.out.toUtf8(), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << printed.out.toStdString();
        EXPECT_EQ(document.value(QStringLiteral("status")).toString(), QStringLiteral("load_failed"));
        EXPECT_EQ(document.value(QStringLiteral("error")).toString(), QStringLiteral("sem conexão"));
    }
}

} // namespace
