#pragma once

#include "platform/database/ResultSet.h"
#include "platform/numbers/NumberText.h"

#include <QString>
#include <functional>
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

private:
    friend class RecordSet;
    Field(const RecordSet& owner, FieldDef def) : owner_(&owner), def_(std::move(def)) {}
    std::size_t row() const;
    bool hasRow() const;
    void clear();

    const RecordSet* owner_;
    FieldDef def_;
    // The field's column of the rows held, one entry per row: numbers for the numeric kinds,
    // texts for the text kinds. Column-wise, so a walk over one field reads contiguous memory.
    std::vector<double> numbers_;
    std::vector<QString> texts_;
    std::vector<bool> nulls_;
};

// Runs the query behind a record set and hands over every row: the provider.
using RowProvider = std::function<ResultSet()>;

// An in-memory table with declared typed fields, a cursor and an end flag.
class RecordSet {
public:
    RecordSet(QString name, std::vector<FieldDef> fields);
    RecordSet(const RecordSet&) = delete;
    RecordSet& operator=(const RecordSet&) = delete;

    const QString& Name() const { return name_; }
    void SetProvider(RowProvider provider) { provider_ = std::move(provider); }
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
    // Binds a provider's rows to the fields in three steps: the columns by name, every value
    // checked, then the values kept. Nothing is kept unless everything fits.
    void bind(ResultSet&& result);
    std::vector<int> matchColumns(const std::vector<ResultColumn>& resultColumns) const;
    void checkValues(const ResultSet& result, const std::vector<int>& columns) const;
    void store(ResultSet&& result, const std::vector<int>& columns);

    QString name_;
    std::vector<Field> fields_;
    RowProvider provider_;
    std::size_t rowCount_ = 0;
    std::size_t cursor_ = 0;
    bool eof_ = true;
    bool active_ = false;
};

} // namespace nuvexo
