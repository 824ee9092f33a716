// Writes a workbook of the spreadsheet application as an .xlsx file through XlsxWriter.
#include "platform/workbook/WorkbookFile.h"

#include "platform/system/LibraryQuiet.h"
#include "platform/workbook/LiteralRowBlocks.h"
#include "platform/workbook/XlsxWriter.h"

namespace nuvexo {

namespace {

// Threads that make the texts of streamed rows while the writer writes: two keep ahead of it.
constexpr int kTextWorkers = 2;

// Literal texts carry the text number format, so that the spreadsheet keeps them text. An empty
// text cannot be stored as a cell value: it stays a blank cell in the text format.
void writeLiteral(XlsxWriter& out, int sheet, int row, int column, const char* utf8, quint32 length,
                  XlsxWriter::Format literal)
{
    if (length == 0)
        out.Blank(sheet, row, column, literal);
    else
        out.Text(sheet, row, column, utf8, literal);
}

} // namespace

void WriteXlsxFile(const Workbook& book, const QString& path, FileAccess access, const WriteProgress& progress)
{
    const LibraryQuiet quiet;
    qint64 total = 0;
    for (int s = 1; s <= book.Count(); ++s)
        total += book.Item(s).RowCount();

    XlsxWriter out(path, access);
    const XlsxWriter::Format literal = out.AddFormat("@");
    qint64 done = 0;
    const auto rowWritten = [&] {
        if (progress && (++done & 0x3ff) == 0)
            progress(done, total);
    };
    for (int s = 1; s <= book.Count(); ++s) {
        const Worksheet& sheet = book.Item(s);
        const int sheetOut = out.AddSheet(sheet.Name());
        sheet.ForEachCell(
            [&](int row, int column, const StoredCellView& cell) {
                switch (cell.kind) {
                case CellValue::Empty:
                    break;
                case CellValue::Number:
                    out.Number(sheetOut, row, column, cell.number);
                    break;
                case CellValue::Text:
                    out.Text(sheetOut, row, column, cell.utf8);
                    break;
                case CellValue::LiteralText:
                    writeLiteral(out, sheetOut, row, column, cell.utf8, cell.length, literal);
                    break;
                }
            },
            rowWritten);
        const LiteralRows* streamed = sheet.StreamedRows();
        if (!streamed || streamed->ColumnCount() == 0)
            continue;
        const int columns = streamed->ColumnCount();
        LiteralRowBlocks blocks(*streamed, kTextWorkers);
        while (const LiteralRowBlock* block = blocks.Next()) {
            std::size_t cell = 0;
            for (int r = 0; r < block->rows; ++r) {
                const int row = sheet.StreamedFirstRow() - 1 + block->firstRow + r;
                for (int c = 0; c < columns; ++c, ++cell)
                    writeLiteral(out, sheetOut, row, c, block->Utf8(cell), block->lengths[cell], literal);
                rowWritten();
            }
        }
    }
    out.Save();
    if (progress)
        progress(total, total);
}

} // namespace nuvexo
