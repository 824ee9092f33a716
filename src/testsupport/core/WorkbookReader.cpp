/*
 * Reads finished workbooks back for tests, in two ways. ReadWorkbook hands the file to a Python
 * script, which prints its cells as JSON, and turns that into ReadSheet values. WorksheetRowCounts
 * and ArchivePart open the same file as a zip archive through libzip and work on the raw parts,
 * without any cell values.
 */
#include "testsupport/core/WorkbookReader.h"

#include "testsupport/core/ChildProcess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include <zip.h>

namespace nuvexo::testing {

namespace {

// Every stored cell, blank styled cells included, as [row, column, text, type, format, has value].
const char* const readerScript = R"(
import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
out = []
for sheet in book.worksheets:
    cells = []
    for (row, column), cell in sorted(sheet._cells.items()):
        value = cell.value
        text = '' if value is None else (value if isinstance(value, str) else repr(value))
        cells.append([row, column, text, cell.data_type, cell.number_format, value is not None])
    out.append({'name': sheet.title, 'cells': cells})
sys.stdout.write(json.dumps(out))
)";

} // namespace

int ReadSheet::RowCount() const
{
    // The map is sorted by row first, so its last key holds the highest row. Empty rows above
    // count too: a single cell in row 5 gives 5.
    return cells.empty() ? 0 : cells.rbegin()->first.first;
}

QStringList ReadSheet::Row(int row) const
{
    QStringList texts;
    // Columns start at 1, so {row, 0} sorts before every cell of the row.
    for (auto it = cells.lower_bound({row, 0}); it != cells.end() && it->first.first == row; ++it) {
        // Fills gaps so that a text's index is its column less 1. With cells in columns 1 and 4,
        // two empty texts go in between and the last lands at index 3.
        while (texts.size() < it->first.second - 1)
            texts << QString();
        texts << it->second.text;
    }
    return texts;
}

const ReadCell* ReadSheet::At(int row, int column) const
{
    auto it = cells.find({row, column});
    return it == cells.end() ? nullptr : &it->second;
}

std::vector<ReadSheet> ReadWorkbook(const QString& path)
{
    const ChildOutcome python =
        RunChild({QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"), QString::fromUtf8(readerScript), path});
    if (!python.Succeeded()) {
        ADD_FAILURE() << "openpyxl could not read " << path.toStdString() << ": " << python.err.toStdString();
        return {};
    }
    std::vector<ReadSheet> sheets;
    const QJsonArray books = QJsonDocument::fromJson(python.out).array();
    for (const auto& entry : books) {
        ReadSheet sheet;
        sheet.name = entry[QStringLiteral("name")].toString();
        for (const auto& cellEntry : entry[QStringLiteral("cells")].toArray()) {
            const QJsonArray cell = cellEntry.toArray();
            // The indexes follow the order of cells.append in readerScript; change both together.
            sheet.cells[{cell[0].toInt(), cell[1].toInt()}] =
                ReadCell{cell[2].toString(), cell[3].toString(), cell[4].toString(), cell[5].toBool()};
        }
        sheets.push_back(std::move(sheet));
    }
    return sheets;
}

QStringList SheetNames(const std::vector<ReadSheet>& sheets)
{
    QStringList names;
    for (const ReadSheet& sheet : sheets)
        names << sheet.name;
    return names;
}

// The rows of each worksheet of a whole workbook; no value for a damaged archive.
std::optional<std::vector<int>> WorksheetRowCounts(const QString& path)
{
    int error = 0;
    // ZIP_CHECKCONS makes the opening itself fail when the archive's directory and its entries
    // disagree.
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive)
        return std::nullopt;
    std::vector<int> rows;
    bool whole = true;
    for (zip_int64_t i = 0; whole && i < zip_get_num_entries(archive, 0); ++i) {
        zip_file_t* part = zip_fopen_index(archive, i, 0);
        QByteArray content;
        char buffer[65536];
        zip_int64_t n = 0;
        // Reads on until zip_fread gives 0, since libzip checks the CRC only at the end of a part.
        // An error gives -1, which also ends the loop but leaves n below 0.
        while (part && (n = zip_fread(part, buffer, sizeof buffer)) > 0)
            content.append(buffer, n);
        // A part that could not be opened, read to its end or closed with '>' stops the outer loop
        // and gives no value. Every part is held to this, so the workbook may contain XML parts
        // only.
        whole = part && n == 0 && content.trimmed().endsWith('>');
        if (part)
            zip_fclose(part);
        // The counts come in archive order. The space in "<row " keeps longer names such as
        // "<rowBreaks" out of the count.
        if (QByteArray(zip_get_name(archive, i, 0)).startsWith("xl/worksheets/sheet"))
            rows.push_back(static_cast<int>(content.count("<row ")));
    }
    zip_discard(archive);
    return whole ? std::optional(rows) : std::nullopt;
}

std::optional<QByteArray> ArchivePart(const QString& path, const QString& part)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return std::nullopt;
    std::optional<QByteArray> content;
    if (zip_file_t* file = zip_fopen(archive, part.toUtf8().constData(), 0)) {
        // Set before reading, so that a part of zero bytes gives empty content and not the missing
        // value.
        content.emplace();
        char buffer[65536];
        zip_int64_t n = 0;
        while ((n = zip_fread(file, buffer, sizeof buffer)) > 0)
            content->append(buffer, n);
        zip_fclose(file);
    }
    zip_discard(archive);
    return content;
}

} // namespace nuvexo::testing
