// Rows held column by column, as a cursor delivers them to the record sets.
#include "platform/database/ColumnRows.h"

#include <bit>

namespace nuvexo {

// The column count is read from columns_, not from the parameter, which has been moved from by
// then; this works because columns_ is declared before data_. A null list gives rows without
// columns.
ColumnRows::ColumnRows(std::shared_ptr<const std::vector<ResultColumn>> columns)
    : columns_(std::move(columns)), data_(columns_ ? columns_->size() : 0)
{}

const std::vector<ResultColumn>& ColumnRows::Columns() const
{
    // Static, so that the reference handed out for rows without a column list outlives the call.
    static const std::vector<ResultColumn> none;
    return columns_ ? *columns_ : none;
}

ColumnRows ColumnRows::Of(ResultSet&& result)
{
    ColumnRows rows(std::make_shared<const std::vector<ResultColumn>>(std::move(result.columns)));
    for (std::vector<DbValue>& row : result.rows)
        rows.AppendRow(std::move(row));
    return rows;
}

void ColumnRows::AppendText(std::size_t column, QString&& text)
{
    // The place is widened to 64 bits because bit_cast needs a source as large as the double.
    // Place 3 is thus kept as the bits of the integer 3, not as 3.0, and TextAt turns it back the
    // same way.
    Column& data = data_[column];
    data.kinds.Push(Kind::Text);
    data.values.Push(std::bit_cast<double>(std::uint64_t{placeOf(data, std::move(text))}));
}

// A text's place among the column's distinct texts, added when it is new. A sale's texts take a
// few values each, which a look along them finds; beyond those, a hash of them is looked up instead.
quint32 ColumnRows::placeOf(Column& column, QString&& text)
{
    constexpr std::size_t kLookAlong = 16;
    std::vector<QString>& texts = column.texts;
    // Up to 16 texts are compared one by one, the latest first. The call that finds 17 fills the
    // hash with places 0 to 16; from then on each new text goes into both, so the two must be
    // emptied together.
    if (texts.size() <= kLookAlong) {
        for (std::size_t i = texts.size(); i-- > 0;)
            if (texts[i] == text)
                return static_cast<quint32>(i);
    } else {
        if (column.places.isEmpty())
            for (std::size_t i = 0; i < texts.size(); ++i)
                column.places.insert(texts[i], static_cast<quint32>(i));
        if (const auto found = column.places.constFind(text); found != column.places.cend())
            return *found;
        // The text's place is the list's size before it is added, and the hash takes its copy
        // before the text is moved away.
        column.places.insert(text, static_cast<quint32>(texts.size()));
    }
    texts.push_back(std::move(text));
    return static_cast<quint32>(texts.size() - 1);
}

void ColumnRows::DropUnendedRow()
{
    // Each list is cut back to rows_ by its own excess, as an error can leave them uneven: with 5
    // ended rows, 6 kinds and 5 values, one kind goes and no value. Texts already added stay, so
    // the places of earlier rows still hold.
    for (Column& column : data_) {
        column.kinds.Drop(column.kinds.Size() - rows_);
        column.values.Drop(column.values.Size() - rows_);
    }
}

void ColumnRows::AppendRow(std::vector<DbValue>&& row)
{
    // The row must hold at least one value for each column; whatever is not an integer, a float or
    // a text is appended as null.
    for (std::size_t c = 0; c < data_.size(); ++c) {
        DbValue& value = row[c];
        if (const auto* integer = std::get_if<std::int64_t>(&value))
            AppendInteger(c, *integer);
        else if (const auto* number = std::get_if<double>(&value))
            AppendFloat(c, *number);
        else if (auto* text = std::get_if<QString>(&value))
            AppendText(c, std::move(*text));
        else
            AppendNull(c);
    }
    EndRow();
}

void ColumnRows::AppendRowOf(const ColumnRows& other, std::size_t row)
{
    for (std::size_t c = 0; c < data_.size(); ++c) {
        const Column& from = other.data_[c];
        const Kind kind = from.kinds[row];
        // A text's place counts only within its own column's list, so the text itself is looked up
        // or added here. The other kinds are copied as their raw eight bytes, which the kind alone
        // interprets.
        if (kind == Kind::Text) {
            AppendText(c, QString(other.TextAt(row, c)));
        } else {
            data_[c].kinds.Push(kind);
            data_[c].values.Push(from.values[row]);
        }
    }
    EndRow();
}

void ColumnRows::DropLastRow()
{
    // There must be an ended row to drop, as rows_ is unsigned.
    --rows_;
    for (Column& column : data_) {
        column.kinds.Drop(1);
        column.values.Drop(1);
        // Rows read one at a time into the same columns and dropped leave their texts behind: once
        // no row is left, many of them are forgotten.
        if (rows_ == 0 && column.texts.size() > 64) {
            column.texts.clear();
            column.places.clear();
        }
    }
}

void ColumnRows::Empty()
{
    for (Column& column : data_) {
        column.kinds.Empty();
        column.values.Empty();
        EmptyTexts(column.texts);
        column.places.clear();
    }
    rows_ = 0;
}

void ColumnRows::EmptyTexts(std::vector<QString>& texts)
{
    // Capacity is tested, not size, because clear() would keep the room of a long list however few
    // texts it holds now.
    constexpr std::size_t kKeptTexts = 1024;
    if (texts.capacity() > kKeptTexts)
        texts = {};
    else
        texts.clear();
}

std::int64_t ColumnRows::IntegerAt(std::size_t row, std::size_t column) const
{
    // Meaningful only where KindAt says Integer; the bits of any other kind would be reinterpreted
    // without an error.
    return std::bit_cast<std::int64_t>(data_[column].values[row]);
}

double ColumnRows::FloatAt(std::size_t row, std::size_t column) const
{
    return data_[column].values[row];
}

const QString& ColumnRows::TextAt(std::size_t row, std::size_t column) const
{
    // The reference lasts only until the column's text list changes: an appended text may move the
    // list.
    return data_[column].texts[std::bit_cast<std::uint64_t>(data_[column].values[row])];
}

DbValue ColumnRows::ValueAt(std::size_t row, std::size_t column) const
{
    switch (KindAt(row, column)) {
    case Kind::Integer:
        return IntegerAt(row, column);
    case Kind::Float:
        return FloatAt(row, column);
    case Kind::Text:
        return TextAt(row, column);
    case Kind::Null:
        break;
    }
    return std::monostate{};
}

void ColumnRows::ValuesOf(std::size_t row, std::vector<DbValue>& values) const
{
    values.resize(data_.size());
    for (std::size_t c = 0; c < data_.size(); ++c)
        values[c] = ValueAt(row, c);
}

void ColumnRows::SetInteger(std::size_t row, std::size_t column, std::int64_t value)
{
    // The kind is set along with the value, so a cell of any former kind may be overwritten; a
    // replaced text stays in the column's list.
    data_[column].kinds[row] = Kind::Integer;
    data_[column].values[row] = std::bit_cast<double>(value);
}

ResultSet ColumnRows::ToResultSet() const
{
    ResultSet result;
    result.columns = Columns();
    result.rows.resize(rows_);
    for (std::size_t r = 0; r < rows_; ++r)
        ValuesOf(r, result.rows[r]);
    return result;
}

} // namespace nuvexo
