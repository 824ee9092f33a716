#pragma once

#include "platform/database/ChunkedColumn.h"
#include "platform/database/ResultSet.h"

#include <QHash>
#include <QString>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

namespace nuvexo {

// The rows of a statement kept column by column, as a cursor delivers them: for every value its
// kind and eight bytes (the number, or where its text stands among the column's distinct texts).
// A record set takes such columns as they are instead of copying values row by row, and a sale's
// rows are handed over as these columns; a million rows of fifteen columns take some 135 MB, where
// a vector of values a row took four times that.
class ColumnRows {
public:
    enum class Kind : std::uint8_t { Null, Integer, Float, Text };

    struct Column {
        ChunkedColumn<Kind> kinds;
        // A Float's value; an Integer's or a text's place kept in the same eight bytes (bit_cast),
        // so that a number field takes the column as it is.
        ChunkedColumn<double> values;
        std::vector<QString> texts;     // each distinct text once, in the order first met
        QHash<QString, quint32> places; // where each text stands, once there are many
    };

    ColumnRows() = default;
    explicit ColumnRows(std::shared_ptr<const std::vector<ResultColumn>> columns);
    static ColumnRows Of(ResultSet&& result);

    const std::vector<ResultColumn>& Columns() const;
    // One list for every block of rows of one statement: a record set matches its fields to it once.
    const std::shared_ptr<const std::vector<ResultColumn>>& SharedColumns() const { return columns_; }
    std::size_t RowCount() const { return rows_; }

    // A row is appended a value at a time, column after column, then ended; a row cut short by an
    // error is dropped instead.
    void AppendNull(std::size_t column) { push(column, Kind::Null, 0.0); }
    void AppendInteger(std::size_t column, std::int64_t value)
    {
        push(column, Kind::Integer, std::bit_cast<double>(value));
    }
    void AppendFloat(std::size_t column, double value) { push(column, Kind::Float, value); }
    void AppendText(std::size_t column, QString&& text);
    void EndRow() { ++rows_; }
    void DropUnendedRow();
    // Calls appendColumn(c) for each of the row's columns, then ends the row; an error from it
    // drops the values it appended and goes on to the caller.
    template <typename AppendColumn> void AppendRowBy(std::size_t columns, AppendColumn&& appendColumn)
    {
        try {
            for (std::size_t c = 0; c < columns; ++c)
                appendColumn(c);
        } catch (...) {
            DropUnendedRow();
            throw;
        }
        EndRow();
    }
    void AppendRow(std::vector<DbValue>&& row);
    // Row `row` of other, whose columns are these, appended.
    void AppendRowOf(const ColumnRows& other, std::size_t row);
    void DropLastRow();
    // Every row dropped, the columns kept with their room (up to what a sale's rows take).
    void Empty();
    // A column's distinct texts forgotten, their room kept as Empty keeps it.
    static void EmptyTexts(std::vector<QString>& texts);

    Kind KindAt(std::size_t row, std::size_t column) const { return data_[column].kinds[row]; }
    std::int64_t IntegerAt(std::size_t row, std::size_t column) const;
    double FloatAt(std::size_t row, std::size_t column) const;
    const QString& TextAt(std::size_t row, std::size_t column) const;
    DbValue ValueAt(std::size_t row, std::size_t column) const;
    void ValuesOf(std::size_t row, std::vector<DbValue>& values) const;
    void SetInteger(std::size_t row, std::size_t column, std::int64_t value);

    // A column's values, for a record set that takes them whole.
    Column& ColumnAt(std::size_t column) { return data_[column]; }
    const Column& ColumnAt(std::size_t column) const { return data_[column]; }

    ResultSet ToResultSet() const;

private:
    void push(std::size_t column, Kind kind, double value)
    {
        data_[column].kinds.Push(kind);
        data_[column].values.Push(value);
    }
    quint32 placeOf(Column& column, QString&& text);

    std::shared_ptr<const std::vector<ResultColumn>> columns_; // none for rows of no statement
    std::vector<Column> data_;
    std::size_t rows_ = 0;
};

} // namespace nuvexo
