#include "platform/system/Error.h"
#include "platform/workbook/LiteralRowBlocks.h"
#include "platform/workbook/SpreadsheetApplication.h"
#include "testsupport/core/Probes.h"
#include "testsupport/core/WorkbookReader.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace nuvexo;
using nuvexo::testing::ArchivePart;
using nuvexo::testing::Entries;
using nuvexo::testing::ErrorOf;

namespace {

// Literal texts held in a table, as a record set hands its rows over; one row may fail to be read.
class TableRows final : public LiteralRows {
public:
    explicit TableRows(std::vector<QStringList> rows) : rows_(std::move(rows)) {}
    int RowCount() const override { return static_cast<int>(rows_.size()); }
    int ColumnCount() const override { return rows_.empty() ? 0 : static_cast<int>(rows_[0].size()); }
    QString Text(int row, int column) const override
    {
        if (row == failingRow)
            throw Error(QStringLiteral("a linha %1 não pôde ser lida").arg(row));
        return rows_[static_cast<std::size_t>(row)][column];
    }

    std::vector<QStringList> rows_;
    int failingRow = -1;
};

// Rows over several blocks, the last one short, with the texts a sale holds: numbers with a decimal
// comma, empty texts (nulls), accents and the characters XML escapes.
std::vector<QStringList> saleRows(int count)
{
    std::vector<QStringList> rows;
    for (int r = 0; r < count; ++r)
        rows.push_back({QString::number(r + 1), r % 7 == 0 ? QString() : QStringLiteral("%1,5").arg(r),
                        r % 3 == 0 ? QStringLiteral("Café <&> \"ç\"") : QStringLiteral("0012")});
    return rows;
}

void writeHeader(Worksheet& sheet)
{
    sheet.SetCell(1, 1, QStringLiteral("ID"));
    sheet.SetCell(1, 2, QStringLiteral("VALOR"));
    sheet.SetCell(1, 3, QStringLiteral("NOME"));
}

// The sheet as it is written when it holds its cells itself.
void holdRows(Worksheet& sheet, const std::vector<QStringList>& rows)
{
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            sheet.SetCell(static_cast<int>(r) + 2, c + 1, QStringLiteral("'") + rows[r][c]);
}

QByteArray savedSheet(Workbook& book, const QString& path)
{
    book.SaveAs(path);
    return ArchivePart(path, QStringLiteral("xl/worksheets/sheet1.xml")).value_or(QByteArray());
}

const int kManyRows = 3 * LiteralRowBlocks::kRowsPerBlock + 7;

} // namespace

// Streamed rows read and write exactly as the same rows held in the sheet.
TEST(StreamedRows, AreReadAndWrittenAsTheSameRowsHeldInTheSheet)
{
    QTemporaryDir folder;
    SpreadsheetApplication app;
    const std::vector<QStringList> rows = saleRows(kManyRows);
    Workbook& held = app.AddWorkbook();
    writeHeader(held.Item(1));
    holdRows(held.Item(1), rows);
    Workbook& streamed = app.AddWorkbook();
    writeHeader(streamed.Item(1));
    streamed.Item(1).SetLiteralRows(2, std::make_shared<TableRows>(rows));

    const Worksheet& a = held.Item(1);
    const Worksheet& b = streamed.Item(1);
    EXPECT_EQ(b.RowCount(), a.RowCount());
    EXPECT_EQ(b.FilledRowCount(), a.FilledRowCount());
    for (const auto& [row, column] :
         {std::pair{1, 2}, {2, 1}, {2, 2}, {3, 2}, {4, 3}, {kManyRows + 1, 3}, {kManyRows + 2, 1}, {2, 4}}) {
        EXPECT_EQ(b.Cell(row, column).kind, a.Cell(row, column).kind) << row << "," << column;
        EXPECT_EQ(b.Cell(row, column).text, a.Cell(row, column).text) << row << "," << column;
    }
    const QByteArray written = savedSheet(held, folder.filePath(QStringLiteral("held.xlsx")));
    ASSERT_FALSE(written.isEmpty());
    EXPECT_EQ(savedSheet(streamed, folder.filePath(QStringLiteral("streamed.xlsx"))), written);
}

// A cell set among streamed rows turns them into rows of the sheet's own: the source may then
// change without changing the sheet.
TEST(StreamedRows, ACellSetAmongThemCopiesThemIntoTheSheet)
{
    QTemporaryDir folder;
    SpreadsheetApplication app;
    std::vector<QStringList> rows = saleRows(5);
    Workbook& held = app.AddWorkbook();
    writeHeader(held.Item(1));
    holdRows(held.Item(1), rows);
    held.Item(1).SetCell(4, 2, QStringLiteral("'novo"));

    Workbook& streamed = app.AddWorkbook();
    writeHeader(streamed.Item(1));
    const auto source = std::make_shared<TableRows>(rows);
    streamed.Item(1).SetLiteralRows(2, source);
    streamed.Item(1).SetCell(4, 2, QStringLiteral("'novo"));
    source->rows_[0][0] = QStringLiteral("mudou");

    EXPECT_EQ(streamed.Item(1).StreamedRows(), nullptr);
    EXPECT_EQ(streamed.Item(1).Cell(2, 1).text, QStringLiteral("1"));
    EXPECT_EQ(streamed.Item(1).Cell(4, 2).text, QStringLiteral("novo"));
    EXPECT_EQ(savedSheet(streamed, folder.filePath(QStringLiteral("streamed.xlsx"))),
              savedSheet(held, folder.filePath(QStringLiteral("held.xlsx"))));
}

// A row that cannot be read, in a block made where it is taken or on a worker, fails the save with
// its own error and leaves nothing behind.
TEST(StreamedRows, ARowThatCannotBeReadFailsTheSave)
{
    for (const auto& [count, failing] : {std::pair{5, 3}, {kManyRows, 2 * LiteralRowBlocks::kRowsPerBlock + 1}}) {
        SCOPED_TRACE(count);
        QTemporaryDir folder;
        SpreadsheetApplication app;
        Workbook& book = app.AddWorkbook();
        const auto source = std::make_shared<TableRows>(saleRows(count));
        source->failingRow = failing;
        book.Item(1).SetLiteralRows(2, source);
        EXPECT_EQ(ErrorOf([&] { book.SaveAs(folder.filePath(QStringLiteral("livro.xlsx"))); }),
                  QStringLiteral("a linha %1 não pôde ser lida").arg(failing));
        EXPECT_EQ(Entries(folder.path()), QStringList());
    }
}
