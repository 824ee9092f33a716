#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace nuvexo::testing {

// One cell as an independent reader (openpyxl) sees it.
struct ReadCell {
    QString text;         // a text as it is; a number as Python writes it; empty for none
    QString type;         // openpyxl's data_type: "s" text, "n" number or no value, ...
    QString numberFormat; // "General", "@", ...
    bool hasValue = false;
};

struct ReadSheet {
    QString name;
    std::map<std::pair<int, int>, ReadCell> cells; // by (row, column), from 1

    int RowCount() const;
    // The texts of one row from column 1 to its last cell.
    QStringList Row(int row) const;
    const ReadCell* At(int row, int column) const;
};

// Reads an .xlsx file with /usr/bin/python3 and openpyxl; a file it cannot read fails the
// test and gives no sheets.
std::vector<ReadSheet> ReadWorkbook(const QString& path);

// The rows of each worksheet of a whole .xlsx archive, read with libzip (every part read to
// its end, its CRC checked, its XML closed); no value for a damaged archive. Quick enough for
// large workbooks, where ReadWorkbook is slow.
std::optional<std::vector<int>> WorksheetRowCounts(const QString& path);

// One part of an .xlsx archive as it stands ("xl/charts/chart1.xml"), read with libzip; no value when
// the archive or the part is missing.
std::optional<QByteArray> ArchivePart(const QString& path, const QString& part);

QStringList SheetNames(const std::vector<ReadSheet>& sheets);

} // namespace nuvexo::testing
