// The audit workbook as it prints: a month of the demo store's audit and one of its days converted
// to PDF by LibreOffice, the pages counted by sheet, the chart's days read, the smallest printed
// letters measured.
#include "testsupport/core/QtPrinters.h"
#include "testsupport/core/WorkbookReader.h"

#include <QDate>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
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

// What LibreOffice printed of the demo store's audit workbooks: a month (some 6,000 sales, 300 of
// them with a divergence) and one of its days, converted in one run.
struct Printed {
    QString store;
    QDate first, last, day;
    QJsonArray sales; // the month's, as nuvexo-audit's JSON gives them
    QString month;    // the month's workbook
    QStringList pages, dayPages;
    QString pdf;
};

QJsonArray auditedSales(const QString& store, const QStringList& choice, const QString& report, const QString& home)
{
    const Finished audit =
        run(QStringLiteral(NUVEXO_BIN_DIR "/nuvexo-audit"),
            QStringList{QStringLiteral("--server"), QStringLiteral("sqlite:") + store, QStringLiteral("--all"),
                        QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("--report"), report} +
                choice,
            home, 300);
    EXPECT_EQ(audit.status, 1) << audit.err.toStdString();
    return QJsonDocument::fromJson(audit.out).object().value(QStringLiteral("sales")).toArray();
}

const Printed& printed()
{
    static QTemporaryDir folder;
    static const Printed printed = [] {
        Printed p;
        const QString home = folder.filePath(QStringLiteral("home"));
        EXPECT_TRUE(QDir().mkpath(home));
        p.store = folder.filePath(QStringLiteral("loja.db"));
        const Finished demo = run(QStringLiteral(NUVEXO_BIN_DIR "/nuvexo-demo-store"),
                                  {p.store, QStringLiteral("--days"), QStringLiteral("30"),
                                   QStringLiteral("--sales-per-day"), QStringLiteral("200")},
                                  home, 120);
        EXPECT_EQ(demo.status, 0) << demo.err.toStdString();
        p.last = QDate::currentDate();
        p.first = p.last.addDays(-30);
        p.day = p.last.addDays(-20);
        p.month = folder.filePath(QStringLiteral("mes.xlsx"));
        p.sales = auditedSales(p.store,
                               {QStringLiteral("--from"), p.first.toString(Qt::ISODate), QStringLiteral("--to"),
                                p.last.toString(Qt::ISODate)},
                               p.month, home);
        const QString day = folder.filePath(QStringLiteral("dia.xlsx"));
        auditedSales(p.store, {QStringLiteral("--date"), p.day.toString(Qt::ISODate)}, day, home);

        // LibreOffice with a profile of its own, so that no user's settings or running office take part.
        const Finished converted =
            run(QStringLiteral("soffice"),
                {QStringLiteral("--headless"),
                 QStringLiteral("-env:UserInstallation=file://") + folder.filePath(QStringLiteral("lo")),
                 QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"), folder.path(),
                 p.month, day},
                home, 240);
        EXPECT_EQ(converted.status, 0) << converted.err.toStdString();
        p.pdf = folder.filePath(QStringLiteral("mes.pdf"));
        EXPECT_TRUE(QFileInfo::exists(p.pdf)) << converted.out.toStdString();
        p.pages = pageTexts(p.pdf, home);
        p.dayPages = pageTexts(folder.filePath(QStringLiteral("dia.pdf")), home);
        return p;
    }();
    return printed;
}

// The header line of a page: the headers that read upwards may come before it in the page's text.
QString pageHeader(const QString& page)
{
    for (const QString& line : page.split(u'\n'))
        if (line.trimmed().startsWith(QStringLiteral("sqlite:")))
            return line.simplified();
    return {};
}

// The dates the summary's chart shows under its bars: those between its title and its legend.
QStringList chartDates(const QStringList& pages)
{
    static const QRegularExpression checkName(QStringLiteral("[A-Z][a-z]+[A-Z][a-z]"));
    static const QRegularExpression date(QStringLiteral("\\d\\d/\\d\\d/\\d{4}"));
    QStringList dates;
    for (const QString& page : pages) {
        const QStringList lines = page.split(u'\n');
        qsizetype line = lines.indexOf(QRegularExpression(QStringLiteral("^\\s*Divergências por dia\\s*$")));
        if (line < 0)
            continue;
        for (++line; line < lines.size() && !lines[line].contains(checkName); ++line) {
            EXPECT_FALSE(lines[line].contains(QRegularExpression(QStringLiteral("\\b4\\d{4}\\b"))))
                << "a serial number under the chart: " << lines[line].toStdString();
            for (const QRegularExpressionMatch& found : date.globalMatch(lines[line]))
                dates << found.captured();
        }
    }
    return dates;
}

QString shown(const QDate& day)
{
    return day.toString(QStringLiteral("dd/MM/yyyy"));
}

// A month prints its summary and its findings first, the two on at most a dozen A4 pages, and the
// whole workbook on a few dozen: the clean sales do not print, the explanations print one line per
// finding while every input and term stays in the workbook, closed under it. Every page names the
// store and the period; nothing prints smaller than 8 points.
TEST(AuditWorkbookPrint, AMonthPrintsItsSummaryAndFindingsFirstOnAFewLegiblePages)
{
    const Printed& p = printed();
    qsizetype findings = 0;
    QList<int> explained;    // the sale of each finding, in order
    int explanationRows = 1; // the header
    for (const QJsonValue& sale : p.sales) {
        for (const QJsonValue& value : sale.toObject().value(QStringLiteral("findings")).toArray()) {
            ++findings;
            explained << sale.toObject().value(QStringLiteral("numpedecf")).toInt();
            const QJsonObject explanation = value.toObject().value(QStringLiteral("explanation")).toObject();
            explanationRows += 2; // its message and its line
            for (const char* part : {"inputs", "terms"})
                if (const qsizetype n = explanation.value(QLatin1String(part)).toArray().size())
                    explanationRows += 1 + int(n); // the heading, then one row each
        }
    }
    ASSERT_GT(p.sales.size(), 6000);
    ASSERT_GE(findings, 280);

    const QString period = QStringLiteral("Vendas de %1 a %2").arg(shown(p.first), shown(p.last));
    ASSERT_FALSE(p.pages.isEmpty());
    const QStringList order{QStringLiteral("Resumo"), QStringLiteral("Divergências"), QStringLiteral("Vendas"),
                            QStringLiteral("Explicações")};
    QStringList sheetOfPage;
    std::map<QString, int> pagesOf;
    QList<int> printedLines; // the sale of each line the explanations print
    static const QRegularExpression explanationLine(
        QStringLiteral("^\\s*(\\d+)\\s+\\d+\\s+\\d+\\s+\\d\\d/\\d\\d/\\d{4}\\s"));
    for (int n = 0; n < p.pages.size(); ++n) {
        // Each page's header: the store, the sheet, the period.
        const QString header = pageHeader(p.pages[n]);
        EXPECT_TRUE(header.startsWith(QStringLiteral("sqlite:") + p.store)) << n + 1 << ": " << header.toStdString();
        EXPECT_TRUE(header.endsWith(period)) << n + 1 << ": " << header.toStdString();
        const QString sheet = header.split(u' ').value(1);
        sheetOfPage << sheet;
        ++pagesOf[sheet];
        EXPECT_FALSE(p.pages[n].contains(QStringLiteral("sem divergências"))) << "a clean sale printed, page " << n + 1;
        if (sheet != QStringLiteral("Explicações"))
            continue;
        for (const QString& text : {QStringLiteral("Mensagem"), QStringLiteral("Origem"), QStringLiteral("linha 1")})
            EXPECT_FALSE(p.pages[n].contains(text)) << "a closed group printed, page " << n + 1;
        for (const QString& line : p.pages[n].split(u'\n'))
            if (const QRegularExpressionMatch found = explanationLine.match(line); found.hasMatch())
                printedLines << found.captured(1).toInt();
    }
    // The sheets in their order, the summary and the findings first.
    QStringList sorted = sheetOfPage;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const QString& a, const QString& b) { return order.indexOf(a) < order.indexOf(b); });
    EXPECT_EQ(sheetOfPage, sorted);
    EXPECT_EQ(int(pagesOf.size()), 4) << sheetOfPage.join(u' ').toStdString();
    EXPECT_LE(pagesOf[QStringLiteral("Resumo")] + pagesOf[QStringLiteral("Divergências")], 12)
        << sheetOfPage.join(u' ').toStdString();
    // The sales with findings and the explanations' lines print some thirty to a page.
    EXPECT_LE(pagesOf[QStringLiteral("Vendas")], findings / 30 + 1);
    EXPECT_LE(pagesOf[QStringLiteral("Explicações")], findings / 25 + 1);
    EXPECT_LE(p.pages.size(), 40) << sheetOfPage.join(u' ').toStdString();
    EXPECT_EQ(printedLines, explained) << "one line per finding, in the findings' order";
    // The groups hold every input and every term, for reading on screen.
    EXPECT_EQ(
        nuvexo::testing::ArchivePart(p.month, QStringLiteral("xl/worksheets/sheet4.xml")).value_or("").count("<row "),
        explanationRows);

    const QJsonObject fonts = printedFontSizes(p.pdf);
    EXPECT_GT(fonts.value(QStringLiteral("count")).toInt(), 1000);
    EXPECT_EQ(fonts.value(QStringLiteral("scaled")).toInt(), 0) << "a text matrix that scales the sizes read";
    EXPECT_GE(fonts.value(QStringLiteral("smallest")).toDouble(), 8.0);
}

// The summary's chart names its days as dates in dd/mm/yyyy, never as the spreadsheet's serial
// numbers: a month's days spread over its axis, and the one day of a report of one day as it is
// (LibreOffice scales a lone date by its year and would label it with the year's first day).
TEST(AuditWorkbookPrint, TheChartNamesItsDaysAsDates)
{
    const Printed& p = printed();
    const QStringList month = chartDates(p.pages);
    EXPECT_GE(month.size(), 5) << month.join(u' ').toStdString();
    EXPECT_EQ(month.value(0), shown(p.first));
    for (const QString& day : month) {
        const QDate date = QDate::fromString(day, QStringLiteral("dd/MM/yyyy"));
        EXPECT_TRUE(date >= p.first && date <= p.last) << day.toStdString();
    }
    EXPECT_EQ(chartDates(p.dayPages), QStringList{shown(p.day)});
}

} // namespace
