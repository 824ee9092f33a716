// The record sets the checks read: in-memory tables of typed fields, filled by a query's rows as they come.
#include "platform/database/RecordSet.h"

#include "platform/system/Error.h"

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
    if (row >= nulls_.size() || nulls_[row])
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
    if (def_.kind != FieldKind::Float || row >= nulls_.size() || nulls_[row])
        return std::nullopt;
    return numbers_[row];
}

void Field::reserve(std::size_t rows)
{
    nulls_.reserve(rows);
    if (isTextKind(def_.kind))
        textIndexes_.Reserve(rows);
    else
        numbers_.Reserve(rows);
}

// The checked values of one column of a batch of rows kept as the field's next rows. A null keeps
// a place in the column too, so that a row's number finds its value.
void Field::keep(std::vector<std::vector<DbValue>>& rows, std::size_t column, std::size_t count)
{
    const std::size_t start = nulls_.size();
    nulls_.resize(start + count);
    for (std::size_t r = 0; r < count; ++r)
        if (std::holds_alternative<std::monostate>(rows[r][column]))
            nulls_[start + r] = true;
    if (isTextKind(def_.kind)) {
        textIndexes_.Append(count, [&](std::size_t r) {
            QString* text = std::get_if<QString>(&rows[r][column]);
            return text ? placeOf(std::move(*text)) : 0;
        });
        return;
    }
    numbers_.Append(count, [&](std::size_t r) {
        const DbValue& value = rows[r][column];
        if (const double* d = std::get_if<double>(&value))
            return *d;
        if (const std::int64_t* i = std::get_if<std::int64_t>(&value))
            return static_cast<double>(*i);
        return 0.0;
    });
}

// A text's place among the field's distinct texts, added when it is new. A sale's texts take a few
// values each, which a look along them finds; beyond those, a hash of them is looked up instead.
quint32 Field::placeOf(QString&& text)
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
    distinctTexts_.push_back(std::move(text));
    return static_cast<quint32>(distinctTexts_.size() - 1);
}

void Field::clear()
{
    numbers_.Clear();
    nulls_ = {};
    distinctTexts_ = {};
    textIndexes_.Clear();
    textPlaces_ = {};
}

RecordSet::RecordSet(QString name, std::vector<FieldDef> fields) : name_(std::move(name))
{
    fields_.reserve(fields.size());
    for (FieldDef& def : fields)
        fields_.push_back(Field(*this, std::move(def)));
}

void RecordSet::Open()
{
    if (active_)
        return;
    if (once_) {
        ResultSet rows = std::move(*once_);
        once_.reset();
        bind(std::move(rows));
    } else if (const RowProvider* whole = std::get_if<RowProvider>(&provider_))
        bind((*whole)());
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

void RecordSet::bind(ResultSet&& result)
{
    Binding binding{matchColumns(result.columns), std::nullopt, fields_.size()};
    for (Field& field : fields_)
        field.reserve(result.rows.size());
    bindRows(binding, result.rows, result.rows.size());
    if (binding.failure) {
        clearFields();
        throw Error(*binding.failure);
    }
    rowCount_ = result.rows.size();
}

// The rows are read to their end before a binding error is told, so that a failing query says so
// first, as it did when every row was read before the binding. They come in batches, each
// checked and kept a field at a time.
void RecordSet::bind(RowCursor& rows)
{
    Binding binding;
    try {
        binding.columns = matchColumns(rows.Columns());
        binding.checked = fields_.size();
    } catch (const Error& error) {
        binding.failure = error.message();
    }
    constexpr std::size_t kBatchRows = 256;
    std::vector<std::vector<DbValue>> batch(kBatchRows);
    std::size_t count = 0;
    try {
        for (bool more = true; more;) {
            std::size_t filled = 0;
            while (filled < batch.size() && (more = rows.Fetch(batch[filled])))
                ++filled;
            count += filled;
            bindRows(binding, batch, filled);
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

// Checks the first count rows a field at a time, as a walk along one column is quicker than one
// across the rows, and keeps them unless the binding has failed.
void RecordSet::bindRows(Binding& binding, std::vector<std::vector<DbValue>>& rows, std::size_t count)
{
    for (std::size_t f = 0; f < binding.checked; ++f) {
        const std::size_t c = static_cast<std::size_t>(binding.columns[f]);
        for (std::size_t r = 0; r < count; ++r) {
            if (!fits(fields_[f], rows[r][c])) {
                binding.failure = misfit(fields_[f], rows[r][c]);
                binding.checked = f;
                clearFields();
                break;
            }
        }
    }
    if (!binding.failure)
        for (std::size_t f = 0; f < fields_.size(); ++f)
            fields_[f].keep(rows, static_cast<std::size_t>(binding.columns[f]), count);
}

// Each field's column, found by name; a column missing, or declared of another kind, is refused.
std::vector<int> RecordSet::matchColumns(const std::vector<ResultColumn>& resultColumns) const
{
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
    return columns;
}

// Whether a value can be kept in a field: SQLite types each value, and Oracle's NUMBER may carry
// any integer.
bool RecordSet::fits(const Field& field, const DbValue& v)
{
    switch (field.Kind()) {
    case FieldKind::Float:
        return !std::holds_alternative<QString>(v);
    case FieldKind::Integer:
        if (const std::int64_t* i = std::get_if<std::int64_t>(&v))
            return *i >= std::numeric_limits<std::int32_t>::min() && *i <= std::numeric_limits<std::int32_t>::max();
        if (const double* d = std::get_if<double>(&v))
            return fitsInt32(*d);
        return std::holds_alternative<std::monostate>(v);
    case FieldKind::String:
    case FieldKind::FixedString:
        if (const QString* s = std::get_if<QString>(&v))
            return s->size() <= field.Size();
        return std::holds_alternative<std::monostate>(v);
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
    for (const Field& field : fields_)
        if (sameName(field.FieldName(), name))
            return field;
    throw Error(QStringLiteral("%1: o campo '%2' não foi encontrado").arg(name_, name));
}

} // namespace nuvexo
