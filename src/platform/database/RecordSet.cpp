// The record sets the checks read: in-memory tables of typed fields, filled by a query's rows as they come.
#include "platform/database/RecordSet.h"

#include "platform/system/Error.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace nuvexo {

namespace {

QString kindName(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Float:
        return QStringLiteral("Float");
    case FieldKind::Integer:
        return QStringLiteral("Integer");
    case FieldKind::String:
        return QStringLiteral("String");
    case FieldKind::FixedString:
        return QStringLiteral("FixedChar");
    }
    return {};
}

QString valueKindName(const DbValue& value)
{
    if (std::holds_alternative<std::int64_t>(value))
        return QStringLiteral("Integer");
    if (std::holds_alternative<double>(value))
        return QStringLiteral("Float");
    return QStringLiteral("String");
}

// Field and column names match regardless of case. Case folding keeps each character's length,
// so names of different lengths never match: the cheap test spares most of the comparisons, which
// every record set makes for every field each time it opens.
bool sameName(const QString& a, const QString& b)
{
    return a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0;
}

bool isTextKind(FieldKind kind)
{
    return kind == FieldKind::String || kind == FieldKind::FixedString;
}

bool fitsInt32(double value)
{
    return std::trunc(value) == value && value >= std::numeric_limits<std::int32_t>::min() &&
           value <= std::numeric_limits<std::int32_t>::max();
}

} // namespace

double Field::AsFloat() const
{
    if (IsNull())
        return 0;
    if (def_.kind == FieldKind::Float || def_.kind == FieldKind::Integer)
        return numbers_[row()];
    bool ok = false;
    const QString& raw = text(row());
    QString text = raw.trimmed();
    text.replace(UserDecimalSeparator(), QStringLiteral("."));
    const double parsed = text.toDouble(&ok);
    if (!ok)
        throw Error(QStringLiteral("'%1' não é um número de ponto flutuante válido").arg(EscapedStoreValue(raw)));
    return parsed;
}

QString Field::AsString() const
{
    if (!hasRow())
        return {};
    return DisplayTextAt(row(), def_.kind == FieldKind::Float ? UserDecimalSeparator() : QString());
}

QString Field::DisplayTextAt(std::size_t row, const QString& decimalSeparator) const
{
    if (row >= count_ || kinds_[row] == ColumnRows::Kind::Null)
        return {};
    switch (def_.kind) {
    case FieldKind::Integer:
        return QString::number(static_cast<std::int64_t>(numbers_[row]));
    case FieldKind::Float:
        return FormatFloatGeneral(numbers_[row], decimalSeparator);
    case FieldKind::String:
    case FieldKind::FixedString:
        return text(row);
    }
    return {};
}

std::optional<double> Field::FloatAt(std::size_t row) const
{
    if (def_.kind != FieldKind::Float || row >= count_ || kinds_[row] == ColumnRows::Kind::Null)
        return std::nullopt;
    return numbers_[row];
}

// The checked values of one column of a block of rows kept as the field's next rows. A null keeps
// a place in the column too, so that a row's number finds its value.
void Field::keep(ColumnRows& rows, std::size_t column, bool mayTake)
{
    ColumnRows::Column& values = rows.ColumnAt(column);
    const std::size_t count = rows.RowCount();
    if (mayTake && count_ == 0 && count > 0)
        return take(values, count);
    kinds_.Append(count, [&](std::size_t r) { return values.kinds[r]; });
    count_ += count;
    if (isTextKind(def_.kind)) {
        textIndexes_.Append(count, [&](std::size_t r) {
            return values.kinds[r] == ColumnRows::Kind::Text ? placeOf(rows.TextAt(r, column)) : 0;
        });
        return;
    }
    numbers_.Append(count, [&](std::size_t r) {
        switch (values.kinds[r]) {
        case ColumnRows::Kind::Float:
            return values.values[r];
        case ColumnRows::Kind::Integer:
            return static_cast<double>(rows.IntegerAt(r, column));
        default:
            return 0.0;
        }
    });
}

// The first rows of an empty field: a number field takes the column's values where they stand,
// each integer turned into its double in place, and a text field its distinct texts. The field's
// own emptied columns go to the rows in their place, so that their room serves the next rows.
void Field::take(ColumnRows::Column& column, std::size_t count)
{
    count_ = count;
    if (isTextKind(def_.kind)) {
        textIndexes_.Append(count, [&](std::size_t r) {
            return column.kinds[r] == ColumnRows::Kind::Text
                       ? static_cast<quint32>(std::bit_cast<std::uint64_t>(column.values[r]))
                       : 0;
        });
        std::swap(distinctTexts_, column.texts);
        std::swap(textPlaces_, column.places); // both complete, or both empty for a few texts
        std::swap(kinds_, column.kinds);
        return;
    }
    for (std::size_t r = 0; r < count; ++r) {
        if (column.kinds[r] == ColumnRows::Kind::Integer)
            column.values[r] = static_cast<double>(std::bit_cast<std::int64_t>(column.values[r]));
        else if (column.kinds[r] != ColumnRows::Kind::Float)
            column.values[r] = 0.0;
    }
    std::swap(numbers_, column.values);
    std::swap(kinds_, column.kinds);
}

// A text's place among the field's distinct texts, added when it is new. A sale's texts take a few
// values each, which a look along them finds; beyond those, a hash of them is looked up instead.
quint32 Field::placeOf(const QString& text)
{
    constexpr std::size_t kLookAlong = 16;
    if (distinctTexts_.size() <= kLookAlong) {
        for (std::size_t i = distinctTexts_.size(); i-- > 0;)
            if (distinctTexts_[i] == text)
                return static_cast<quint32>(i);
    } else {
        if (textPlaces_.isEmpty())
            for (std::size_t i = 0; i < distinctTexts_.size(); ++i)
                textPlaces_.insert(distinctTexts_[i], static_cast<quint32>(i));
        if (const auto found = textPlaces_.constFind(text); found != textPlaces_.cend())
            return *found;
        textPlaces_.insert(text, static_cast<quint32>(distinctTexts_.size()));
    }
    distinctTexts_.push_back(text);
    return static_cast<quint32>(distinctTexts_.size() - 1);
}

// The field emptied, its columns' room kept for the next rows as an emptied column keeps it.
void Field::clear()
{
    numbers_.Empty();
    kinds_.Empty();
    count_ = 0;
    ColumnRows::EmptyTexts(distinctTexts_);
    textIndexes_.Empty();
    textPlaces_.clear();
}

RecordSet::RecordSet(QString name, std::vector<FieldDef> fields) : name_(std::move(name))
{
    fields_.reserve(fields.size());
    for (FieldDef& def : fields) {
        fieldPlaces_.insert(def.name, fields_.size());
        fields_.push_back(Field(*this, std::move(def)));
    }
}

void RecordSet::Open()
{
    if (active_)
        return;
    if (once_) {
        ColumnRows rows = std::move(*once_);
        once_.reset();
        bind(std::move(rows));
    } else if (const RowProvider* whole = std::get_if<RowProvider>(&provider_))
        bind(ColumnRows::Of((*whole)()));
    else if (const CursorProvider* cursor = std::get_if<CursorProvider>(&provider_))
        bind(*(*cursor)());
    else
        throw Error(QStringLiteral("%1: falta o provedor ou o pacote de dados").arg(name_));
    active_ = true;
    First();
    if (AfterOpen)
        AfterOpen(*this);
}

// Where a binding stands: each field's column, and the error that stops it, once there is one.
// The error is the one of the first field in declared order that has a value of another kind, at
// its first such row: from a failing row on, only the fields before its field are checked, and
// nothing more is kept.
struct RecordSet::Binding {
    std::vector<int> columns;
    std::optional<QString> failure;
    std::size_t checked = 0; // the fields still checked
};

void RecordSet::bind(ColumnRows&& rows)
{
    Binding binding{matchColumns(rows.SharedColumns()), std::nullopt, fields_.size()};
    check(binding, rows);
    if (binding.failure)
        throw Error(*binding.failure);
    keepAll(binding.columns, rows);
    rowCount_ = rows.RowCount();
    rows.Empty();
    spent_ = std::move(rows);
}

// The rows are read to their end before a binding error is told, so that a failing query says so
// first, as it did when every row was read before the binding. They come in blocks straight from
// the cursor, each checked and kept a field at a time.
void RecordSet::bind(RowCursor& rows)
{
    auto columns = std::make_shared<const std::vector<ResultColumn>>(rows.Columns());
    Binding binding;
    try {
        binding.columns = matchColumns(columns);
        binding.checked = fields_.size();
    } catch (const Error& error) {
        binding.failure = error.message();
    }
    constexpr std::size_t kBlockRows = 256;
    ColumnRows block(std::move(columns));
    std::size_t count = 0;
    try {
        for (bool more = true; more;) {
            block.Empty();
            while (block.RowCount() < kBlockRows && (more = rows.FetchInto(block)))
                ;
            count += block.RowCount();
            check(binding, block);
            if (!binding.failure)
                keepAll(binding.columns, block);
        }
    } catch (...) {
        clearFields();
        throw;
    }
    if (binding.failure) {
        clearFields();
        throw Error(*binding.failure);
    }
    rowCount_ = count;
}

// Each field's rows from its column; a column that two fields read is copied to both, not taken.
void RecordSet::keepAll(const std::vector<int>& columns, ColumnRows& rows)
{
    for (std::size_t f = 0; f < fields_.size(); ++f) {
        const bool shared = std::count(columns.begin(), columns.end(), columns[f]) > 1;
        fields_[f].keep(rows, static_cast<std::size_t>(columns[f]), !shared);
    }
}

// Checks the rows a field at a time, as a walk along one column is quicker than one across the
// rows; the first misfit stops the fields after it, and what was kept is dropped.
void RecordSet::check(Binding& binding, const ColumnRows& rows)
{
    for (std::size_t f = 0; f < binding.checked; ++f) {
        const std::size_t c = static_cast<std::size_t>(binding.columns[f]);
        for (std::size_t r = 0; r < rows.RowCount(); ++r) {
            if (!fits(fields_[f], rows, r, c)) {
                binding.failure = misfit(fields_[f], rows.ValueAt(r, c));
                binding.checked = f;
                clearFields();
                break;
            }
        }
    }
}

// Each field's column, found by name; a column missing, or declared of another kind, is refused.
// The same columns as the last time are not matched again.
const std::vector<int>& RecordSet::matchColumns(const std::shared_ptr<const std::vector<ResultColumn>>& shared)
{
    if (shared && shared == matchedColumns_)
        return matched_;
    static const std::vector<ResultColumn> none; // of rows that no statement gave
    const std::vector<ResultColumn>& resultColumns = shared ? *shared : none;
    std::vector<int> columns;
    columns.reserve(fields_.size());
    for (const Field& field : fields_) {
        int found = -1;
        for (std::size_t c = 0; c < resultColumns.size(); ++c) {
            if (sameName(resultColumns[c].name, field.FieldName())) {
                found = static_cast<int>(c);
                break;
            }
        }
        if (found < 0)
            throw Error(QStringLiteral("%1: o campo '%2' não foi encontrado").arg(name_, field.FieldName()));

        const ResultColumn& column = resultColumns[static_cast<std::size_t>(found)];
        const bool wantsText = isTextKind(field.Kind());
        const bool typeFits = column.type == ColumnType::Untyped || (column.type == ColumnType::Text && wantsText) ||
                              (column.type == ColumnType::Number && !wantsText);
        if (!typeFits) {
            const QString actual =
                column.typeName.isEmpty()
                    ? (column.type == ColumnType::Text ? QStringLiteral("String") : QStringLiteral("Float"))
                    : column.typeName;
            throw Error(QStringLiteral("%1: tipo incompatível no campo '%2': esperado %3, encontrado %4")
                            .arg(name_, field.FieldName(), kindName(field.Kind()), actual));
        }
        columns.push_back(found);
    }
    matched_ = std::move(columns);
    matchedColumns_ = shared;
    return matched_;
}

// Whether a value can be kept in a field: SQLite types each value, and Oracle's NUMBER may carry
// any integer.
bool RecordSet::fits(const Field& field, const ColumnRows& rows, std::size_t row, std::size_t column)
{
    const ColumnRows::Kind kind = rows.KindAt(row, column);
    switch (field.Kind()) {
    case FieldKind::Float:
        return kind != ColumnRows::Kind::Text;
    case FieldKind::Integer:
        if (kind == ColumnRows::Kind::Integer) {
            const std::int64_t i = rows.IntegerAt(row, column);
            return i >= std::numeric_limits<std::int32_t>::min() && i <= std::numeric_limits<std::int32_t>::max();
        }
        if (kind == ColumnRows::Kind::Float)
            return fitsInt32(rows.FloatAt(row, column));
        return kind == ColumnRows::Kind::Null;
    case FieldKind::String:
    case FieldKind::FixedString:
        if (kind == ColumnRows::Kind::Text)
            return rows.TextAt(row, column).size() <= field.Size();
        return kind == ColumnRows::Kind::Null;
    }
    return false;
}

// Why a value that does not fit its field cannot be kept.
QString RecordSet::misfit(const Field& field, const DbValue& v) const
{
    if (const std::int64_t* i = std::get_if<std::int64_t>(&v); i && field.Kind() == FieldKind::Integer)
        return QStringLiteral("%1: o valor %2 do campo '%3' não cabe num inteiro de 32 bits")
            .arg(name_, QString::number(*i), field.FieldName());
    if (const double* d = std::get_if<double>(&v); d && field.Kind() == FieldKind::Integer && std::trunc(*d) == *d)
        return QStringLiteral("%1: o valor %2 do campo '%3' não cabe num inteiro de 32 bits")
            .arg(name_, FormatFloatGeneral(*d, QStringLiteral(".")), field.FieldName());
    if (const QString* s = std::get_if<QString>(&v); s && isTextKind(field.Kind()))
        return QStringLiteral("%1: o valor '%2' do campo '%3' passa dos seus %4 caracteres")
            .arg(name_, EscapedStoreValue(s->left(60)), field.FieldName(), QString::number(field.Size()));
    return QStringLiteral("%1: tipo incompatível no campo '%2': esperado %3, encontrado %4")
        .arg(name_, field.FieldName(), kindName(field.Kind()), valueKindName(v));
}

void RecordSet::clearFields()
{
    for (Field& field : fields_)
        field.clear();
    rowCount_ = 0;
}

void RecordSet::Close()
{
    if (!active_)
        return;
    clearFields();
    cursor_ = 0;
    eof_ = true;
    active_ = false;
}

void RecordSet::First()
{
    cursor_ = 0;
    eof_ = rowCount_ == 0;
}

void RecordSet::Next()
{
    if (eof_)
        return;
    if (cursor_ + 1 < rowCount_)
        ++cursor_;
    else
        eof_ = true;
}

const Field& RecordSet::FieldByName(const QString& name) const
{
    // The checks name the fields as they are declared; another case is looked for along them.
    if (const auto found = fieldPlaces_.constFind(name); found != fieldPlaces_.cend())
        return fields_[*found];
    for (const Field& field : fields_)
        if (sameName(field.FieldName(), name))
            return field;
    throw Error(QStringLiteral("%1: o campo '%2' não foi encontrado").arg(name_, name));
}

} // namespace nuvexo
