// The audit workbook of --report and the window's Salvar relatório: a run's sales and findings, numbers as numbers.
#include "export/AuditWorkbook.h"

#include "checks/uConsistencias.h"
#include "platform/workbook/XlsxWriter.h"

#include <QDate>
#include <QStringList>

#include <cmath>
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
constexpr char kDateFormat[] = "dd/mm/yyyy";
constexpr int kWidestColumn = 100; // a long message is cut on screen, not in its cell

// Integers up to this are exact as the spreadsheet's numbers; larger ones are stored as text.
constexpr qint64 kExactInteger = qint64(1) << 53;

// The formats the sheets' cells use.
struct Formats {
    XlsxWriter::Format bold, figures, integer, date;
};

// One sheet being written row after row, with its bold header row.
class Sheet {
public:
    Sheet(XlsxWriter& out, const QString& name, const QStringList& headers, const Formats& formats)
        : out_(out), sheet_(out.AddSheet(name)), formats_(formats)
    {
        for (const QString& header : headers)
            columns_.push_back({header, int(header.size())});
        for (std::size_t c = 0; c < columns_.size(); ++c)
            out_.Text(sheet_, 0, int(c), columns_[c].header, formats_.bold);
    }

    void NextRow() { ++row_; }

    void Text(int column, const QString& text)
    {
        if (text.isEmpty())
            return;
        out_.Text(sheet_, row_, column, text);
        widen(column, text.size());
    }

    void Number(int column, std::optional<double> value)
    {
        if (!value)
            return;
        if (!std::isfinite(*value)) // no spreadsheet number holds these
            return Text(column, QString::number(*value));
        out_.Number(sheet_, row_, column, *value, formats_.figures);
        QString shown = QString::number(*value, 'f', 6);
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
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            // Room for the filter button beside the header, and a little air.
            out_.SetColumnWidth(sheet_, int(c), std::min(columns_[c].width + 3, kWidestColumn));
        }
    }

private:
    void widen(int column, qsizetype size)
    {
        Column& shown = columns_[std::size_t(column)];
        shown.width = std::max(shown.width, int(size));
    }

    XlsxWriter& out_;
    int sheet_;
    const Formats& formats_;
    std::vector<Column> columns_;
    int row_ = 0;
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

namespace {

// A workbook of several stores names the store first on every sheet.
QStringList headers(AuditWorkbook::Stores stores, const QStringList& own)
{
    return stores == AuditWorkbook::Stores::Listed ? QStringList{QStringLiteral("Loja")} + own : own;
}

} // namespace

struct AuditWorkbook::Writer {
    // Put in the target's place only when complete: a failed or killed run leaves any earlier report
    // whole and nothing beside it. The sheets come in the order they are made.
    Writer(const QString& path, Stores listed, const AuditWorkbookHeading& heading)
        : out(path, FileAccess::Usual), formats{out.AddFormat(nullptr, true), out.AddFormat(kFiguresFormat),
                                                out.AddFormat("0"), out.AddFormat(kDateFormat)},
          summary(out.AddSheet(QStringLiteral("Resumo"))),
          stores(listed == Stores::Listed
                     ? std::make_optional<Sheet>(
                           out, QStringLiteral("Lojas"),
                           headers(listed, {QStringLiteral("Servidor"), QStringLiteral("Situação"),
                                            QStringLiteral("Vendas"), QStringLiteral("Com divergências"),
                                            QStringLiteral("Com erro na verificação"), QStringLiteral("Erro")}),
                           formats)
                     : std::nullopt),
          findings(
              out, QStringLiteral("Divergências"),
              headers(listed, {QStringLiteral("Venda"), QStringLiteral("Cupom"), QStringLiteral("Caixa"),
                               QStringLiteral("Data"), QStringLiteral("Verificação"), QStringLiteral("Item"),
                               QStringLiteral("Produto"), QStringLiteral("Componente"), QStringLiteral("Esperado"),
                               QStringLiteral("Encontrado"), QStringLiteral("Diferença"), QStringLiteral("Mensagem")}),
              formats),
          sales(out, QStringLiteral("Vendas"),
                headers(listed, {QStringLiteral("Venda"), QStringLiteral("Cupom"), QStringLiteral("Caixa"),
                                 QStringLiteral("Data"), QStringLiteral("Situação"), QStringLiteral("Divergências"),
                                 QStringLiteral("Erro")}),
                formats)
    {
        // The connection on the left, the sheet in the middle, what was audited on the right.
        const auto layout = [&](const QString& sheet, bool repeatTopRow) {
            return XlsxWriter::PrintLayout{QStringLiteral("&L%1&C%2&R%3")
                                               .arg(headerText(ShownConnection(heading.connection)), headerText(sheet),
                                                    headerText(heading.choice)),
                                           QStringLiteral("&CPágina &P de &N"), repeatTopRow};
        };
        out.SetPrintLayout(summary, layout(QStringLiteral("Resumo"), false));
        if (stores)
            out.SetPrintLayout(stores->Number(), layout(QStringLiteral("Lojas"), true));
        out.SetPrintLayout(findings.Number(), layout(QStringLiteral("Divergências"), true));
        out.SetPrintLayout(sales.Number(), layout(QStringLiteral("Vendas"), true));
    }

    // The summary, written once every sale is in: the counts, the findings per check, then per day
    // with a chart of them.
    void WriteSummary()
    {
        int row = 0;
        const auto line = [&](const QString& label, qint64 value) {
            out.Text(summary, row, 0, label, formats.bold);
            out.Number(summary, row++, 1, double(value), formats.integer);
        };
        line(QStringLiteral("Vendas auditadas"), salesAudited);
        line(QStringLiteral("Vendas com divergências"), salesWithFindings);
        line(QStringLiteral("Vendas com erro na verificação"), salesWithErrors);
        line(QStringLiteral("Divergências"), findingsFound);

        row = kChecksRow;
        out.Text(summary, row, 0, QStringLiteral("Verificação"), formats.bold);
        out.Text(summary, row++, 1, QStringLiteral("Divergências"), formats.bold);
        for (const QString& check : CheckNames()) {
            out.Text(summary, row, 0, check);
            out.Number(summary, row++, 1, double(perCheck[check]), formats.integer);
        }

        row = kDaysRow;
        const QStringList& checks = CheckNames();
        out.Text(summary, row, 0, QStringLiteral("Dia"), formats.bold);
        out.Text(summary, row, 1, QStringLiteral("Vendas"), formats.bold);
        out.Text(summary, row, 2, QStringLiteral("Com divergências"), formats.bold);
        for (int c = 0; c < checks.size(); ++c)
            out.Text(summary, row, 3 + c, checks[c], formats.bold);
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
        out.SetColumnWidth(summary, 0, 34);
        for (int c = 1; c < 3 + checks.size(); ++c)
            out.SetColumnWidth(summary, c, std::max<double>(12, c >= 3 ? checks[c - 3].size() + 2 : 0));

        // Only the checks that found something become series, so that the legend names no empty one.
        XlsxWriter::StackedColumnChart chart{
            QStringLiteral("Divergências por dia"), kDaysRow, kDaysRow + 1, row, 0, {}};
        for (int c = 0; c < checks.size(); ++c)
            if (perCheck[checks[c]] > 0)
                chart.valueColumns.push_back(3 + c);
        if (!chart.valueColumns.empty() && !perDay.empty())
            out.InsertStackedColumnChart(summary, 0, 3, chart);
    }

    // Where the summary's tables begin; the chart stands beside the first two.
    static constexpr int kChecksRow = 5;
    static constexpr int kDaysRow = kChecksRow + 12;

    XlsxWriter out;
    Formats formats;
    int summary;
    std::optional<Sheet> stores; // only in a workbook of several stores
    Sheet findings;
    Sheet sales;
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
        if (sale.identity.numberText.isEmpty())
            sheet.Integer(c + 0, sale.identity.numpedecf);
        else
            sheet.Text(c + 0, sale.identity.numberText); // a number that is no integer, as the row holds it
        sheet.Integer(c + 1, sale.identity.numcupom);
        sheet.Integer(c + 2, sale.identity.numcaixafiscal);
        sheet.Date(c + 3, sale.identity.data);
    };
    for (const Finding& finding : sale.findings) {
        Sheet& sheet = w.findings;
        identify(sheet);
        sheet.Text(c + 4, finding.check);
        sheet.Integer(c + 5, finding.numseq);
        sheet.Integer(c + 6, finding.codprod);
        sheet.Integer(c + 7, finding.codprodmp);
        sheet.Number(c + 8, finding.expected);
        sheet.Number(c + 9, finding.found);
        sheet.Number(c + 10, finding.difference);
        sheet.Text(c + 11, finding.message);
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
    identify(w.sales);
    w.sales.Text(c + 4, AuditedSaleStatusText(sale.status));
    w.sales.Integer(c + 5, qint64(sale.findings.size()));
    w.sales.Text(c + 6, sale.error);
}

void AuditWorkbook::AddStore(const AuditedStore& store)
{
    Sheet& sheet = *writer_->stores;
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
    if (w.stores)
        w.stores->Finish();
    w.findings.Finish();
    w.sales.Finish();
    w.out.Save();
}

} // namespace nuvexo
