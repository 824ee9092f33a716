#include "platform/workbook/WorkbookFile.h"

#include "platform/system/LibraryQuiet.h"
#include "platform/workbook/XlsxWriter.h"

namespace nuvexo {

void WriteXlsxFile(const Workbook& book, const QString& path, FileAccess access, const WriteProgress& progress)
{
    const LibraryQuiet quiet;
    qint64 total = 0;
    for (int s = 1; s <= book.Count(); ++s)
        total += book.Item(s).RowCount();

    XlsxWriter out(path, access);
    // Literal texts carry the text number format, so that the spreadsheet keeps them text.
    const XlsxWriter::Format literal = out.AddFormat("@");
    qint64 done = 0;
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
                    // An empty text cannot be stored as a cell value: it stays a blank cell in the text format.
                    if (cell.length == 0)
                        out.Blank(sheetOut, row, column, literal);
                    else
                        out.Text(sheetOut, row, column, cell.utf8, literal);
                    break;
                }
            },
            [&] {
                if (progress && (++done & 0x3ff) == 0)
                    progress(done, total);
            });
    }
    out.Save();
    if (progress)
        progress(total, total);
}

} // namespace nuvexo
