// The audit workbook of --report and the window's Salvar relatório: a run's sales and findings, numbers as numbers.
#include "export/AuditWorkbook.h"

#include "checks/Explanation.h"
#include "checks/FindingFields.h"
#include "checks/uConsistencias.h"
#include "platform/workbook/XlsxWriter.h"

#include <QDate>
#include <QLocale>
#include <QStringList>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <vector>

namespace nuvexo {

namespace {

// A column of a sheet: its header and how wide its texts have been so far.
struct Column {
    QString header;
    int width = 0;
};

// Two decimals, and up to four more where the figure has them: a divergence of 0.001 must not read 0.00.
constexpr char kFiguresFormat[] = "#,##0.00####";
// An explanation's values with every decimal they have, up to a double's 15 significant digits.
constexpr char kExactFormat[] = "#,##0.00#############";
constexpr char kDateFormat[] = "dd/mm/yyyy";
constexpr int kWidestColumn = 100; // a long message is cut on screen, not in its cell
// The findings' message column, and how many characters of a message a line of it holds.
constexpr int kMessageWidth = 61;
constexpr int kMessageCharacters = 68;
// The explanations' operation column, where the names of the inputs and terms wrap too.
constexpr int kOperationWidth = 44;
constexpr int kOperationCharacters = 50;
constexpr double kLineHeight = 13.5; // points: a line of the default font, without the default row's air

// Integers up to this are exact as the spreadsheet's numbers; larger ones are stored as text.
constexpr qint64 kExactInteger = qint64(1) << 53;

// The formats the sheets' cells use.
struct Formats {
    XlsxWriter::Format bold, figures, integer, date, exact, wrapped, upwards, top, integerTop;
};

// The nearest double to an exact decimal text with '.', where it is one.
std::optional<double> decimalValue(const QString& text)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// One sheet being written row after row, with its bold header row.
class Sheet {
public:
    // Headers that read upwards take no width, so that a long list prints at a legible size.
    enum class Headers { Across, Upwards };

    Sheet(XlsxWriter& out, const QString& name, const QStringList& headers, const Formats& formats,
          Headers across = Headers::Across)
        : out_(out), sheet_(out.AddSheet(name)), formats_(formats), row_(headers.isEmpty() ? -1 : 0),
          padding_(across == Headers::Across ? 3 : 0)
    {
        qsizetype longest = 0;
        for (const QString& header : headers) {
            columns_.push_back({header, across == Headers::Across ? int(header.size()) : 2});
            longest = std::max(longest, header.size());
        }
        if (across == Headers::Upwards)
            out_.SetRowHeight(sheet_, 0, 6.2 * double(longest) + 12); // room for the filter button below
        for (std::size_t c = 0; c < columns_.size(); ++c)
            out_.Text(sheet_, 0, int(c), columns_[c].header,
                      across == Headers::Across ? formats_.bold : formats_.upwards);
    }

    // A column whose texts wrap within a fixed width: each row as tall as its text's lines.
    void Wrapped(int column, const QString& text, int width, XlsxWriter::Format format)
    {
        if (!text.isEmpty())
            out_.Text(sheet_, row_, column, text, format);
        Column& shown = columns_[std::size_t(column)];
        shown.width = width - padding_;
    }

    void NextRow() { ++row_; }
    // The row that comes next neither shown nor printed, until the sheet's filter is cleared.
    void HideNextRow() { out_.HideRow(sheet_, row_ + 1); }
    void NextRowHeight(double points) { out_.SetRowHeight(sheet_, row_ + 1, points); }
    void NextRowLayout(const XlsxWriter::RowLayout& layout) { out_.SetRow(sheet_, row_ + 1, layout); }

    void Text(int column, const QString& text, XlsxWriter::Format format = XlsxWriter::kNoFormat)
    {
        if (text.isEmpty())
            return;
        out_.Text(sheet_, row_, column, text, format);
        widen(column, text.size());
    }

    // A text that runs on over the empty cells beside it, so it does not widen its column.
    void Overflowing(int column, const QString& text)
    {
        if (!text.isEmpty())
            out_.Text(sheet_, row_, column, text);
    }

    void Number(int column, std::optional<double> value) { Number(column, value, formats_.figures); }

    void Number(int column, std::optional<double> value, XlsxWriter::Format format)
    {
        if (!value)
            return;
        if (!std::isfinite(*value)) // no spreadsheet number holds these
            return Text(column, QString::number(*value));
        out_.Number(sheet_, row_, column, *value, format);
        // The exact format shows the 15 significant digits a double holds, the others up to six decimals.
        const int whole = std::abs(*value) < 1 ? 1 : int(std::floor(std::log10(std::abs(*value)))) + 1;
        QString shown = QString::number(*value, 'f', format == formats_.exact ? std::clamp(15 - whole, 2, 15) : 6);
        while (shown.endsWith(u'0') && shown.indexOf(u'.') < shown.size() - 3)
            shown.chop(1);
        widen(column, shown.size() + shown.indexOf(u'.') / 3); // with the thousands separators
    }

    void Integer(int column, std::optional<qint64> value)
    {
        if (!value)
            return;
        if (*value > kExactInteger || *value < -kExactInteger)
            return Text(column, QString::number(*value));
        out_.Number(sheet_, row_, column, double(*value), formats_.integer);
        widen(column, QString::number(*value).size());
    }

    void Date(int column, const QDate& date)
    {
        if (!date.isValid())
            return;
        out_.Date(sheet_, row_, column, date, formats_.date);
        widen(column, 10);
    }

    int Number() const { return sheet_; }

    // The header row frozen and filtered, and every column as wide as its widest text.
    void Finish()
    {
        out_.FreezeTopRow(sheet_);
        out_.Filter(sheet_, row_, int(columns_.size() - 1));
        FitColumns({kWidestColumn});
    }

    // Every column as wide as its widest text, up to its entry of widest (the last entry for the
    // columns after them).
    void FitColumns(const std::vector<int>& widest)
    {
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            // Room for the filter button beside the header, and a little air.
            const int most = widest[std::min(c, widest.size() - 1)];
            out_.SetColumnWidth(sheet_, int(c), std::min(columns_[c].width + padding_, most));
        }
    }

private:
    void widen(int column, qsizetype size)
    {
        if (std::size_t(column) >= columns_.size())
            columns_.resize(std::size_t(column) + 1);
        Column& shown = columns_[std::size_t(column)];
        shown.width = std::max(shown.width, int(size));
    }

    XlsxWriter& out_;
    int sheet_;
    const Formats& formats_;
    std::vector<Column> columns_;
    int row_; // the row being written; a sheet without a header row begins at its first
    int padding_;
};

// A text as the page header shows it: the spreadsheet reads "&" as the start of a code.
QString headerText(const QString& text)
{
    return QString(text).replace(u'&', QStringLiteral("&&"));
}

// What the summary counts of one day.
struct DayCounts {
    qint64 sales = 0;
    qint64 withFindings = 0;
    std::map<QString, qint64> perCheck;
};

} // namespace

QString ShownConnection(const QString& connection)
{
    // "scott/tiger@XE" names XE with a user and password that no page may show.
    const qsizetype at = connection.lastIndexOf(u'@');
    if (at >= 0 && connection.left(at).contains(u'/'))
        return connection.mid(at + 1);
    return connection;
}

QString AuditedSaleStatusText(AuditedSaleStatus status)
{
    switch (status) {
    case AuditedSaleStatus::Clean:
        return QStringLiteral("sem divergências");
    case AuditedSaleStatus::Inconsistent:
        return QStringLiteral("com divergências");
    case AuditedSaleStatus::CheckFailed:
        return QStringLiteral("erro na verificação");
    case AuditedSaleStatus::LoadFailed:
        return QStringLiteral("erro na carga");
    }
    return {};
}

QString AuditedStoreStatusText(AuditedStoreStatus status)
{
    switch (status) {
    case AuditedStoreStatus::Clean:
        return AuditedSaleStatusText(AuditedSaleStatus::Clean);
    case AuditedStoreStatus::Inconsistent:
        return AuditedSaleStatusText(AuditedSaleStatus::Inconsistent);
    case AuditedStoreStatus::CheckFailed:
        return AuditedSaleStatusText(AuditedSaleStatus::CheckFailed);
    case AuditedStoreStatus::NoSale:
        return QStringLiteral("sem venda");
    case AuditedStoreStatus::LoadFailed:
        return QStringLiteral("falha na conexão ou na carga");
    }
    return {};
}

AuditSummaryLayout SummaryLayout(int countLines, int checks)
{
    AuditSummaryLayout layout{};
    layout.checksRow = countLines + 1;
    layout.chartRow = layout.checksRow + 1 + checks + 1;
    layout.daysRow = layout.chartRow + AuditSummaryLayout::kChartRows + 1;
    return layout;
}

namespace {

// A workbook of several stores names the store first on every sheet.
QStringList headers(AuditWorkbook::Stores stores, const QStringList& own)
{
    return stores == AuditWorkbook::Stores::Listed ? QStringList{QStringLiteral("Loja")} + own : own;
}

// The fields of a finding that its lists show, in their order.
std::vector<const FindingField*> shownFindingFields()
{
    std::vector<const FindingField*> shown;
    for (const FindingField& field : kFindingFields)
        if (field.header)
            shown.push_back(&field);
    return shown;
}

QStringList findingHeaders()
{
    QStringList names{QStringLiteral("Venda"), QStringLiteral("Cupom"), QStringLiteral("Caixa"),
                      QStringLiteral("Data")};
    for (const FindingField* field : shownFindingFields())
        names << QString::fromUtf8(field->header);
    return names;
}

// A finding's line in the explanations: the sale and the row of the findings' list, then how the
// expected value came about and the result.
QStringList explanationHeaders()
{
    return findingHeaders().mid(0, 8) + QStringList{QStringLiteral("Operação"), QStringLiteral("Esperado"),
                                                    QStringLiteral("Encontrado"), QStringLiteral("Diferença"),
                                                    QStringLiteral("Tolerância")};
}

// "Vendas de 01/12/2026 a 31/12/2026" from the days of the sales, for a workbook whose heading does
// not say what was audited (a chain's).
QString periodOfDays(const std::map<QDate, DayCounts>& days)
{
    QDate first, last;
    for (const auto& [day, counts] : days) {
        if (!day.isValid())
            continue;
        if (!first.isValid())
            first = day;
        last = day;
    }
    const auto dayText = [](const QDate& date) { return date.toString(QStringLiteral("dd/MM/yyyy")); };
    if (!first.isValid())
        return {};
    if (first == last)
        return QStringLiteral("Vendas de %1").arg(dayText(first));
    return QStringLiteral("Vendas de %1 a %2").arg(dayText(first), dayText(last));
}

// The stores a chain's pages name, as many as the page header has room for.
QString storesText(const QStringList& names)
{
    constexpr int kRoom = 90;
    if (names.size() == 1)
        return QStringLiteral("Loja: ") + names.front();
    QString text = QStringLiteral("Lojas: ");
    for (qsizetype n = 0; n < names.size(); ++n) {
        const QString more = QStringLiteral(" e mais %1").arg(names.size() - n);
        const QString next = (n > 0 ? QStringLiteral(", ") : QString()) + names[n];
        if (n > 0 && text.size() + next.size() + (n + 1 < names.size() ? more.size() : 0) > kRoom)
            return text + more;
        text += next;
    }
    return text;
}

// Estimated lines a wrapped text takes in a width of that many characters.
int linesOf(const QString& text, int width)
{
    return std::max<int>(1, int((text.size() + width - 1) / width));
}

} // namespace

struct AuditWorkbook::Writer {
    // Put in the target's place only when complete: a failed or killed run leaves any earlier report
    // whole and nothing beside it. The sheets come in the order they are made, and print in it: the
    // summary and the findings first.
    Writer(const QString& path, Stores listed, const AuditWorkbookHeading& heading)
        : out(path, FileAccess::Usual), formats{out.AddFormat(nullptr, true),
                                                out.AddFormat(kFiguresFormat),
                                                out.AddFormat("0"),
                                                out.AddFormat(kDateFormat),
                                                out.AddFormat(kExactFormat),
                                                out.AddFormat(nullptr, false, XlsxWriter::Layout::Wrapped),
                                                out.AddFormat(nullptr, true, XlsxWriter::Layout::Upwards),
                                                out.AddFormat(nullptr, false, XlsxWriter::Layout::Top),
                                                out.AddFormat("0", false, XlsxWriter::Layout::Top)},
          heading(heading), summary(out.AddSheet(QStringLiteral("Resumo"))),
          stores(listed == Stores::Listed
                     ? std::make_optional<Sheet>(
                           out, QStringLiteral("Lojas"),
                           headers(listed, {QStringLiteral("Servidor"), QStringLiteral("Situação"),
                                            QStringLiteral("Vendas"), QStringLiteral("Com divergências"),
                                            QStringLiteral("Com erro na verificação"), QStringLiteral("Erro")}),
                           formats)
                     : std::nullopt),
          findings(out, QStringLiteral("Divergências"), headers(listed, findingHeaders()), formats,
                   Sheet::Headers::Upwards),
          sales(out, QStringLiteral("Vendas"),
                headers(listed, {QStringLiteral("Venda"), QStringLiteral("Cupom"), QStringLiteral("Caixa"),
                                 QStringLiteral("Data"), QStringLiteral("Situação"), QStringLiteral("Divergências"),
                                 QStringLiteral("Erro")}),
                formats),
          explanations(out, QStringLiteral("Explicações"), headers(listed, explanationHeaders()), formats,
                       Sheet::Headers::Upwards)
    {}

    // Every page names the store or stores on the left, the sheet (and the filters of the view) in
    // the middle, and what was audited on the right; known whole only once every store is in.
    void SetPrintLayouts()
    {
        const QString who =
            stores && !storeNames.isEmpty() ? storesText(storeNames) : ShownConnection(heading.connection);
        const QString what = heading.choice.isEmpty() ? periodOfDays(perDay) : heading.choice;
        const auto layout = [&](const QString& sheet, bool repeatTopRow) {
            const QString middle =
                heading.filters.isEmpty() ? sheet : QStringLiteral("%1 (filtros: %2)").arg(sheet, heading.filters);
            return XlsxWriter::PrintLayout{
                QStringLiteral("&L%1&C%2&R%3").arg(headerText(who), headerText(middle.left(100)), headerText(what)),
                QStringLiteral("&CPágina &P de &N"), repeatTopRow, true};
        };
        out.SetPrintLayout(summary, layout(QStringLiteral("Resumo"), false));
        if (stores)
            out.SetPrintLayout(stores->Number(), layout(QStringLiteral("Lojas"), true));
        out.SetPrintLayout(findings.Number(), layout(QStringLiteral("Divergências"), true));
        out.SetPrintLayout(sales.Number(), layout(QStringLiteral("Vendas"), true));
        out.SetPrintLayout(explanations.Number(), layout(QStringLiteral("Explicações"), true));
    }

    // The summary, written once every sale is in: the counts, the findings per check with what each
    // check does, the chart, then the findings per day.
    void WriteSummary()
    {
        const QStringList& checks = CheckNames();
        const int lastColumn = 2 + int(checks.size());
        struct Line {
            QString label;
            std::optional<qint64> count;
            QString text = {};
        };
        std::vector<Line> lines{{QStringLiteral("Vendas auditadas"), salesAudited},
                                {QStringLiteral("Vendas com divergências"), salesWithFindings},
                                {QStringLiteral("Vendas com erro na verificação"), salesWithErrors},
                                {QStringLiteral("Divergências"), findingsFound}};
        if (!heading.readMoment.isEmpty()) // an Oracle period's only
            lines.push_back({QStringLiteral("Leitura do banco"), std::nullopt, heading.readMoment});
        if (!heading.filters.isEmpty())
            lines.push_back({QStringLiteral("Filtros"), std::nullopt, heading.filters});
        const AuditSummaryLayout layout = SummaryLayout(int(lines.size()), int(checks.size()));

        int row = 0;
        for (const Line& line : lines) {
            out.Text(summary, row, 0, line.label, formats.bold);
            if (line.count)
                out.Number(summary, row, 1, double(*line.count), formats.integer);
            else
                out.Text(summary, row, 1, line.text);
            ++row;
        }

        // Each description over the columns of the days' table, wrapped, its row as tall as its lines.
        constexpr int kDayColumnWidth = 9;
        const int descriptionWidth = kDayColumnWidth * (lastColumn - 1) * 5 / 4; // a text's letters are narrower
        row = layout.checksRow;
        out.Text(summary, row, 0, QStringLiteral("Verificação"), formats.bold);
        out.Text(summary, row, 1, QStringLiteral("Divergências"), formats.bold);
        out.Text(summary, row++, 2, QStringLiteral("Descrição"), formats.bold);
        for (const CheckEntry& check : kChecks) {
            const QString name = QString::fromLatin1(check.name);
            const QString description = QString::fromUtf8(check.description);
            out.SetRowHeight(summary, row, 15.0 * linesOf(description, descriptionWidth));
            out.Text(summary, row, 0, name, formats.top);
            out.Number(summary, row, 1, double(perCheck[name]), formats.integerTop);
            out.MergedText(summary, row++, 2, lastColumn, description, formats.wrapped);
        }

        // The days' headers read upwards, so that each column need only be as wide as its counts.
        row = layout.daysRow;
        int longest = 0;
        for (const QString& check : checks)
            longest = std::max(longest, int(check.size()));
        out.SetRowHeight(summary, row, 7.0 * longest + 6);
        out.Text(summary, row, 0, QStringLiteral("Dia"), formats.bold);
        out.Text(summary, row, 1, QStringLiteral("Vendas"), formats.upwards);
        out.Text(summary, row, 2, QStringLiteral("Com divergências"), formats.upwards);
        for (int c = 0; c < checks.size(); ++c)
            out.Text(summary, row, 3 + c, checks[c], formats.upwards);
        for (const auto& [day, counts] : perDay) {
            ++row;
            if (day.isValid())
                out.Date(summary, row, 0, day, formats.date);
            else
                out.Text(summary, row, 0, QStringLiteral("-"));
            out.Number(summary, row, 1, double(counts.sales), formats.integer);
            out.Number(summary, row, 2, double(counts.withFindings), formats.integer);
            for (int c = 0; c < checks.size(); ++c) {
                const auto found = counts.perCheck.find(checks[c]);
                out.Number(summary, row, 3 + c, double(found == counts.perCheck.end() ? 0 : found->second),
                           formats.integer);
            }
        }
        int first = 0;
        for (const Line& line : lines)
            first = std::max(first, int(line.label.size()));
        out.SetColumnWidth(summary, 0, std::max(first, longest) + 2);
        out.SetColumnWidth(summary, 1, std::max<int>(kDayColumnWidth, QStringLiteral("Divergências").size() + 1));
        for (int c = 2; c <= lastColumn; ++c)
            out.SetColumnWidth(summary, c, kDayColumnWidth);

        // Only the checks that found something become series, so that the legend names no empty one.
        // The chart spans the summary's width and its rows, in pixels of the default column and row.
        XlsxWriter::StackedColumnChart chart{
            QStringLiteral("Divergências por dia"),
            layout.daysRow,
            layout.daysRow + 1,
            row,
            0,
            {},
            QString::fromLatin1(kDateFormat),
            7 * (std::max(first, longest) + 2 + 12 + kDayColumnWidth * (lastColumn - 1)),
            20 * AuditSummaryLayout::kChartRows};
        for (int c = 0; c < checks.size(); ++c)
            if (perCheck[checks[c]] > 0)
                chart.valueColumns.push_back(3 + c);
        // Counts: gridlines at whole numbers, about eight of them up to the busiest day.
        qint64 busiest = 0;
        for (const auto& [day, counts] : perDay) {
            qint64 found = 0;
            for (const auto& [check, count] : counts.perCheck)
                found += count;
            busiest = std::max(busiest, found);
        }
        chart.valueStep = int(std::max<qint64>(1, (busiest + 7) / 8));
        if (perDay.size() == 1 && perDay.begin()->first.isValid())
            chart.oneCategory = perDay.begin()->first.toString(QStringLiteral("dd/MM/yyyy"));
        if (!chart.valueColumns.empty() && !perDay.empty())
            out.InsertStackedColumnChart(summary, layout.chartRow, 0, chart);
    }

    // A finding's closed group of rows, then its line. The group holds its message and, where the
    // check recorded them, the inputs with their sources and the terms with their running sums; the
    // line its sale and row, the operation that gave its expected value, its figures and tolerance.
    // A closed group opens with the button on the line below it, as a total's details do, and does
    // not print, so that the print-out lists one line per finding.
    void Explain(const AuditedSale& sale, const Finding& finding)
    {
        Sheet& sheet = explanations;
        const int c = stores ? 1 : 0;
        const int operation = c + 8; // the details' names in its column, their values to its right
        const Explanation* explanation = finding.explanation.get();
        detailRow(operation, QStringLiteral("Mensagem"), formats.bold);
        sheet.Overflowing(operation + 1, finding.message);
        if (explanation)
            derivation(operation, *explanation);

        const QString operationText = explanation ? explanation->operation : QString();
        sheet.NextRowLayout({.points = kLineHeight * linesOf(operationText, kOperationCharacters), .collapsed = true});
        sheet.NextRow();
        if (stores)
            sheet.Text(0, sale.store);
        identify(sheet, sale, c);
        sheet.Text(c + 4, finding.check);
        sheet.Integer(c + 5, finding.numseq);
        sheet.Integer(c + 6, finding.codprod);
        sheet.Integer(c + 7, finding.codprodmp);
        sheet.Wrapped(operation, operationText, kOperationWidth, formats.wrapped);
        const CheckEntry* check = CheckNamed(finding.check);
        const auto tolerance = explanation                                            ? explanation->tolerance
                               : check && check->tolerance == CheckTolerance::UpTo021 ? ExplanationTolerance::UpTo021
                                                                                      : ExplanationTolerance::Exact;
        if (explanation) {
            exactValue(operation + 1, explanation->expected);
            exactValue(operation + 2, explanation->found);
            exactValue(operation + 3, explanation->difference);
        } else {
            sheet.Number(operation + 1, finding.expected, formats.exact);
            sheet.Number(operation + 2, finding.found, formats.exact);
            exactValue(operation + 3, ExactDifferenceText(finding).value_or(QString()));
        }
        sheet.Text(operation + 4, ToleranceText(tolerance, QStringLiteral(",")));
    }

    // The inputs with their sources and the terms with their running sums, in a finding's group.
    void derivation(int operation, const Explanation& explanation)
    {
        Sheet& sheet = explanations;
        if (!explanation.inputs.empty())
            detailHeadings(operation, {QStringLiteral("Entrada"), QStringLiteral("Valor"), QStringLiteral("Origem")});
        for (const ExplanationInput& input : explanation.inputs) {
            detailRow(operation, input.name, formats.wrapped);
            exactValue(operation + 1, input.value);
            sheet.Overflowing(operation + 2, SourceText(input.source) +
                                                 (input.null ? QStringLiteral(" (nulo, lido como 0)") : QString()));
        }
        if (!explanation.terms.empty())
            detailHeadings(operation, {QStringLiteral("Termo"), QStringLiteral("Valor"), QStringLiteral("Soma")});
        for (const ExplanationTerm& term : explanation.terms) {
            detailRow(operation, term.formula, formats.wrapped);
            exactValue(operation + 1, term.value);
            exactValue(operation + 2, term.running);
        }
    }

    // A row of a finding's closed group, its name in the operation's column.
    void detailRow(int operation, const QString& name, XlsxWriter::Format format)
    {
        Sheet& sheet = explanations;
        sheet.NextRowLayout({.points = kLineHeight * linesOf(name, kOperationCharacters), .level = 1, .hidden = true});
        sheet.NextRow();
        sheet.Wrapped(operation, name, kOperationWidth, format);
    }

    // A row of a finding's closed group that names the columns of the rows below it.
    void detailHeadings(int operation, const QStringList& names)
    {
        detailRow(operation, names.front(), formats.bold);
        for (int n = 1; n < names.size(); ++n)
            explanations.Text(operation + n, names[n], formats.bold);
    }

    // An explanation's decimal text as a number where it is one, else as it is ("nan").
    void exactValue(int column, const QString& text)
    {
        if (text.isEmpty())
            return;
        if (const std::optional<double> value = decimalValue(text); value && std::isfinite(*value))
            explanations.Number(column, value, formats.exact);
        else
            explanations.Text(column, text);
    }

    // The sale's number, coupon, till and date from column c.
    static void identify(Sheet& sheet, const AuditedSale& sale, int c)
    {
        if (sale.identity.numberText.isEmpty())
            sheet.Integer(c + 0, sale.identity.numpedecf);
        else
            sheet.Text(c + 0, sale.identity.numberText); // a number that is no integer, as the row holds it
        sheet.Integer(c + 1, sale.identity.numcupom);
        sheet.Integer(c + 2, sale.identity.numcaixafiscal);
        sheet.Date(c + 3, sale.identity.data);
    }

    XlsxWriter out;
    Formats formats;
    AuditWorkbookHeading heading;
    int summary;
    std::optional<Sheet> stores; // only in a workbook of several stores
    Sheet findings;
    Sheet sales;
    Sheet explanations;
    QStringList storeNames;
    qint64 salesAudited = 0;
    qint64 salesWithFindings = 0;
    qint64 salesWithErrors = 0;
    qint64 findingsFound = 0;
    std::map<QString, qint64> perCheck;
    std::map<QDate, DayCounts> perDay;
};

AuditWorkbook::AuditWorkbook(const QString& path, Stores stores, const AuditWorkbookHeading& heading)
    : writer_(std::make_unique<Writer>(path, stores, heading))
{}

AuditWorkbook::~AuditWorkbook() = default;

void AuditWorkbook::Add(const AuditedSale& sale)
{
    Writer& w = *writer_;
    // In a workbook of several stores every column moves one to the right of the store's.
    const int c = w.stores ? 1 : 0;
    auto identify = [&](Sheet& sheet) {
        sheet.NextRow();
        if (w.stores)
            sheet.Text(0, sale.store);
        Writer::identify(sheet, sale, c);
    };
    static const std::vector<const FindingField*> fields = shownFindingFields();
    for (const Finding& finding : sale.findings) {
        Sheet& sheet = w.findings;
        // The message wraps in a column of its own width, so that the list prints one page wide at
        // a legible size; its row is as tall as its lines.
        sheet.NextRowHeight(kLineHeight * linesOf(finding.message, kMessageCharacters));
        identify(sheet);
        int column = c + 4;
        for (const FindingField* field : fields) {
            const FindingFieldValue value = field->value(finding);
            if (const auto* text = std::get_if<QString>(&value)) {
                if (field->kind == FindingFieldKind::DecimalText)
                    sheet.Number(column, decimalValue(*text).value_or(std::numeric_limits<double>::quiet_NaN()));
                else if (std::strcmp(field->name, "message") == 0)
                    sheet.Wrapped(column, *text, kMessageWidth, w.formats.wrapped);
                else
                    sheet.Text(column, *text);
            } else if (const auto* integer = std::get_if<qint64>(&value))
                sheet.Integer(column, *integer);
            else if (const auto* number = std::get_if<double>(&value))
                sheet.Number(column, *number);
            else if (const auto* flag = std::get_if<bool>(&value))
                sheet.Text(column, *flag ? QStringLiteral("sim") : QStringLiteral("não"));
            ++column;
        }
        w.Explain(sale, finding);
    }
    ++w.salesAudited;
    w.salesWithFindings += !sale.findings.empty();
    w.salesWithErrors += sale.status == AuditedSaleStatus::CheckFailed;
    w.findingsFound += qint64(sale.findings.size());
    DayCounts& day = w.perDay[sale.identity.data];
    ++day.sales;
    day.withFindings += !sale.findings.empty();
    for (const Finding& finding : sale.findings) {
        ++w.perCheck[finding.check];
        ++day.perCheck[finding.check];
    }
    if (sale.status == AuditedSaleStatus::Clean)
        w.sales.HideNextRow();
    identify(w.sales);
    w.sales.Text(c + 4, AuditedSaleStatusText(sale.status));
    w.sales.Integer(c + 5, qint64(sale.findings.size()));
    w.sales.Text(c + 6, sale.error);
}

void AuditWorkbook::SetReadMoment(const QString& text)
{
    writer_->heading.readMoment = text;
}

void AuditWorkbook::AddStore(const AuditedStore& store)
{
    Writer& w = *writer_;
    Sheet& sheet = *w.stores;
    w.storeNames << store.name;
    sheet.NextRow();
    sheet.Text(0, store.name);
    sheet.Text(1, store.server);
    sheet.Text(2, AuditedStoreStatusText(store.status));
    sheet.Integer(3, store.sales);
    sheet.Integer(4, store.inconsistent);
    sheet.Integer(5, store.checkFailed);
    sheet.Text(6, store.error);
}

void AuditWorkbook::Save()
{
    Writer& w = *writer_;
    w.WriteSummary();
    w.SetPrintLayouts();
    if (w.stores)
        w.stores->Finish();
    w.findings.Finish();
    w.sales.Finish();
    // The clean sales stay in the list, hidden by its filter: the print-out lists the others.
    w.out.FilterOut(w.sales.Number(), (w.stores ? 1 : 0) + 4, AuditedSaleStatusText(AuditedSaleStatus::Clean));
    // The explanations print one line per finding, one page wide at a legible size; no filter, as it
    // would take the rows of the closed groups for findings.
    w.out.FreezeTopRow(w.explanations.Number());
    w.explanations.FitColumns({kWidestColumn});
    w.out.Save();
}

} // namespace nuvexo
