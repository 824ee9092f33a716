/*
 * Builds small audit workbooks in temporary folders and checks the saved files. Helpers make
 * findings and sales, an AuditWorkbook takes them through Add and AddStore, and Save puts the file
 * at its path, so reading back comes after Save. Results are read as cell values through
 * ReadWorkbook, as layout through an openpyxl script, and as raw XML parts of the archive where
 * exact attributes matter. Rows and columns of a ReadSheet count from 1, while the rows of an
 * AuditSummaryLayout count from 0, hence the many "+ 1" below. Several expected ranges and counts
 * come from the figures in threeSales, so a change there moves them.
 */
#include "export/AuditWorkbook.h"
#include "checks/Explanation.h"
#include "checks/uConsistencias.h"
#include "platform/files/AtomicFile.h"
#include "platform/system/Error.h"
#include "testsupport/core/FullDisk.h"
#include "testsupport/core/Probes.h"
#include "testsupport/core/UserLocale.h"
#include "testsupport/core/WorkbookReader.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <unistd.h>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

// Its 72 characters are more than the message column may be wide, so the layout test can expect
// this text to wrap onto a second line.
const QString kLongMessage = QStringLiteral("Divergência no percentual de desconto (QXPEDIECF.PERDESC), produto 502 2");

// The figures and item numbers default to no value, which is how a test asks for empty cells. The
// explanation stays unset here; explainedFinding adds one to the result.
Finding makeFinding(const char* check, const QString& message, std::optional<double> expected = {},
                    std::optional<double> found = {}, std::optional<double> difference = {},
                    std::optional<qint64> numseq = {}, std::optional<qint64> codprod = {},
                    std::optional<qint64> codprodmp = {})
{
    Finding finding;
    finding.check = QString::fromLatin1(check);
    finding.message = message;
    finding.expected = expected;
    finding.found = found;
    finding.difference = difference;
    finding.numseq = numseq;
    finding.codprod = codprod;
    finding.codprodmp = codprodmp;
    return finding;
}

// Three sales: one with findings (one naming an item, one a basket component, one with no figures), one
// clean, and one whose checks stopped with an error after a finding.
std::vector<AuditedSale> threeSales()
{
    AuditedSale inconsistent{
        .identity = {.numpedecf = 1041, .numcupom = 88012, .numcaixafiscal = 7, .data = QDate(2026, 3, 1)}};
    inconsistent.status = AuditedSaleStatus::Inconsistent;
    // The figures are sums of powers of two (2.5, 10.125, -0.125), so a double holds them exactly
    // and the cells' texts can be compared digit by digit.
    inconsistent.findings = {
        makeFinding("ValidaPerDesc", kLongMessage, 2.5, 2, -0.5, 2, 502),
        makeFinding("ValidaCestaCusto", QStringLiteral("Divergência no custo da cesta"), 10.125, 10, -0.125, 3, 900,
                    901),
        makeFinding("ValidaVlAtend", QStringLiteral("Divergência sem valores")),
    };
    // The status is left at its default, which the sales sheet is expected to show as "sem
    // divergências".
    AuditedSale clean{
        .identity = {.numpedecf = 1042, .numcupom = 88013, .numcaixafiscal = 7, .data = QDate(2026, 3, 2)}};
    // No coupon and a null QDate: both cells must come out empty, not as 0 or as some first day of
    // the calendar.
    AuditedSale failed{.identity = {.numpedecf = 1043, .numcupom = std::nullopt, .numcaixafiscal = 3, .data = {}}};
    failed.status = AuditedSaleStatus::CheckFailed;
    failed.error = QStringLiteral("Floating point division by zero");
    // The infinite figure has no numeric form in a worksheet, so the findings sheet is expected to
    // hold it as the text "inf".
    failed.findings = {makeFinding("ValidaVlTotal", QStringLiteral("Divergência infinita"), 1,
                                   std::numeric_limits<double>::infinity())};
    return {inconsistent, clean, failed};
}

// What run writes on the standard error.
QByteArray standardErrorOf(const std::function<void()>& run)
{
    // The redirection works on the descriptor, not on a stream object, so it also catches what a C
    // library prints by itself. The descriptor is restored after run returns, so run must not let
    // an exception out; the caller below wraps the failing code in ErrorOf for that.
    QTemporaryFile capture;
    EXPECT_TRUE(capture.open());
    // Text already buffered belongs to the old destination and has to leave before the descriptor
    // changes, or it would be counted as output of run.
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(capture.handle(), STDERR_FILENO);
    run();
    // Flushed while the descriptor still points at the capture; later, the buffered text would go
    // to the real standard error and the capture would miss it.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // Read by name while the capture is still in scope, because QTemporaryFile deletes its file
    // when it is destroyed.
    return ReadBytes(capture.fileName());
}

// The spaces and accents in the file name make the tests that use this helper cover such paths
// too. The file lies in the caller's folder and goes away with it.
QString writeThreeSales(const QTemporaryDir& folder)
{
    const QString path = folder.filePath(QStringLiteral("relatório de auditoria.xlsx"));
    AuditWorkbook book(path);
    for (const AuditedSale& sale : threeSales())
        book.Add(sale);
    // Without this call nothing appears at the path: a workbook destroyed unsaved leaves the path
    // as it was.
    book.Save();
    return path;
}

TEST(AuditWorkbook, ListsEachFindingAndEachSaleWithNumbersAsNumbers)
{
    QTemporaryDir folder;
    const std::vector<ReadSheet> sheets = ReadWorkbook(writeThreeSales(folder));
    // The sheet order is part of the contract: the tests pick sheets by position, here 1 for the
    // findings and 2 for the sales, and the print titles refer to them by position as well.
    ASSERT_EQ(SheetNames(sheets), QStringList({QStringLiteral("Resumo"), QStringLiteral("Divergências"),
                                               QStringLiteral("Vendas"), QStringLiteral("Explicações")}));
    const ReadSheet& findings = sheets[1];
    const ReadSheet& sales = sheets[2];

    EXPECT_EQ(findings.Row(1).join(u'|'),
              QStringLiteral("Venda|Cupom|Caixa|Data|Verificação|Item|Produto|Componente|Esperado|Encontrado|Diferença|"
                             "Mensagem"));
    // The header and one row per finding: three from sale 1041, none from 1042, one from 1043.
    ASSERT_EQ(findings.RowCount(), 5);
    EXPECT_EQ(findings.Row(2),
              QStringList({QStringLiteral("1041"), QStringLiteral("88012"), QStringLiteral("7"),
                           QStringLiteral("datetime.datetime(2026, 3, 1, 0, 0)"), QStringLiteral("ValidaPerDesc"),
                           QStringLiteral("2"), QStringLiteral("502"), QString(), QStringLiteral("2.5"),
                           QStringLiteral("2"), QStringLiteral("-0.5"), kLongMessage}));
    // Skips the five columns from Venda to Verificação and compares the six from Item to
    // Diferença. This finding is the one that names a component, 901 beside its product 900.
    EXPECT_EQ(findings.Row(3).mid(5, 6),
              QStringList({QStringLiteral("3"), QStringLiteral("900"), QStringLiteral("901"), QStringLiteral("10.125"),
                           QStringLiteral("10"), QStringLiteral("-0.125")}));
    // No figures: empty cells, not zeros.
    EXPECT_EQ(findings.Row(4).mid(5), QStringList(6, QString()) << QStringLiteral("Divergência sem valores"));
    EXPECT_EQ(findings.Row(4).size(), 12);
    // A sale with no coupon or date keeps those cells empty; a figure no spreadsheet number holds is text.
    EXPECT_EQ(findings.Row(5).mid(0, 4),
              QStringList({QStringLiteral("1043"), QString(), QStringLiteral("3"), QString()}));
    // At gives a null pointer for a cell that is not there, so the test stops here before it reads
    // through one.
    ASSERT_NE(findings.At(5, 10), nullptr);
    EXPECT_EQ(findings.At(5, 10)->type, QStringLiteral("s"));
    EXPECT_EQ(findings.At(5, 10)->text, QStringLiteral("inf"));

    // A column counted from 1, the type the reader reports (n for a number, d for a date, s for a
    // text) and the cell's number format.
    struct Typed {
        int column;
        const char* type;
        const char* format;
    };
    // Types are checked apart from the texts because a number stored as text would read the same
    // in Row. Columns 5 and 8 are left out: the check's name, and the component this finding
    // lacks. The figures' format shows two to six decimals, so 2.5 appears as 2.50 and 10.125 in
    // full.
    for (const Typed& cell :
         {Typed{1, "n", "0"}, Typed{2, "n", "0"}, Typed{3, "n", "0"}, Typed{4, "d", "dd/mm/yyyy"}, Typed{6, "n", "0"},
          Typed{7, "n", "0"}, Typed{9, "n", "#,##0.00####"}, Typed{10, "n", "#,##0.00####"},
          Typed{11, "n", "#,##0.00####"}, Typed{12, "s", "General"}}) {
        const ReadCell* read = findings.At(2, cell.column);
        ASSERT_NE(read, nullptr) << cell.column;
        EXPECT_EQ(read->type, QLatin1String(cell.type)) << cell.column;
        EXPECT_EQ(read->numberFormat, QLatin1String(cell.format)) << cell.column;
    }

    EXPECT_EQ(sales.Row(1).join(u'|'), QStringLiteral("Venda|Cupom|Caixa|Data|Situação|Divergências|Erro"));
    // The header and one row per sale; the clean sale is listed here although it has no row among
    // the findings.
    ASSERT_EQ(sales.RowCount(), 4);
    EXPECT_EQ(sales.Row(2).mid(4), QStringList({QStringLiteral("com divergências"), QStringLiteral("3")}));
    // The row ends at its count: the error column stays empty and Row gives no seventh text for
    // it. The count itself is a written 0, unlike the figures a finding lacks.
    EXPECT_EQ(sales.Row(3), QStringList({QStringLiteral("1042"), QStringLiteral("88013"), QStringLiteral("7"),
                                         QStringLiteral("datetime.datetime(2026, 3, 2, 0, 0)"),
                                         QStringLiteral("sem divergências"), QStringLiteral("0")}));
    // The finding made before the error still counts, so a stopped sale can show both a count and
    // an error text.
    EXPECT_EQ(sales.Row(4).mid(4), QStringList({QStringLiteral("erro na verificação"), QStringLiteral("1"),
                                                QStringLiteral("Floating point division by zero")}));
    EXPECT_EQ(sales.At(3, 6)->type, QStringLiteral("n"));
}

// The sheets' look, as openpyxl reads it: header row bold, frozen and filtered; column widths.
QJsonObject readLayout(const QString& path)
{
    // Collects one JSON object per sheet, keyed by its title. Row heights are keyed by the row
    // number as text, since JSON keys are strings. A filter comes as the column's position counted
    // from 0, the operator and the value compared.
    const char* const script = R"(
import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
out = {}
for sheet in book.worksheets:
    out[sheet.title] = {'freeze': sheet.freeze_panes, 'filter': sheet.auto_filter.ref,
                        'bold': [bool(cell.font.b) for cell in sheet[1]],
                        'bodyBold': any(bool(cell.font.b) for row in sheet.iter_rows(min_row=2) for cell in row),
                        'widths': {key: dim.width for key, dim in sheet.column_dimensions.items()},
                        'hidden': [r for r, dim in sheet.row_dimensions.items() if dim.hidden],
                        'heights': {str(r): dim.height for r, dim in sheet.row_dimensions.items() if dim.height},
                        'filtered': [[f.colId, c.operator, c.val] for f in sheet.auto_filter.filterColumn
                                     for c in (f.customFilters.customFilter if f.customFilters else [])],
                        'wrapped': [cell.coordinate for row in sheet.iter_rows() for cell in row
                                    if cell.alignment.wrap_text]}
sys.stdout.write(json.dumps(out))
)";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), path});
    // A failed run is recorded but does not stop the caller: the object returned is then empty and
    // the lookups in it give empty values.
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// Integers a spreadsheet number holds exactly stay numbers; larger ones, and a sale number that is
// no integer, are text with every digit; a sale that could not be loaded says so.
TEST(AuditWorkbook, IntegersBeyondADoublesPrecisionAreTextWithEveryDigit)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("grandes.xlsx"));
    AuditedSale large;
    // This is 2^53 + 1, the first positive integer a double cannot hold; stored as a number it
    // would turn into 9007199254740992 and name another sale. The coupon below is 2^53 itself,
    // still exact, and so stays a number.
    large.identity.numpedecf = 9007199254740993;
    large.identity.numcupom = 9007199254740992;
    AuditedSale fractional;
    // The sale's number travels as text in numberText, as numpedecf holds integers. The sheet
    // shows that text in the Venda column, with the load error in the last one.
    fractional.identity.numberText = QStringLiteral("100060.5");
    fractional.status = AuditedSaleStatus::LoadFailed;
    fractional.error = QStringLiteral("O NUMPEDECF da venda, 100060.5, não é um número inteiro.");
    {
        AuditWorkbook book(path);
        book.Add(large);
        book.Add(fractional);
        book.Save();
    }
    const std::vector<ReadSheet> sheets = ReadWorkbook(path);
    ASSERT_EQ(sheets.size(), 4u); // the summary, the findings, the sales, the explanations
    const ReadSheet& sales = sheets[2];
    ASSERT_NE(sales.At(2, 1), nullptr);
    EXPECT_EQ(sales.At(2, 1)->type, QStringLiteral("s"));
    EXPECT_EQ(sales.At(2, 1)->text, QStringLiteral("9007199254740993"));
    ASSERT_NE(sales.At(2, 2), nullptr);
    EXPECT_EQ(sales.At(2, 2)->type, QStringLiteral("n"));
    EXPECT_EQ(sales.At(2, 2)->text, QStringLiteral("9007199254740992"));
    // Cells are read with value(), which gives an empty text for a short row, so a missing cell
    // fails the comparison without stopping the test.
    EXPECT_EQ(sales.Row(3).value(0), QStringLiteral("100060.5"));
    EXPECT_EQ(sales.Row(3).value(4), QStringLiteral("erro na carga"));
    EXPECT_EQ(sales.Row(3).value(6), fractional.error);
}

TEST(AuditWorkbook, HeaderRowIsBoldFrozenAndFilteredAndColumnsFitTheirTexts)
{
    QTemporaryDir folder;
    const QJsonObject layout = readLayout(writeThreeSales(folder));
    struct Expected {
        const char* sheet;
        const char* filter;
        int columns;
    };
    // The filter spans the header and the data: A1:L5 is twelve columns by a header and four
    // findings, A1:G4 seven columns by a header and three sales.
    for (const Expected& expected : {Expected{"Divergências", "A1:L5", 12}, Expected{"Vendas", "A1:G4", 7}}) {
        const QJsonObject sheet = layout.value(QString::fromUtf8(expected.sheet)).toObject();
        // A pane frozen at A2 keeps row 1 in view, as A2 is the first cell that scrolls.
        EXPECT_EQ(sheet.value(QStringLiteral("freeze")).toString(), QStringLiteral("A2")) << expected.sheet;
        EXPECT_EQ(sheet.value(QStringLiteral("filter")).toString(), QLatin1String(expected.filter)) << expected.sheet;
        // Comparing the whole list checks the number of header cells as well as their weight: one
        // cell more or less fails it.
        EXPECT_EQ(sheet.value(QStringLiteral("bold")).toVariant().toList(),
                  QVariantList(expected.columns, QVariant(true)))
            << expected.sheet;
        EXPECT_FALSE(sheet.value(QStringLiteral("bodyBold")).toBool()) << expected.sheet;
    }
    const QJsonObject findings = layout.value(QStringLiteral("Divergências")).toObject();
    const QJsonObject widths = findings.value(QStringLiteral("widths")).toObject();
    // The message wraps in a column of its own width, its row as tall as its lines; the others fit
    // their texts, their headers reading upwards.
    const double message = widths.value(QStringLiteral("L")).toDouble();
    // The width has to lie from 40 up to below the message's 72 characters, so the text needs more
    // than one line without squeezing the column.
    EXPECT_LT(message, kLongMessage.size());
    EXPECT_GE(message, 40);
    const QJsonObject heights = findings.value(QStringLiteral("heights")).toObject();
    // Taken at 13 points a line, two lines need at least 26 points. Row 2 holds the long message
    // and must reach that; row 3 holds a short one and must stay below.
    EXPECT_GE(heights.value(QStringLiteral("2")).toDouble(), 2 * 13) << "two lines of the long message";
    EXPECT_LT(heights.value(QStringLiteral("3")).toDouble(), 2 * 13) << "one line of a short one";
    // Turned upwards, a header needs height in place of width. At 6 points a letter, the ten
    // letters of "Componente" need at least 60 points.
    EXPECT_GE(heights.value(QStringLiteral("1")).toDouble(), 6 * QStringLiteral("Componente").size())
        << "the headers read upwards in full";
    const QVariantList wrapped = findings.value(QStringLiteral("wrapped")).toVariant().toList();
    EXPECT_TRUE(wrapped.contains(QStringLiteral("L2")) && !wrapped.contains(QStringLiteral("E2")));
    EXPECT_GE(widths.value(QStringLiteral("E")).toDouble(), QStringLiteral("ValidaCestaCusto").size());
    EXPECT_GE(widths.value(QStringLiteral("D")).toDouble(), 10); // dd/mm/yyyy
    // The Caixa column stays narrow because its upright header does not widen it; that leaves the
    // page's width to the message.
    EXPECT_LT(widths.value(QStringLiteral("C")).toDouble(), message / 3);

    // The list of sales keeps every sale, filtered to those with findings or errors: the clean one
    // (row 3) hidden, so that it stays on screen a filter away and out of the print-out.
    const QJsonObject sales = layout.value(QStringLiteral("Vendas")).toObject();
    // The file format stores a filter as a rule and a row's visibility as a separate flag, so the
    // workbook has to write both: with the rule alone, the clean row would still show when the
    // file is opened.
    EXPECT_EQ(sales.value(QStringLiteral("hidden")).toVariant().toList(), QVariantList{3});
    // Position 4 counted from 0 is the fifth column, Situação. Excluding one status, and not
    // listing the wanted ones, keeps the sales with findings and those that ended in an error.
    EXPECT_EQ(sales.value(QStringLiteral("filtered")).toVariant().toList(),
              (QVariantList{QVariantList{4, QStringLiteral("notEqual"), QStringLiteral("sem divergências")}}));
    EXPECT_EQ(findings.value(QStringLiteral("hidden")).toVariant().toList(), QVariantList());
}

TEST(AuditWorkbook, AFailedOrUnsavedReportLeavesTheOldFileAndNothingElse)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("auditoria.xlsx"));
    // A recognisable old content, which is no workbook, so any write to the path before a
    // successful Save shows up in the comparisons below.
    WriteBytes(path, "relatório anterior");

    {
        // Created and destroyed without Save. The folder's listing is checked as well as the old
        // bytes, so a leftover working file would be noticed.
        AuditWorkbook unsaved(path);
    }
    EXPECT_EQ(ReadBytes(path), QByteArray("relatório anterior"));
    EXPECT_EQ(Entries(folder.path()), QStringList{QStringLiteral("auditoria.xlsx")});

    QString fullDisk;
    // Two results come out of one run: the error's message through the captured variable, and the
    // standard error as the return value.
    const QByteArray libraryLines = standardErrorOf([&] {
        fullDisk = ErrorOf([&] {
            // Declared before the workbook and therefore destroyed after it, so adding, saving and
            // the workbook's own cleanup all run under the limit, which ends before the results
            // are read.
            FullDisk full;
            AuditWorkbook book(path);
            for (const AuditedSale& sale : threeSales())
                book.Add(sale);
            book.Save();
        });
    });
    EXPECT_EQ(libraryLines, QByteArray()); // the error says it, in our words

    // Rows the library could not keep (it does not check those writes) fail the save too, said as
    // the export says them: here the file size limit that stands for a full disk.
    const QString rowsLost = ErrorOf([&] {
        FullDisk full;
        AuditWorkbook book(path);
        // Fifty copies of a sale with three findings make 150 finding rows, so the limit is met by
        // far more row data than the three sales above produce.
        for (int copy = 0; copy < 50; ++copy)
            book.Add(threeSales().front());
        book.Save();
    });
    // The whole text is compared, its reason being the one for EFBIG, the error the system gives
    // for a write past the file size limit.
    EXPECT_EQ(rowsLost, QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(path, FileErrorReason(EFBIG)));
    EXPECT_TRUE(fullDisk.startsWith(QStringLiteral("Não foi possível gravar o arquivo %1: ").arg(path)))
        << fullDisk.toStdString();
    EXPECT_EQ(ReadBytes(path), QByteArray("relatório anterior"));
    EXPECT_EQ(Entries(folder.path()), QStringList{QStringLiteral("auditoria.xlsx")});

    // One path is a folder and the other lies in a folder that does not exist. The constructor
    // itself has to throw, so the operator learns of it before a long audit runs, not at Save.
    for (const QString& unwritable : {folder.path(), folder.filePath(QStringLiteral("sem/pasta.xlsx"))}) {
        const QString message = ErrorOf([&] { AuditWorkbook book(unwritable); });
        EXPECT_TRUE(message.startsWith(QStringLiteral("Não foi possível gravar o arquivo %1: ").arg(unwritable)))
            << message.toStdString();
    }
    EXPECT_EQ(Entries(folder.path()), QStringList{QStringLiteral("auditoria.xlsx")});

    // Saved through a link: the link stays, the file it names gets the workbook.
    const QString link = folder.filePath(QStringLiteral("última auditoria.xlsx"));
    ASSERT_TRUE(QFile::link(path, link));
    AuditWorkbook replacing(link);
    // Saving with no sale added is valid too: it gives a workbook without data rows.
    replacing.Save();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    // An .xlsx file is a zip archive, which begins with the letters PK. Reading through the real
    // path, not the link, shows that the target was replaced.
    EXPECT_EQ(ReadBytes(path).left(2), QByteArray("PK"));
}

} // namespace

TEST(AuditWorkbook, PrintsLandscapeOnePageWideWithItsHeadingAndSummarisesThePeriodInAChart)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("auditoria.xlsx"));
    {
        // The connection text tests two rules at once. What stands before the @ must not reach the
        // page. The & of the store must be doubled, because a single one starts a header code and
        // "&12" would set the letter size; XML then escapes both, giving "LOJA&amp;&amp;12".
        AuditWorkbook book(
            path, AuditWorkbook::Stores::None,
            {QStringLiteral("auditor/segredo@LOJA&12"), QStringLiteral("Vendas de 01/03/2026 a 03/03/2026")});
        // The status follows from the findings, so the summary's count of sales with findings and
        // its count of findings cannot disagree in this data.
        const auto sale = [](qint64 number, int day, std::vector<Finding> findings) {
            AuditedSale audited{
                .identity = {
                    .numpedecf = number, .numcupom = number, .numcaixafiscal = 1, .data = QDate(2026, 3, day)}};
            audited.status = findings.empty() ? AuditedSaleStatus::Clean : AuditedSaleStatus::Inconsistent;
            audited.findings = std::move(findings);
            return audited;
        };
        const Finding receivables = makeFinding("ComparaContasAReceber", QStringLiteral("a"), 10, 11, 1);
        const Finding discount = makeFinding("ValidaPerDesc", QStringLiteral("b"), 2.5, 2, -0.5, 1, 501);
        // One sale with two findings separates the two totals: the summary must count 2 sales with
        // findings but 3 findings.
        book.Add(sale(1, 1, {receivables, discount}));
        book.Add(sale(2, 1, {}));
        book.Add(sale(3, 2, {}));
        book.Add(sale(4, 3, {receivables}));
        book.Save();
    }

    const std::vector<ReadSheet> sheets = ReadWorkbook(path);
    ASSERT_EQ(SheetNames(sheets).value(0), QStringLiteral("Resumo"));
    const ReadSheet& summary = sheets[0];
    EXPECT_EQ(summary.Row(1), (QStringList{QStringLiteral("Vendas auditadas"), QStringLiteral("4")}));
    EXPECT_EQ(summary.Row(2), (QStringList{QStringLiteral("Vendas com divergências"), QStringLiteral("2")}));
    EXPECT_EQ(summary.Row(4), (QStringList{QStringLiteral("Divergências"), QStringLiteral("3")}));
    // Each check beside its count with what it does; then, below the chart, per day: the day, its
    // sales, those with findings, then the ten checks in their run order.
    const AuditSummaryLayout layout = SummaryLayout(4, int(kChecks.size()));
    EXPECT_EQ(summary.Row(6), (QStringList{QStringLiteral("Verificação"), QStringLiteral("Divergências"),
                                           QStringLiteral("Descrição")}));
    // Positions in kChecks: 2 is ComparaContasAReceber, found in sales 1 and 4, and 5 is
    // ValidaPerDesc, found once. The other checks are listed with 0. Reordering the checks changes
    // these positions and the chart's columns below.
    for (std::size_t c = 0; c < kChecks.size(); ++c)
        EXPECT_EQ(summary.Row(7 + int(c)).mid(0, 3), (QStringList{QLatin1String(kChecks[c].name),
                                                                  c == 2   ? QStringLiteral("2")
                                                                  : c == 5 ? QStringLiteral("1")
                                                                           : QStringLiteral("0"),
                                                                  QString::fromUtf8(kChecks[c].description)}));
    const int days = layout.daysRow + 1; // the days' header, counted from 1
    EXPECT_EQ(summary.Row(days).mid(0, 4),
              (QStringList{QStringLiteral("Dia"), QStringLiteral("Vendas"), QStringLiteral("Com divergências"),
                           QStringLiteral("ValidaCustos")}));
    // Takes the sales, those with findings and the first three checks. On day 1 two sales ran, one
    // had findings, and ComparaContasAReceber found one; its ValidaPerDesc lies further right,
    // outside the five cells compared.
    EXPECT_EQ(summary.Row(days + 1).mid(1, 5), (QStringList{"2", "1", "0", "0", "1"}));
    // A day whose sales are all clean keeps its row, so the chart shows it as a day without
    // findings and not as a gap.
    EXPECT_EQ(summary.Row(days + 2).mid(1, 5), (QStringList{"1", "0", "0", "0", "0"}));
    EXPECT_EQ(summary.Row(days + 3).mid(1, 5), (QStringList{"1", "1", "0", "0", "1"}));
    EXPECT_EQ(summary.RowCount(), days + 3);
    // Row 17 is the first after the ten checks, which fill rows 7 to 16. Text in this range would
    // lie beside or behind the chart.
    for (int row = 17; row < days; ++row)
        EXPECT_EQ(summary.Row(row), QStringList()) << "the chart's rows are empty: " << row;

    // Every sheet landscape on A4, one page wide, the connection without its user and password, the
    // sheet and the period above, the page numbers below.
    for (int sheet = 1; sheet <= 4; ++sheet) {
        SCOPED_TRACE(sheet);
        const QByteArray xml = ArchivePart(path, QStringLiteral("xl/worksheets/sheet%1.xml").arg(sheet)).value_or("");
        EXPECT_TRUE(xml.contains("<pageSetUpPr fitToPage=\"1\"/>"));
        EXPECT_TRUE(xml.contains("orientation=\"landscape\""));
        EXPECT_TRUE(xml.contains("paperSize=\"9\""));
        // Zero leaves the number of pages in height open: the sheet shrinks to one page in width
        // and runs on for as many pages as its rows need.
        EXPECT_TRUE(xml.contains("fitToHeight=\"0\""));
        // In a header &L, &C and &R start the left, centre and right parts, and in the footer &P
        // and &N give the page and the page count; in the XML each & is written as &amp;.
        EXPECT_TRUE(xml.contains("<oddHeader>&amp;LLOJA&amp;&amp;12&amp;C"));
        EXPECT_TRUE(xml.contains("&amp;RVendas de 01/03/2026 a 03/03/2026</oddHeader>"));
        EXPECT_TRUE(xml.contains("<oddFooter>&amp;CPágina &amp;P de &amp;N</oddFooter>"));
        EXPECT_FALSE(xml.contains("segredo")) << "no password on any page";
    }
    // The header row of the two lists on every page.
    const QByteArray workbook = ArchivePart(path, QStringLiteral("xl/workbook.xml")).value_or("");
    // localSheetId counts the sheets from 0, so 1 is the findings and 2 the sales. The accented
    // name is in quotes, as a sheet name in a formula needs them unless it is plain.
    EXPECT_TRUE(workbook.contains("\"_xlnm.Print_Titles\" localSheetId=\"1\">'Divergências'!$1:$1</definedName>"));
    EXPECT_TRUE(workbook.contains("\"_xlnm.Print_Titles\" localSheetId=\"2\">Vendas!$1:$1</definedName>"));

    // The chart of the findings per day: columns stacked, one series per check that found something,
    // named by the summary's header and drawn from its rows of the days.
    const QByteArray chart = ArchivePart(path, QStringLiteral("xl/charts/chart1.xml")).value_or("");
    EXPECT_TRUE(chart.contains("<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"stacked\"/>"))
        << chart.left(600).constData();
    // Two of the ten checks found something; the eight with nothing but zeros get no series and so
    // do not crowd the legend.
    EXPECT_EQ(chart.count("<c:ser>"), 2);
    const QByteArray from = QByteArray::number(days + 1), to = QByteArray::number(days + 3);
    // The days' table starts with Dia, Vendas and Com divergências in A to C, so the check at
    // position c stands c columns after D: position 2 is F and position 5 is I.
    EXPECT_TRUE(chart.contains("<c:f>Resumo!$F$" + QByteArray::number(days) + "</c:f>"))
        << "the series of ComparaContasAReceber";
    EXPECT_TRUE(chart.contains("<c:f>Resumo!$F$" + from + ":$F$" + to + "</c:f>"));
    EXPECT_TRUE(chart.contains("<c:f>Resumo!$A$" + from + ":$A$" + to + "</c:f>"));
    EXPECT_TRUE(chart.contains("<c:f>Resumo!$I$" + from + ":$I$" + to + "</c:f>")) << "the series of ValidaPerDesc";
    // The days' axis shows them as dates, not as the spreadsheet's serial numbers.
    const qsizetype dayAxis = chart.indexOf("<c:catAx>");
    ASSERT_GE(dayAxis, 0) << chart.constData();
    // Cut to this one axis, so that the number format of the counts' axis or of a series cannot
    // satisfy the check.
    const QByteArray axis = chart.mid(dayAxis, chart.indexOf("</c:catAx>") - dayAxis);
    EXPECT_TRUE(axis.contains("<c:numFmt formatCode=\"dd/mm/yyyy\" sourceLinked=\"0\"/>")) << axis.constData();
    // The counts' gridlines at whole numbers: every one, up to the busiest day's two findings.
    const QByteArray counts = chart.mid(chart.indexOf("<c:valAx>"));
    // Day 1 has the most findings, two in one stack, so a step of 1 gives whole numbers without
    // crowding the axis.
    EXPECT_TRUE(counts.contains("<c:majorUnit val=\"1\"/>")) << counts.constData();
    EXPECT_TRUE(counts.contains("<c:numFmt formatCode=\"0\" sourceLinked=\"0\"/>"));
    // A readable size: over the summary's rows kept for it and most of its thirteen columns.
    const QByteArray drawing = ArchivePart(path, QStringLiteral("xl/drawings/drawing1.xml")).value_or("");
    // Reads one number of the drawing's position: it finds the first corner named by end, then the
    // child named by what, and takes the digits up to the next tag. A missing child gives -1,
    // which no expected position equals.
    const auto anchor = [&](const char* end, const char* what) {
        const QByteArray part = drawing.mid(drawing.indexOf(QByteArray("<xdr:") + end + ">"));
        const QByteArray open = QByteArray("<xdr:") + what + ">";
        const qsizetype at = part.indexOf(open);
        return at < 0 ? -1 : part.mid(at + open.size()).split('<').value(0).toInt();
    };
    // The drawing counts rows and columns from 0, as the layout does, so the two compare without
    // the "+ 1" that Row needs.
    EXPECT_EQ(anchor("from", "row"), layout.chartRow) << drawing.constData();
    EXPECT_EQ(anchor("from", "col"), 0);
    EXPECT_GE(anchor("to", "col"), 10);
    EXPECT_EQ(anchor("to", "row"), layout.chartRow + AuditSummaryLayout::kChartRows);
}

namespace {

// A finding of ComparaPVendaEmVlSubTotItem on item 1 with its derivation as the check records one:
// two inputs read and one NULL, one term, the result beyond the tolerance.
Finding explainedFinding()
{
    // The difference is computed in doubles on purpose and carries their rounding,
    // 0.35000000000000142, while the explanation states 0.35. The test can then tell which of the
    // two the workbook wrote.
    Finding finding = makeFinding("ComparaPVendaEmVlSubTotItem", QStringLiteral("Divergência no subtotal do item"),
                                  26.04235, 26.39235, 26.39235 - 26.04235, 1, 502);
    Explanation explanation;
    explanation.operation = QStringLiteral("QT × PVENDA do item");
    // Gives an input its field's name, its source (the record set, row 1, item 1 and the field
    // again), the value as text and whether it was read as NULL.
    const auto input = [](const char* field, const char* value, bool null = false) {
        return ExplanationInput{QString::fromLatin1(field),
                                {QStringLiteral("cdsQXPEDIECF"), 1, 1, QString::fromLatin1(field)},
                                QString::fromLatin1(value),
                                null};
    };
    explanation.inputs = {input("QT", "2"), input("PVENDA", "13.021175"), input("VLDESCONTO", "0", true)};
    // The term names its inputs by position: 0 and 1 are QT and PVENDA, and 2 × 13.021175 =
    // 26.04235. VLDESCONTO, at position 2, was read but enters no term.
    explanation.terms = {{QStringLiteral("QT × PVENDA"), {0, 1}, QStringLiteral("26.04235"), QString()}};
    explanation.expected = QStringLiteral("26.04235");
    explanation.found = QStringLiteral("26.39235");
    explanation.difference = QStringLiteral("0.35");
    // The difference of 0.35 is larger than this tolerance, shown as "até 0,21", so the figures
    // agree with there being a finding.
    explanation.tolerance = ExplanationTolerance::UpTo021;
    // Held by a shared pointer to a constant: copies of the finding refer to this one explanation,
    // and none of them can change it.
    finding.explanation = std::make_shared<const Explanation>(explanation);
    return finding;
}

// The status is Inconsistent even for an empty list of findings, so a test that wants a clean sale
// has to set it afterwards. The store stays empty for workbooks that list no stores.
AuditedSale saleOf(std::vector<Finding> findings, const QString& store = {})
{
    AuditedSale sale{.identity = {.numpedecf = 1041, .numcupom = 88012, .numcaixafiscal = 7, .data = QDate(2026, 3, 1)},
                     .status = AuditedSaleStatus::Inconsistent,
                     .findings = std::move(findings),
                     .store = store};
    return sale;
}

} // namespace

// How each row of a worksheet is laid out, as its <row> element's attributes: "1" -> ` r="1" ht=...`.
std::map<int, QByteArray> rowAttributes(const QString& path, int sheet)
{
    const QByteArray xml = ArchivePart(path, QStringLiteral("xl/worksheets/sheet%1.xml").arg(sheet)).value_or("");
    std::map<int, QByteArray> rows;
    // The space in the search text keeps other elements whose names begin with "row" out of the
    // result.
    for (qsizetype at = xml.indexOf("<row "); at >= 0; at = xml.indexOf("<row ", at + 1)) {
        // Starts right after "<row" and so keeps the leading space, which lets callers search for
        // whole attributes such as ` hidden="1"` wherever they stand in the element.
        const QByteArray element = xml.mid(at + 4, xml.indexOf('>', at) - at - 4);
        const qsizetype number = element.indexOf(" r=\"") + 4;
        rows[element.mid(number, element.indexOf('"', number) - number).toInt()] = element;
    }
    return rows;
}

// Each finding is one line of the explanations, below a closed group of rows with its message, the
// inputs with their sources and the terms: the line prints, the group opens on screen with one
// click. Values are numbers; a finding without an explanation has its figures and message only. The
// findings sheet's difference is the exact one, as a number.
TEST(AuditWorkbook, ExplainsEachFindingOnALineWithItsDerivationInAClosedGroup)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("explicado.xlsx"));
    {
        AuditWorkbook book(path);
        book.Add(saleOf({explainedFinding(), makeFinding("ComparaContasAReceber", QStringLiteral("Sem explicação"),
                                                         219.97, 224.97, 224.97 - 219.97)}));
        book.Save();
    }
    const std::vector<ReadSheet> sheets = ReadWorkbook(path);
    ASSERT_EQ(sheets.size(), 4u);
    const ReadSheet& findings = sheets[1];
    const ReadSheet& explained = sheets[3];
    ASSERT_NE(findings.At(2, 11), nullptr);
    EXPECT_EQ(findings.At(2, 11)->type, QStringLiteral("n"));
    EXPECT_EQ(findings.At(2, 11)->text, QStringLiteral("0.35")) << "not the doubles' 0.35000000000000142";
    EXPECT_EQ(findings.At(3, 11)->text, QStringLiteral("5"));

    const QString date = QStringLiteral("datetime.datetime(2026, 3, 1, 0, 0)");
    const QStringList sale{"1041", "88012", "7", date};
    // The eight columns from Venda to Componente. A group's cells begin in the ninth, under
    // Operação, and its empty first column is what tells its rows from a finding's line further
    // down.
    const QStringList none(8, QString()); // the line's columns before the operation's, empty in a group
    // Row 1 is the header. The first finding takes rows 2 to 9: its message, a heading and three
    // inputs, a heading and one term, then its line. The second takes rows 10 and 11, with no
    // headings because it has nothing to list under them.
    const std::vector<QStringList> rows{
        {"Venda", "Cupom", "Caixa", "Data", "Verificação", "Item", "Produto", "Componente", "Operação", "Esperado",
         "Encontrado", "Diferença", "Tolerância"},
        none + QStringList{"Mensagem", "Divergência no subtotal do item"},
        none + QStringList{"Entrada", "Valor", "Origem"},
        none + QStringList{"QT", "2", "cdsQXPEDIECF, linha 1, item 1, QT"},
        none + QStringList{"PVENDA", "13.021175", "cdsQXPEDIECF, linha 1, item 1, PVENDA"},
        none + QStringList{"VLDESCONTO", "0", "cdsQXPEDIECF, linha 1, item 1, VLDESCONTO (nulo, lido como 0)"},
        none + QStringList{"Termo", "Valor", "Soma"},
        none + QStringList{"QT × PVENDA", "26.04235"},
        sale + QStringList{"ComparaPVendaEmVlSubTotItem", "1", "502", "", "QT × PVENDA do item", "26.04235", "26.39235",
                           "0.35", "até 0,21"},
        none + QStringList{"Mensagem", "Sem explicação"},
        sale + QStringList{"ComparaContasAReceber", "", "", "", "", "219.97", "224.97", "5", "exata"},
    };
    ASSERT_EQ(explained.RowCount(), int(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r)
        EXPECT_EQ(explained.Row(int(r) + 1), rows[r]) << "row " << r + 1;
    // Row compares texts alone, so these cells are checked for being numbers too: the values of
    // QT, PVENDA and the term, then the expected value and the difference of the first line and
    // the difference of the second.
    for (const auto& [row, column] : {std::pair{4, 10}, {5, 10}, {8, 10}, {9, 10}, {9, 12}, {11, 12}}) {
        ASSERT_NE(explained.At(row, column), nullptr);
        EXPECT_EQ(explained.At(row, column)->type, QStringLiteral("n")) << row << "," << column;
    }

    // The groups closed: their rows hidden at level 1, the finding's line below each marked collapsed,
    // the header and the lines shown.
    const std::map<int, QByteArray> layout = rowAttributes(path, 4);
    ASSERT_EQ(int(layout.size()), explained.RowCount());
    for (const auto& [row, attributes] : layout) {
        SCOPED_TRACE(attributes.toStdString());
        // A row with a sale number in its first column is a finding's line; the header counts as
        // shown as well, but it closes no group and so must not be marked collapsed.
        const bool line = row == 1 || !explained.Row(row).value(0).isEmpty();
        EXPECT_EQ(attributes.contains(" hidden=\"1\""), !line);
        EXPECT_EQ(attributes.contains(" outlineLevel=\"1\""), !line);
        EXPECT_EQ(attributes.contains(" collapsed=\"1\""), line && row > 1);
    }
    const QByteArray xml = ArchivePart(path, QStringLiteral("xl/worksheets/sheet4.xml")).value_or("");
    EXPECT_TRUE(xml.contains("outlineLevelRow=\"1\"")) << "the outline's buttons shown";
    EXPECT_FALSE(xml.contains("<autoFilter")) << "a filter would take the groups' rows for findings";
}

// The summary's parts follow from its lines and the number of checks: a check or a line more moves
// what comes after it and overwrites nothing.
TEST(AuditWorkbook, TheSummarysRowsFollowFromItsLinesAndTheChecks)
{
    // The counts fill rows 0 to lines - 1, so row "lines" is the blank one. With 4 lines the
    // checks' header can start at row 5 at the earliest, which is row 6 of the sheet in the test
    // above.
    for (const int lines : {4, 5, 6}) {
        for (const int checks : {10, 11, 12, 40}) {
            SCOPED_TRACE(QStringLiteral("%1 linhas, %2 verificações").arg(lines).arg(checks).toStdString());
            const AuditSummaryLayout layout = SummaryLayout(lines, checks);
            EXPECT_GT(layout.checksRow, lines - 1 + 1) << "a blank row after the counts";
            // The header stands at checksRow and the checks on the rows after it, up to checksRow
            // + checks; the next row is the blank one, and the chart must begin below it.
            EXPECT_GT(layout.chartRow, layout.checksRow + checks + 1) << "the checks, then a blank row";
            EXPECT_GT(layout.daysRow, layout.chartRow + AuditSummaryLayout::kChartRows);
        }
    }

    // A line more (the filters of the view) moves the checks' table down by one, in a real workbook.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("filtrado.xlsx"));
    {
        // The third text of the heading holds the view's filters. Being set, it adds a fifth line
        // to the summary and a note to the middle part of the page header.
        AuditWorkbook book(path, AuditWorkbook::Stores::None,
                           {QStringLiteral("LOJA12"), QStringLiteral("Vendas de 01/03/2026"),
                            QStringLiteral("Verificação: ValidaPerDesc")});
        book.Add(saleOf({makeFinding("ValidaPerDesc", QStringLiteral("b"), 2.5, 2, -0.5)}));
        book.Save();
    }
    // A copy, because the vector returned by ReadWorkbook is gone at the end of this statement.
    const ReadSheet summary = ReadWorkbook(path).at(0);
    EXPECT_EQ(summary.Row(5), (QStringList{QStringLiteral("Filtros"), QStringLiteral("Verificação: ValidaPerDesc")}));
    EXPECT_EQ(summary.Row(SummaryLayout(5, int(kChecks.size())).checksRow + 1).value(0), QStringLiteral("Verificação"));
    EXPECT_EQ(summary.Row(SummaryLayout(5, int(kChecks.size())).daysRow + 1).value(0), QStringLiteral("Dia"));
    for (int sheet = 1; sheet <= 4; ++sheet) {
        const QByteArray xml = ArchivePart(path, QStringLiteral("xl/worksheets/sheet%1.xml").arg(sheet)).value_or("");
        EXPECT_TRUE(xml.contains("(filtros: Verificação: ValidaPerDesc)&amp;R")) << sheet;
    }
}

// A chain's pages name its stores and, where its heading names no period, the days of its sales.
TEST(AuditWorkbook, AChainsPagesNameItsStoresAndItsPeriod)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("lojas.xlsx"));
    {
        // No heading is given, so both parts of the page header must come from the data: the store
        // names from AddStore, and the period from the first and last dates of the sales, 1 and 3
        // March. Listing the stores also adds a fifth sheet.
        AuditWorkbook book(path, AuditWorkbook::Stores::Listed);
        AuditedSale first = saleOf({}, QStringLiteral("Loja A"));
        // Undoes the status set by saleOf, since this sale has no findings.
        first.status = AuditedSaleStatus::Clean;
        AuditedSale last =
            saleOf({makeFinding("ValidaPerDesc", QStringLiteral("b"), 2.5, 2, -0.5)}, QStringLiteral("Loja B & C"));
        last.identity.data = QDate(2026, 3, 3);
        book.Add(first);
        book.Add(last);
        // The stores are added after the sales, so the page header's text can be complete at Save
        // but not when the workbook is created.
        book.AddStore({QStringLiteral("Loja A"), QStringLiteral("sqlite:/a.db")});
        book.AddStore({QStringLiteral("Loja B & C"), QStringLiteral("sqlite:/b.db")});
        book.Save();
    }
    for (int sheet = 1; sheet <= 5; ++sheet) {
        const QByteArray xml = ArchivePart(path, QStringLiteral("xl/worksheets/sheet%1.xml").arg(sheet)).value_or("");
        EXPECT_TRUE(xml.contains("<oddHeader>&amp;LLojas: Loja A, Loja B &amp;&amp; C&amp;C")) << sheet;
        EXPECT_TRUE(xml.contains("&amp;RVendas de 01/03/2026 a 03/03/2026</oddHeader>")) << sheet;
    }
    // Many stores: as many names as the header has room for, and how many more.
    const QString many = folder.filePath(QStringLiteral("rede.xlsx"));
    {
        // The connection is left empty and the period is given. With no sale added, the period on
        // the page can come from nothing but this heading.
        AuditWorkbook book(many, AuditWorkbook::Stores::Listed, {QString(), QStringLiteral("Vendas de 01/03/2026")});
        for (int store = 1; store <= 40; ++store)
            book.AddStore({QStringLiteral("Loja %1").arg(store), QStringLiteral("sqlite:/%1.db").arg(store)});
        book.Save();
    }
    const QByteArray xml = ArchivePart(many, QStringLiteral("xl/worksheets/sheet1.xml")).value_or("");
    const qsizetype from = xml.indexOf("<oddHeader>&amp;L"), to = xml.indexOf("&amp;C", from);
    // 17 is the length of the opening text searched for above: 11 characters of "<oddHeader>", 5
    // of "&amp;" and the L. What remains is the left part alone, up to the code of the centre.
    const QString stores = QString::fromUtf8(xml.mid(from + 17, to - from - 17));
    EXPECT_TRUE(stores.startsWith(QStringLiteral("Lojas: Loja 1, Loja 2, "))) << stores.toStdString();
    // The list must break off after a whole name and end with the number of stores not named; a
    // name cut in half would not match.
    EXPECT_TRUE(stores.contains(QRegularExpression(QStringLiteral("Loja \\d+ e mais \\d+$")))) << stores.toStdString();
    EXPECT_LE(stores.size(), 90);
    EXPECT_TRUE(xml.contains("&amp;RVendas de 01/03/2026</oddHeader>"));
}

// The workbook is the same bytes with the C library in the user's locale (comma decimals) as in C:
// the library prints its numbers with printf.
TEST(AuditWorkbook, IsTheSameBytesInPortugueseAsInC)
{
    const BuiltLocale portuguese;
    ASSERT_TRUE(portuguese.Built()) << portuguese.Error().toStdString();
    QTemporaryDir folder;
    // Both calls write the same sales and heading, so the locale is what differs between the two
    // files, apart from their names.
    const auto write = [&](const QString& name) {
        const QString path = folder.filePath(name);
        AuditWorkbook book(path, AuditWorkbook::Stores::None,
                           {QStringLiteral("LOJA12"), QStringLiteral("Vendas de 01/03/2026 a 03/03/2026"),
                            QStringLiteral("Caixa: 7")});
        for (const AuditedSale& sale : threeSales())
            book.Add(sale);
        book.Add(saleOf({explainedFinding()}));
        book.Save();
        return path;
    };
    // Written before the other locale is set, as the reference for the comparison.
    const QString inC = write(QStringLiteral("c.xlsx"));
    QString inPortuguese;
    {
        // Lives for this block, so that the comparison afterwards runs outside it.
        const CLibraryLocale locale(portuguese);
        ASSERT_TRUE(locale.Active());
        char text[16];
        // Shows that printf really writes a decimal comma now. If the locale had not taken effect,
        // the two files would be equal and the test would pass without having tried anything.
        std::snprintf(text, sizeof text, "%.2f", 0.35);
        ASSERT_STREQ(text, "0,35");
        inPortuguese = write(QStringLiteral("pt.xlsx"));
    }
    // Compares the archives part by part, so a failure names the parts that differ. A figure
    // written as 2,5 in a sheet's XML would show up here.
    EXPECT_EQ(DifferingParts(inC, inPortuguese), QStringList());
}
