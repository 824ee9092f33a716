#include "export/AuditWorkbook.h"

#include "platform/workbook/XlsxWriter.h"

#include <QDate>
#include <QStringList>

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
    Writer(const QString& path, Stores listed)
        : out(path, FileAccess::Usual), formats{out.AddFormat(nullptr, true), out.AddFormat(kFiguresFormat),
                                                out.AddFormat("0"), out.AddFormat(kDateFormat)},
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
    {}

    XlsxWriter out;
    Formats formats;
    std::optional<Sheet> stores; // only in a workbook of several stores
    Sheet findings;
    Sheet sales;
};

AuditWorkbook::AuditWorkbook(const QString& path, Stores stores) : writer_(std::make_unique<Writer>(path, stores)) {}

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
        sheet.Integer(c + 0, sale.identity.numpedecf);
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
    if (w.stores)
        w.stores->Finish();
    w.findings.Finish();
    w.sales.Finish();
    w.out.Save();
}

} // namespace nuvexo
