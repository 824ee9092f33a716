// The audit workbook as it prints: a month of the demo store's audit converted to PDF by LibreOffice,
// its pages counted by sheet and its smallest printed letters measured.
#include "testsupport/core/QtPrinters.h"

#include <QDate>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

namespace {

struct Finished {
    int status = -1;
    QByteArray out, err;
};

Finished run(const QString& program, const QStringList& arguments, const QString& home, int seconds)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(seconds * 1000)) << program.toStdString();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

// Every page's text in order, as poppler's pdftotext lays it out (pages end in a form feed).
QStringList pageTexts(const QString& pdf, const QString& home)
{
    const Finished text =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}, home, 60);
    EXPECT_EQ(text.status, 0) << text.err.toStdString();
    QStringList pages = QString::fromUtf8(text.out).split(u'\f');
    if (!pages.isEmpty() && pages.back().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// The sizes of the letters every page draws, as the PDF gives them to its text operators: the size
// of each "Tf" in the pages' content streams (LibreOffice writes the printed size there; "scaled"
// counts the matrices that would change it, which the test requires to be none).
QJsonObject printedFontSizes(const QString& pdf)
{
    const char* const script = R"(
import json, re, sys, zlib
data = open(sys.argv[1], 'rb').read()
objects = {int(m.group(1)): m.group(2) for m in re.finditer(rb'(\d+) 0 obj(.*?)endobj', data, re.S)}
def content(number):
    body = objects[number]
    raw = re.search(rb'stream\r?\n(.*?)endstream', body, re.S).group(1)
    return zlib.decompress(raw) if b'FlateDecode' in body else raw
sizes, scaled = [], 0
for body in objects.values():
    if not re.search(rb'/Type\s*/Page[^s]', body):
        continue
    refs = re.search(rb'/Contents\s*(\[[^\]]*\]|\d+ 0 R)', body).group(1)
    for number in re.findall(rb'(\d+) 0 R', refs):
        text = content(int(number))
        sizes += [float(size) for size in re.findall(rb'([\d.]+) Tf', text)]
        # A matrix may turn the letters (headers that read upwards) but must not change their height.
        for c, d in re.findall(rb'[\d.-]+ [\d.-]+ ([\d.-]+) ([\d.-]+) [\d.-]+ [\d.-]+ (?:Tm|cm)', text):
            scaled += abs((float(c) ** 2 + float(d) ** 2) ** 0.5 - 1) > 0.01
sys.stdout.write(json.dumps({'smallest': min(sizes), 'count': len(sizes), 'scaled': scaled}))
)";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), pdf});
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// A month of the demo store (some 6,000 sales, 300 of them with a divergence) prints its summary
// and its findings first, the two on at most a dozen A4 pages; the clean sales do not print;
// every page names the store and the period; nothing prints smaller than 8 points.
TEST(AuditWorkbookPrint, AMonthPrintsItsSummaryAndFindingsOnAFewLegiblePages)
{
    QTemporaryDir folder;
    const QString home = folder.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home));
    const QString store = folder.filePath(QStringLiteral("loja.db"));
    const Finished demo = run(QStringLiteral(NUVEXO_BIN_DIR "/nuvexo-demo-store"),
                              {store, QStringLiteral("--days"), QStringLiteral("30"), QStringLiteral("--sales-per-day"),
                               QStringLiteral("200")},
                              home, 120);
    ASSERT_EQ(demo.status, 0) << demo.err.toStdString();

    const QDate today = QDate::currentDate(), first = today.addDays(-30);
    const QString report = folder.filePath(QStringLiteral("mes.xlsx"));
    const Finished audit =
        run(QStringLiteral(NUVEXO_BIN_DIR "/nuvexo-audit"),
            {QStringLiteral("--server"), QStringLiteral("sqlite:") + store, QStringLiteral("--all"),
             QStringLiteral("--from"), first.toString(Qt::ISODate), QStringLiteral("--to"), today.toString(Qt::ISODate),
             QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("--report"), report},
            home, 300);
    ASSERT_EQ(audit.status, 1) << audit.err.toStdString();
    qsizetype findings = 0, sales = 0;
    for (const QJsonValue& sale :
         QJsonDocument::fromJson(audit.out).object().value(QStringLiteral("sales")).toArray()) {
        ++sales;
        findings += sale.toObject().value(QStringLiteral("findings")).toArray().size();
    }
    ASSERT_GT(sales, 6000);
    ASSERT_GE(findings, 280);

    // LibreOffice with a profile of its own, so that no user's settings or running office take part.
    const Finished converted =
        run(QStringLiteral("soffice"),
            {QStringLiteral("--headless"),
             QStringLiteral("-env:UserInstallation=file://") + folder.filePath(QStringLiteral("lo")),
             QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"), folder.path(), report},
            home, 240);
    ASSERT_EQ(converted.status, 0) << converted.err.toStdString();
    const QString pdf = folder.filePath(QStringLiteral("mes.pdf"));
    ASSERT_TRUE(QFileInfo::exists(pdf)) << converted.out.toStdString();

    // Each page's header: the store, the sheet, the period.
    const QString period =
        QStringLiteral("Vendas de %1 a %2")
            .arg(first.toString(QStringLiteral("dd/MM/yyyy")), today.toString(QStringLiteral("dd/MM/yyyy")));
    const QStringList pages = pageTexts(pdf, home);
    ASSERT_FALSE(pages.isEmpty());
    QStringList sheetOfPage;
    std::map<QString, int> pagesOf;
    for (int p = 0; p < pages.size(); ++p) {
        // The header's line: the headers that read upwards may come before it in the page's text.
        QString header;
        for (const QString& line : pages[p].split(u'\n'))
            if (header.isEmpty() && line.trimmed().startsWith(QStringLiteral("sqlite:")))
                header = line.simplified();
        const QStringList parts = header.split(u' ');
        EXPECT_TRUE(header.startsWith(QStringLiteral("sqlite:") + store)) << p + 1 << ": " << header.toStdString();
        EXPECT_TRUE(header.endsWith(period)) << p + 1 << ": " << header.toStdString();
        sheetOfPage << parts.value(1);
        ++pagesOf[parts.value(1)];
        EXPECT_FALSE(pages[p].contains(QStringLiteral("sem divergências"))) << "a clean sale printed, page " << p + 1;
    }
    ASSERT_GE(pagesOf[QStringLiteral("Divergências")], 1);
    const int summaryAndFindings = pagesOf[QStringLiteral("Resumo")] + pagesOf[QStringLiteral("Divergências")];
    EXPECT_LE(summaryAndFindings, 12) << sheetOfPage.join(u' ').toStdString();
    EXPECT_EQ(sheetOfPage.mid(0, summaryAndFindings).count(QStringLiteral("Resumo")), pagesOf[QStringLiteral("Resumo")])
        << "the summary first, then the findings: " << sheetOfPage.join(u' ').toStdString();
    EXPECT_EQ(sheetOfPage.mid(0, summaryAndFindings).count(QStringLiteral("Divergências")),
              pagesOf[QStringLiteral("Divergências")]);
    // The sales with findings print, about thirty-five to a page; the six thousand clean ones do not.
    EXPECT_LE(pagesOf[QStringLiteral("Vendas")], findings / 30 + 1);

    const QJsonObject fonts = printedFontSizes(pdf);
    EXPECT_GT(fonts.value(QStringLiteral("count")).toInt(), 1000);
    EXPECT_EQ(fonts.value(QStringLiteral("scaled")).toInt(), 0) << "a text matrix that scales the sizes read";
    EXPECT_GE(fonts.value(QStringLiteral("smallest")).toDouble(), 8.0);
}

} // namespace
