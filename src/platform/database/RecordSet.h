#pragma once

#include "platform/database/ChunkedColumn.h"
#include "platform/database/ColumnRows.h"
#include "platform/database/Database.h"
#include "platform/numbers/NumberText.h"

#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace nuvexo {

enum class FieldKind {
    Float,       // 8-byte floating point
    Integer,     // 32-bit signed integer
    String,      // text of at most size characters
    FixedString, // text of exactly size characters (CHAR); shorter values are accepted as Oracle pads them
};

struct FieldDef {
    QString name;
    FieldKind kind = FieldKind::Float;
    int size = 0; // characters, for the text kinds
    // Whether the data module declares the field required. Nothing refuses a null for it: a null
    // reads as 0 or as empty text, and the checks compare that, as the window always has.
    bool notNull = false;
};

class RecordSet;

// A declared field; it reads the current row of its record set.
class Field {
public:
    const QString& FieldName() const { return def_.name; }
    const QString& DisplayName() const { return def_.name; } // no field carries a display label
    FieldKind Kind() const { return def_.kind; }
    int Size() const { return def_.size; }
    bool Required() const { return def_.notNull; }

    bool IsNull() const;
    double AsFloat() const;   // null reads as 0
    QString AsString() const; // see FormatFloatGeneral; null reads as empty text
    QString DisplayText() const { return AsString(); }
    // The display text of any row held (from 0), the cursor left where it is, with the given
    // decimal separator: the export reads every row this way, from several threads at once.
    QString DisplayTextAt(std::size_t row, const QString& decimalSeparator) const;
    // The number of a row of a float field, or no value for a null or another kind: a reader that
    // keeps the texts it has made looks the number up before it makes one.
    std::optional<double> FloatAt(std::size_t row) const;

private:
    friend class RecordSet;
    Field(const RecordSet& owner, FieldDef def) : owner_(&owner), def_(std::move(def)) {}
    std::size_t row() const;
    bool hasRow() const;
    const QString& text(std::size_t row) const { return distinctTexts_[textIndexes_[row]]; }
    void keep(ColumnRows& rows, std::size_t column, bool mayTake);
    void take(ColumnRows::Column& column, std::size_t count);
    quint32 placeOf(const QString& text);
    void clear();

    const RecordSet* owner_;
    FieldDef def_;
    // The field's column of the rows held, one entry per row: numbers for the numeric kinds,
    // texts for the text kinds. Column-wise, so a walk over one field reads contiguous memory.
    ChunkedColumn<double> numbers_;
    // Each row's kind as its column had it, taken with the column: a null is ColumnRows::Kind::Null.
    ChunkedColumn<ColumnRows::Kind> kinds_;
    std::size_t count_ = 0; // the rows held
    // A text field keeps each distinct text once and, for each row, where it stands among them: a
    // sale's texts repeat row after row (a product's type, its margin), and a million rows of them
    // then cost four bytes each.
    std::vector<QString> distinctTexts_;
    ChunkedColumn<quint32> textIndexes_;
    QHash<QString, quint32> textPlaces_; // where each of many distinct texts stands, while rows are bound
};

// Runs the query behind a record set and hands over every row: the provider.
using RowProvider = std::function<ResultSet()>;
// The same with the rows handed over one at a time, as the database delivers them: the record
// set's columns are then the only copy of the query's rows, however many they are.
using CursorProvider = std::function<std::unique_ptr<RowCursor>()>;

// An in-memory table with declared typed fields, a cursor and an end flag.
class RecordSet {
public:
    RecordSet(QString name, std::vector<FieldDef> fields);
    RecordSet(const RecordSet&) = delete;
    RecordSet& operator=(const RecordSet&) = delete;

    const QString& Name() const { return name_; }
    void SetProvider(RowProvider provider) { provider_ = std::move(provider); }
    void SetProvider(CursorProvider provider) { provider_ = std::move(provider); }
    // Rows read elsewhere for the next open alone, in place of the provider's; the opens after it
    // run the provider again. Columns are taken as they are, without a copy.
    void ProvideOnce(ResultSet rows) { once_ = ColumnRows::Of(std::move(rows)); }
    void ProvideOnce(ColumnRows rows) { once_ = std::move(rows); }
    // The same with the rows given in exchange for the emptied columns of the rows that the last
    // open took (none before the first), for the caller to fill again: sale after sale handed
    // over this way reuses the same columns instead of allocating new ones.
    void ExchangeOnce(ColumnRows& rows)
    {
        once_ = std::move(rows);
        rows = std::move(spent_);
        spent_ = ColumnRows();
    }
    std::function<void(RecordSet&)> AfterOpen;

    // Opening an open set does nothing. Otherwise the provider runs, the fields are bound by
    // name (a missing column or a value of another kind throws Error naming the field), the
    // cursor goes to the first row and AfterOpen fires.
    void Open();
    void Close();
    bool Active() const { return active_; }

    bool IsEmpty() const { return rowCount_ == 0; }
    int RecordCount() const { return static_cast<int>(rowCount_); }
    void First();
    void Next(); // on the last row: sets Eof and keeps that row current
    bool Eof() const { return eof_; }

    const std::vector<Field>& Fields() const { return fields_; }
    const Field& FieldByName(const QString& name) const; // throws Error when there is none

private:
    friend class Field;
    // Binds a provider's rows to the fields, the columns by name, then each value checked and
    // kept; from a cursor as its rows come. Nothing is kept unless everything fits.
    void bind(ColumnRows&& rows);
    void bind(RowCursor& rows);
    struct Binding;
    void check(Binding& binding, const ColumnRows& rows);
    void keepAll(const std::vector<int>& columns, ColumnRows& rows);
    const std::vector<int>& matchColumns(const std::shared_ptr<const std::vector<ResultColumn>>& resultColumns);
    static bool fits(const Field& field, const ColumnRows& rows, std::size_t row, std::size_t column);
    QString misfit(const Field& field, const DbValue& value) const;
    void clearFields();

    QString name_;
    std::vector<Field> fields_;
    QHash<QString, std::size_t> fieldPlaces_; // each field by its name as declared
    std::variant<std::monostate, RowProvider, CursorProvider> provider_;
    std::optional<ColumnRows> once_;
    ColumnRows spent_; // the columns of the rows the last open took, emptied
    // The columns the fields were last matched to, and where each field found its column: the
    // statements of a period's pass give every sale the same columns.
    std::shared_ptr<const std::vector<ResultColumn>> matchedColumns_;
    std::vector<int> matched_;
    std::size_t rowCount_ = 0;
    std::size_t cursor_ = 0;
    bool eof_ = true;
    bool active_ = false;
};

// Reading a field is the checks' innermost step: these stay inline.
inline std::size_t Field::row() const
{
    return owner_->cursor_;
}

inline bool Field::hasRow() const
{
    return owner_->cursor_ < count_;
}

inline bool Field::IsNull() const
{
    return !hasRow() || kinds_[row()] == ColumnRows::Kind::Null;
}

} // namespace nuvexo
