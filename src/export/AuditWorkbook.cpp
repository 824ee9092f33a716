#include "export/AuditWorkbook.h"

#include "platform/workbook/XlsxWriter.h"

#include <QDate>

#include <cmath>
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
    Sheet(XlsxWriter& out, const QString& name, std::initializer_list<QString> headers, const Formats& formats)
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

} // namespace

QString AuditedSaleStatusText(AuditedSaleStatus status)
{
    switch (status) {
    case AuditedSaleStatus::Clean:
        return QStringLiteral("sem divergências");
    case AuditedSaleStatus::Inconsistent:
        return QStringLiteral("com divergências");
    case AuditedSaleStatus::CheckFailed:
        return QStringLiteral("erro na verificação");
    }
    return {};
}

struct AuditWorkbook::Writer {
    // Put in the target's place only when complete: a failed or killed run leaves any earlier report
    // whole and nothing beside it.
    explicit Writer(const QString& path)
        : out(path, FileAccess::Usual), formats{out.AddFormat(nullptr, true), out.AddFormat(kFiguresFormat),
                                                out.AddFormat("0"), out.AddFormat(kDateFormat)},
          findings(out, QStringLiteral("Divergências"),
                   {QStringLiteral("Venda"), QStringLiteral("Cupom"), QStringLiteral("Caixa"), QStringLiteral("Data"),
                    QStringLiteral("Verificação"), QStringLiteral("Item"), QStringLiteral("Produto"),
                    QStringLiteral("Componente"), QStringLiteral("Esperado"), QStringLiteral("Encontrado"),
                    QStringLiteral("Diferença"), QStringLiteral("Mensagem")},
                   formats),
          sales(out, QStringLiteral("Vendas"),
                {QStringLiteral("Venda"), QStringLiteral("Cupom"), QStringLiteral("Caixa"), QStringLiteral("Data"),
                 QStringLiteral("Situação"), QStringLiteral("Divergências"), QStringLiteral("Erro")},
                formats)
    {}

    XlsxWriter out;
    Formats formats;
    Sheet findings;
    Sheet sales;
};

AuditWorkbook::AuditWorkbook(const QString& path) : writer_(std::make_unique<Writer>(path)) {}

AuditWorkbook::~AuditWorkbook() = default;

void AuditWorkbook::Add(const AuditedSale& sale)
{
    Writer& w = *writer_;
    auto identify = [&](Sheet& sheet) {
        sheet.NextRow();
        sheet.Integer(0, sale.identity.numpedecf);
        sheet.Integer(1, sale.identity.numcupom);
        sheet.Integer(2, sale.identity.numcaixafiscal);
        sheet.Date(3, sale.identity.data);
    };
    for (const Finding& finding : sale.findings) {
        Sheet& sheet = w.findings;
        identify(sheet);
        sheet.Text(4, finding.check);
        sheet.Integer(5, finding.numseq);
        sheet.Integer(6, finding.codprod);
        sheet.Integer(7, finding.codprodmp);
        sheet.Number(8, finding.expected);
        sheet.Number(9, finding.found);
        sheet.Number(10, finding.difference);
        sheet.Text(11, finding.message);
    }
    identify(w.sales);
    w.sales.Text(4, AuditedSaleStatusText(sale.status));
    w.sales.Integer(5, qint64(sale.findings.size()));
    w.sales.Text(6, sale.error);
}

void AuditWorkbook::Save()
{
    Writer& w = *writer_;
    w.findings.Finish();
    w.sales.Finish();
    w.out.Save();
}

} // namespace nuvexo
