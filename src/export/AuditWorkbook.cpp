#include "export/AuditWorkbook.h"

#include "platform/files/AtomicFile.h"
#include "platform/system/Error.h"
#include "platform/system/LibraryQuiet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <xlsxwriter.h>

#include <cmath>
#include <cstdio>
#include <sys/stat.h>

namespace nuvexo {

namespace {

// A column of a sheet: its header and how wide its texts have been so far.
struct Column {
    QString header;
    int width = 0;
};

// Two decimals, and up to four more where the figure has them: a divergence of 0.001 must not read 0.00.
const char* const FiguresFormat = "#,##0.00####";
const char* const DateFormat = "dd/mm/yyyy";
constexpr int kWidestColumn = 100; // a long message is cut on screen, not in its cell

// Integers up to this are exact as the spreadsheet's numbers; larger ones are stored as text.
constexpr qint64 kExactInteger = qint64(1) << 53;

mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// One sheet being written row after row.
class Sheet {
public:
    Sheet(lxw_workbook* book, const QString& name, std::initializer_list<QString> headers, lxw_format* bold)
        : sheet_(workbook_add_worksheet(book, name.toUtf8().constData())), name_(name)
    {
        for (const QString& header : headers)
            columns_.push_back({header, int(header.size())});
        if (!sheet_)
            return;
        for (size_t c = 0; c < columns_.size(); ++c)
            check(worksheet_write_string(sheet_, 0, lxw_col_t(c), columns_[c].header.toUtf8().constData(), bold));
    }

    // What went wrong with the sheet, or empty text.
    QString Failure() const
    {
        if (!sheet_ || error_ != LXW_NO_ERROR)
            return QString::fromUtf8(lxw_strerror(sheet_ ? error_ : LXW_ERROR_MEMORY_MALLOC_FAILED));
        if (rowsLost_)
            return QStringLiteral("as linhas da planilha \"%1\" não puderam ser gravadas").arg(name_);
        return {};
    }

    void NextRow() { ++row_; }

    void Text(lxw_col_t column, const QString& text)
    {
        if (text.isEmpty())
            return;
        check(worksheet_write_string(sheet_, row_, column, text.toUtf8().constData(), nullptr));
        widen(column, text.size());
    }

    void Number(lxw_col_t column, std::optional<double> value, lxw_format* format)
    {
        if (!value)
            return;
        if (!std::isfinite(*value)) // no spreadsheet number holds these
            return Text(column, QString::number(*value));
        check(worksheet_write_number(sheet_, row_, column, *value, format));
        QString shown = QString::number(*value, 'f', 6);
        while (shown.endsWith(u'0') && shown.indexOf(u'.') < shown.size() - 3)
            shown.chop(1);
        widen(column, shown.size() + shown.indexOf(u'.') / 3); // with the thousands separators
    }

    void Integer(lxw_col_t column, std::optional<qint64> value, lxw_format* format)
    {
        if (!value)
            return;
        if (*value > kExactInteger || *value < -kExactInteger)
            return Text(column, QString::number(*value));
        check(worksheet_write_number(sheet_, row_, column, double(*value), format));
        widen(column, QString::number(*value).size());
    }

    void Date(lxw_col_t column, const QDate& date, lxw_format* format)
    {
        if (!date.isValid())
            return;
        lxw_datetime value{date.year(), date.month(), date.day(), 0, 0, 0};
        check(worksheet_write_datetime(sheet_, row_, column, &value, format));
        widen(column, 10);
    }

    // The header row frozen and filtered, and every column as wide as its widest text.
    void Finish()
    {
        if (!sheet_)
            return;
        const auto last = lxw_col_t(columns_.size() - 1);
        worksheet_freeze_panes(sheet_, 1, 0);
        check(worksheet_autofilter(sheet_, 0, 0, row_, last));
        for (size_t c = 0; c < columns_.size(); ++c) {
            // Room for the filter button beside the header, and a little air.
            const double width = std::min(columns_[c].width + 3, kWidestColumn);
            check(worksheet_set_column(sheet_, lxw_col_t(c), lxw_col_t(c), width, nullptr));
        }
        // The library does not check its writes of the rows to its temporary file.
        if (FILE* rows = sheet_->optimize_tmpfile)
            rowsLost_ = std::fflush(rows) != 0 || std::ferror(rows);
    }

private:
    void check(lxw_error result)
    {
        if (error_ == LXW_NO_ERROR)
            error_ = result;
    }
    void widen(lxw_col_t column, qsizetype size)
    {
        columns_[column].width = std::max(columns_[column].width, int(size));
    }

    lxw_worksheet* sheet_;
    QString name_;
    std::vector<Column> columns_;
    lxw_row_t row_ = 0;
    lxw_error error_ = LXW_NO_ERROR;
    bool rowsLost_ = false;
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
    explicit Writer(const QString& path)
        : target(QFileInfo(path).absoluteFilePath()),
          file(target, newFileMode(), AtomicFile::Existing::ReplaceKeepingMode)
    {}

    QString target;
    AtomicFile file;
    QByteArray libraryFolder; // the library's own work files, each removed as it is made
    lxw_workbook* book = nullptr;
    lxw_format* figures = nullptr;
    lxw_format* integer = nullptr;
    lxw_format* date = nullptr;
    std::unique_ptr<Sheet> findings;
    std::unique_ptr<Sheet> sales;

    [[noreturn]] void fail(const QString& reason) const
    {
        throw Error(
            QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(QDir::toNativeSeparators(target), reason));
    }
};

AuditWorkbook::AuditWorkbook(const QString& path) : writer_(std::make_unique<Writer>(path))
{
    Writer& w = *writer_;
    // Put in the target's place only when complete: a failed or killed run leaves any earlier
    // report whole and nothing beside it.
    try {
        w.file.Open();
    } catch (const FileError& error) {
        w.fail(error.message());
    }

    // Rows go out in order, so each is written to disk as it comes; the library keeps them on
    // the target's file system, where a full disk also fails the archive.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    w.libraryFolder = QFile::encodeName(QFileInfo(w.file.Target()).absolutePath());
    options.tmpdir = w.libraryFolder.data();
    {
        const LibraryQuiet quiet;
        w.book = workbook_new_opt(QFile::encodeName(w.file.TemporaryPath()).constData(), &options);
    }
    if (!w.book)
        w.fail(QStringLiteral("a pasta de trabalho não pôde ser criada."));
    lxw_format* bold = workbook_add_format(w.book);
    format_set_bold(bold);
    w.figures = workbook_add_format(w.book);
    format_set_num_format(w.figures, FiguresFormat);
    w.integer = workbook_add_format(w.book);
    format_set_num_format(w.integer, "0");
    w.date = workbook_add_format(w.book);
    format_set_num_format(w.date, DateFormat);

    w.findings = std::make_unique<Sheet>(
        w.book, QStringLiteral("Divergências"),
        std::initializer_list<QString>{QStringLiteral("Venda"), QStringLiteral("Cupom"), QStringLiteral("Caixa"),
                                       QStringLiteral("Data"), QStringLiteral("Verificação"), QStringLiteral("Item"),
                                       QStringLiteral("Produto"), QStringLiteral("Componente"),
                                       QStringLiteral("Esperado"), QStringLiteral("Encontrado"),
                                       QStringLiteral("Diferença"), QStringLiteral("Mensagem")},
        bold);
    w.sales = std::make_unique<Sheet>(
        w.book, QStringLiteral("Vendas"),
        std::initializer_list<QString>{QStringLiteral("Venda"), QStringLiteral("Cupom"), QStringLiteral("Caixa"),
                                       QStringLiteral("Data"), QStringLiteral("Situação"),
                                       QStringLiteral("Divergências"), QStringLiteral("Erro")},
        bold);
}

AuditWorkbook::~AuditWorkbook()
{
    if (writer_->book)
        lxw_workbook_free(writer_->book);
}

void AuditWorkbook::Add(const AuditedSale& sale)
{
    Writer& w = *writer_;
    auto identify = [&](Sheet& sheet) {
        sheet.NextRow();
        sheet.Integer(0, sale.identity.numpedecf, w.integer);
        sheet.Integer(1, sale.identity.numcupom, w.integer);
        sheet.Integer(2, sale.identity.numcaixafiscal, w.integer);
        sheet.Date(3, sale.identity.data, w.date);
    };
    for (const Finding& finding : sale.findings) {
        Sheet& sheet = *w.findings;
        identify(sheet);
        sheet.Text(4, finding.check);
        sheet.Integer(5, finding.numseq, w.integer);
        sheet.Integer(6, finding.codprod, w.integer);
        sheet.Integer(7, finding.codprodmp, w.integer);
        sheet.Number(8, finding.expected, w.figures);
        sheet.Number(9, finding.found, w.figures);
        sheet.Number(10, finding.difference, w.figures);
        sheet.Text(11, finding.message);
    }
    identify(*w.sales);
    w.sales->Text(4, AuditedSaleStatusText(sale.status));
    w.sales->Integer(5, qint64(sale.findings.size()), w.integer);
    w.sales->Text(6, sale.error);
}

void AuditWorkbook::Save()
{
    Writer& w = *writer_;
    w.findings->Finish();
    w.sales->Finish();
    for (const Sheet* sheet : {w.findings.get(), w.sales.get()}) {
        if (const QString failure = sheet->Failure(); !failure.isEmpty())
            w.fail(failure);
    }
    lxw_error closed = LXW_NO_ERROR;
    {
        const LibraryQuiet quiet;
        closed = workbook_close(w.book);
    }
    w.book = nullptr; // closing frees it, whatever the outcome
    if (closed != LXW_NO_ERROR)
        w.fail(QString::fromUtf8(lxw_strerror(closed)));
    try {
        w.file.Commit();
    } catch (const FileError& error) {
        w.fail(error.message());
    }
}

} // namespace nuvexo
