// The cells of a worksheet as the spreadsheet application holds them, and the rows it reads from a source instead.
#include "platform/workbook/CellStore.h"

#include "platform/system/Error.h"
#include "platform/workbook/WorkbookFile.h"

#include <QFileInfo>
#include <QLocale>

#include <cmath>

namespace nuvexo {

namespace {

[[noreturn]] void fail(const QString& message)
{
    throw Error(message);
}

} // namespace

// ---- LiteralRows

std::unique_ptr<LiteralRows::Reader> LiteralRows::NewReader() const
{
    // Holds a reference to the rows it came from, so it must not outlive them. It keeps nothing
    // between cells: each call goes straight to the source's own Text.
    class Plain final : public Reader {
    public:
        explicit Plain(const LiteralRows& rows) : rows_(rows) {}
        QString Text(int row, int column) override { return rows_.Text(row, column); }

    private:
        const LiteralRows& rows_;
    };
    return std::make_unique<Plain>(*this);
}

// ---- Worksheet

void Worksheet::SetName(const QString& name)
{
    // The checks all come before the assignment at the end, so a refused name leaves the worksheet
    // with its old one.
    static const QString forbidden = QStringLiteral("[]:*?/\\");
    if (name.isEmpty())
        fail(QStringLiteral("O nome da planilha não pode ficar vazio."));
    if (name.size() > 31)
        fail(QStringLiteral("O nome da planilha \"%1\" tem mais de 31 caracteres.").arg(name));
    for (QChar c : name) {
        if (forbidden.contains(c))
            fail(QStringLiteral("O nome da planilha \"%1\" contém o caractere %2, que não é permitido em nomes de "
                                "planilhas (: \\ / ? * [ ]).")
                     .arg(name, c));
    }
    if (name.startsWith(u'\'') || name.endsWith(u'\''))
        fail(QStringLiteral("O nome da planilha \"%1\" não pode começar nem terminar com apóstrofo.").arg(name));
    // Passing this leaves the worksheet itself out of the comparison, which ignores case;
    // otherwise renaming "dados" to "Dados" would clash with its own name.
    if (book_.NameInUse(name, this))
        fail(QStringLiteral("Já existe uma planilha com o nome \"%1\" nesta pasta de trabalho.").arg(name));
    name_ = name;
    book_.MarkModified();
}

void Worksheet::CheckTextLength(int row, int column, qsizetype length)
{
    if (length > kMaxTextLength)
        fail(QStringLiteral("O texto da célula da linha %1, coluna %2 tem mais de %3 caracteres.")
                 .arg(row)
                 .arg(column)
                 .arg(kMaxTextLength));
}

void Worksheet::checkPlace(int row, int column) const
{
    if (row < 1 || row > kMaxRows)
        fail(QStringLiteral("A linha %1 não cabe na planilha \"%2\": uma planilha tem no máximo %3 linhas.")
                 .arg(row)
                 .arg(name_)
                 .arg(kMaxRows));
    if (column < 1 || column > kMaxColumns)
        fail(QStringLiteral("A coluna %1 não cabe na planilha \"%2\": uma planilha tem no máximo %3 colunas.")
                 .arg(column)
                 .arg(name_)
                 .arg(kMaxColumns));
}

// Finds the cell for writing, making room for it first: row 5, column 3 on an empty worksheet
// gives five rows, the fifth with three cells and the others with none. The reference holds until
// rows_ or that row is resized, so use it at once.
Worksheet::StoredCell& Worksheet::cellAt(int row, int column)
{
    checkPlace(row, column);
    // While there is a source, rows_ ends above its first row. A write at or below that row needs
    // the source's rows copied in before rows_ may grow over them; a write above it leaves them
    // streamed.
    if (streamed_ && row >= streamedFirstRow_)
        copyStreamedRows();
    if (rows_.size() < static_cast<std::size_t>(row))
        rows_.resize(row);
    auto& cells = rows_[row - 1];
    if (cells.size() < static_cast<std::size_t>(column))
        cells.resize(column);
    book_.MarkModified();
    return cells[column - 1];
}

void Worksheet::SetCell(int row, int column, const QString& value)
{
    CellValue::Kind kind = CellValue::Text;
    QStringView text = value;
    // "'123" becomes the literal text "123", and a lone apostrophe a literal text of length 0,
    // which is not the same as an empty cell.
    if (text.startsWith(u'\'')) {
        kind = CellValue::LiteralText;
        text = text.mid(1);
    } else if (text.isEmpty()) {
        kind = CellValue::Empty;
    } else {
        bool isNumber = false;
        // Blanks are trimmed just for this attempt: " 12 " becomes the number 12, while " abc " is
        // stored with its blanks.
        const double number = QLocale().toDouble(text.trimmed(), &isNumber);
        // An infinity or a NaN that parses as a number stays text.
        if (isNumber && std::isfinite(number)) {
            SetCell(row, column, number);
            return;
        }
    }
    // Checked before cellAt, so that a text too long neither adds rows nor marks the workbook
    // modified. The apostrophe is already off and does not count.
    CheckTextLength(row, column, text.size());
    storeText(cellAt(row, column), kind, text);
}

// Appends the text to texts_ and points the cell at it. Cells keep offsets because an append may
// move the buffer. The bytes of a replaced text stay where they are, so the offsets of other cells
// remain right.
void Worksheet::storeText(StoredCell& cell, CellValue::Kind kind, QStringView text)
{
    cell.kind = kind;
    cell.length = 0;
    cell.offset = 0;
    if (kind == CellValue::Empty)
        return;
    const QByteArray utf8 = text.toUtf8();
    cell.offset = texts_.size();
    // Counts bytes, not characters: "ção" has length 5 and takes 6 bytes of the buffer with its
    // NUL.
    cell.length = static_cast<quint32>(utf8.size());
    texts_.append(utf8.constData(), utf8.size());
    texts_.push_back('\0');
}

void Worksheet::SetCell(int row, int column, double value)
{
    StoredCell& cell = cellAt(row, column);
    // number shares its storage with offset, so kind must change along with it: it tells readers
    // which of the two is there.
    cell.kind = CellValue::Number;
    cell.length = 0;
    cell.number = value;
}

// Unlike the setters, a place outside the worksheet does not throw here: it reads as an empty
// cell.
CellValue Worksheet::Cell(int row, int column) const
{
    CellValue value;
    if (streamed_ && row >= streamedFirstRow_) {
        // From the worksheet's count from 1 to the source's from 0: with a source starting at row
        // 3, row 5 is its row 2.
        const int streamedRow = row - streamedFirstRow_;
        if (column >= 1 && column <= streamed_->ColumnCount() && streamedRow < streamed_->RowCount()) {
            value.kind = CellValue::LiteralText;
            value.text = streamed_->Text(streamedRow, column - 1);
        }
        return value;
    }
    if (row < 1 || column < 1 || static_cast<std::size_t>(row) > rows_.size())
        return value;
    const auto& cells = rows_[row - 1];
    if (static_cast<std::size_t>(column) > cells.size())
        return value;
    const StoredCell& cell = cells[column - 1];
    value.kind = cell.kind;
    if (cell.kind == CellValue::Number)
        value.number = cell.number;
    else if (cell.kind != CellValue::Empty)
        value.text = QString::fromUtf8(textAt(cell), cell.length);
    return value;
}

int Worksheet::RowCount() const
{
    // A source of 10 rows starting at row 4 gives 3 + 10 = 13. Without one, rows whose cells were
    // emptied later still count.
    if (streamedRowsHoldCells())
        return streamedFirstRow_ - 1 + streamed_->RowCount();
    return static_cast<int>(rows_.size());
}

int Worksheet::FilledRowCount() const
{
    // Every streamed row counts as filled, even one of empty texts, since its cells read as
    // LiteralText and not as Empty.
    int filled = streamedRowsHoldCells() ? streamed_->RowCount() : 0;
    for (const auto& cells : rows_) {
        for (const StoredCell& cell : cells) {
            if (cell.kind != CellValue::Empty) {
                ++filled;
                break;
            }
        }
    }
    return filled;
}

bool Worksheet::streamedRowsHoldCells() const
{
    return streamed_ && streamed_->RowCount() > 0 && streamed_->ColumnCount() > 0;
}

void Worksheet::SetLiteralRows(int firstRow, std::shared_ptr<const LiteralRows> source)
{
    checkPlace(firstRow, 1);
    // The last row is what must fit: 10 rows from row 4 end at 13, hence the - 1.
    if (source->RowCount() > 0 && source->ColumnCount() > 0)
        checkPlace(firstRow + source->RowCount() - 1, source->ColumnCount());
    // An earlier source becomes ordinary rows first, so that those above the new start survive:
    // with the old one at row 5 and the new at row 10, rows 5 to 9 stay and the rest is cut below.
    if (streamed_)
        copyStreamedRows();
    // Keeps rows_ above the source's first row, which cellAt, RowCount and copyStreamedRows count
    // on.
    if (rows_.size() >= static_cast<std::size_t>(firstRow))
        rows_.resize(firstRow - 1);
    streamed_ = std::move(source);
    streamedFirstRow_ = firstRow;
    book_.MarkModified();
}

// A cell set among the streamed rows turns them into rows of the worksheet's own.
void Worksheet::copyStreamedRows()
{
    // The move leaves streamed_ null, so the worksheet reads its own rows from here on, while this
    // local pointer keeps the source alive for the copy.
    const std::shared_ptr<const LiteralRows> source = std::move(streamed_);
    if (source->ColumnCount() == 0)
        return;
    // This can only grow rows_, which ends above the source; any gap between the two is filled
    // with empty rows.
    rows_.resize(streamedFirstRow_ - 1 + source->RowCount());
    for (int r = 0; r < source->RowCount(); ++r) {
        auto& cells = rows_[streamedFirstRow_ - 1 + r];
        cells.resize(source->ColumnCount());
        // No length check here: the source must keep its texts within kMaxTextLength, as
        // LiteralRows asks.
        for (int c = 0; c < source->ColumnCount(); ++c)
            storeText(cells[c], CellValue::LiteralText, source->Text(r, c));
    }
}

// ---- Workbook

Workbook::Workbook(QString name, int sheets) : name_(std::move(name))
{
    for (int i = 0; i < sheets; ++i)
        Add();
    // Add marks the workbook modified, but the sheets it starts with are not a change.
    modified_ = false;
}

Worksheet& Workbook::Item(int index)
{
    return const_cast<Worksheet&>(std::as_const(*this).Item(index));
}

const Worksheet& Workbook::Item(int index) const
{
    if (index < 1 || index > Count())
        fail(QStringLiteral("Índice fora do intervalo."));
    return *sheets_[index - 1];
}

bool Workbook::NameInUse(const QString& name, const Worksheet* except) const
{
    for (const auto& sheet : sheets_) {
        if (sheet.get() != except && sheet->Name().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

Worksheet& Workbook::Add()
{
    QString name;
    // The number goes up on each try and is not reused: if the only sheet, "Planilha1", was
    // renamed "Planilha2", the next one becomes "Planilha3".
    do
        name = QStringLiteral("Planilha%1").arg(nextSheetNumber_++);
    while (NameInUse(name, nullptr));
    // Held by pointer, so references handed out by Add and Item stay valid when the vector grows.
    sheets_.push_back(std::make_unique<Worksheet>(*this, name));
    modified_ = true;
    return *sheets_.back();
}

void Workbook::SaveAs(const QString& path, const WriteProgress& progress)
{
    WriteXlsxFile(*this, path, FileAccess::Usual, progress);
    // Reached once the write has succeeded; if it throws, the workbook keeps its former path and
    // stays modified.
    savedPath_ = QFileInfo(path).absoluteFilePath();
    modified_ = false;
}

void Workbook::WritePrivateCopy(const QString& path, const WriteProgress& progress) const
{
    WriteXlsxFile(*this, path, FileAccess::Private, progress);
}

} // namespace nuvexo
