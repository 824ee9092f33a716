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

bool Field::hasRow() const
{
    return owner_->cursor_ < nulls_.size();
}

std::size_t Field::row() const
{
    return owner_->cursor_;
}

bool Field::IsNull() const
{
    return !hasRow() || nulls_[row()];
}

double Field::AsFloat() const
{
    if (IsNull())
        return 0;
    if (def_.kind == FieldKind::Float || def_.kind == FieldKind::Integer)
        return numbers_[row()];
    bool ok = false;
    const QString& raw = texts_[row()];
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
        return texts_[row];
    }
    return {};
}

void Field::clear()
{
    numbers_ = {};
    texts_ = {};
    nulls_ = {};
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
    if (!provider_)
        throw Error(QStringLiteral("%1: falta o provedor ou o pacote de dados").arg(name_));
    bind(provider_());
    active_ = true;
    First();
    if (AfterOpen)
        AfterOpen(*this);
}

void RecordSet::bind(ResultSet&& result)
{
    const std::vector<int> columns = matchColumns(result.columns);
    checkValues(result, columns);
    store(std::move(result), columns);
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

// Every value of every bound column, before any is kept: SQLite types each value, and Oracle's
// NUMBER may carry any integer.
void RecordSet::checkValues(const ResultSet& result, const std::vector<int>& columns) const
{
    for (std::size_t f = 0; f < fields_.size(); ++f) {
        const Field& field = fields_[f];
        const std::size_t c = static_cast<std::size_t>(columns[f]);
        for (const std::vector<DbValue>& row : result.rows) {
            const DbValue& v = row[c];
            if (std::holds_alternative<std::monostate>(v))
                continue;
            bool fits = false;
            switch (field.Kind()) {
            case FieldKind::Float:
                fits = !std::holds_alternative<QString>(v);
                break;
            case FieldKind::Integer:
                if (const std::int64_t* i = std::get_if<std::int64_t>(&v)) {
                    if (*i < std::numeric_limits<std::int32_t>::min() || *i > std::numeric_limits<std::int32_t>::max())
                        throw Error(QStringLiteral("%1: o valor %2 do campo '%3' não cabe num inteiro de 32 bits")
                                        .arg(name_, QString::number(*i), field.FieldName()));
                    fits = true;
                } else if (const double* d = std::get_if<double>(&v)) {
                    if (std::trunc(*d) == *d && !fitsInt32(*d))
                        throw Error(QStringLiteral("%1: o valor %2 do campo '%3' não cabe num inteiro de 32 bits")
                                        .arg(name_, FormatFloatGeneral(*d, QStringLiteral(".")), field.FieldName()));
                    fits = fitsInt32(*d);
                }
                break;
            case FieldKind::String:
            case FieldKind::FixedString:
                if (const QString* s = std::get_if<QString>(&v)) {
                    if (s->size() > field.Size())
                        throw Error(QStringLiteral("%1: o valor '%2' do campo '%3' passa dos seus %4 caracteres")
                                        .arg(name_, EscapedStoreValue(s->left(60)), field.FieldName(),
                                             QString::number(field.Size())));
                    fits = true;
                }
                break;
            }
            if (!fits)
                throw Error(QStringLiteral("%1: tipo incompatível no campo '%2': esperado %3, encontrado %4")
                                .arg(name_, field.FieldName(), kindName(field.Kind()), valueKindName(v)));
        }
    }
}

// The checked values moved into the fields' columns.
void RecordSet::store(ResultSet&& result, const std::vector<int>& columns)
{
    const std::size_t count = result.rows.size();
    for (std::size_t f = 0; f < fields_.size(); ++f) {
        Field& field = fields_[f];
        const std::size_t c = static_cast<std::size_t>(columns[f]);
        field.nulls_.assign(count, false);
        if (isTextKind(field.Kind()))
            field.texts_.resize(count);
        else
            field.numbers_.resize(count);
        for (std::size_t r = 0; r < count; ++r) {
            DbValue& v = result.rows[r][c];
            if (std::holds_alternative<std::monostate>(v))
                field.nulls_[r] = true;
            else if (QString* text = std::get_if<QString>(&v))
                field.texts_[r] = std::move(*text);
            else if (const double* d = std::get_if<double>(&v))
                field.numbers_[r] = *d;
            else
                field.numbers_[r] = static_cast<double>(std::get<std::int64_t>(v));
        }
    }
    rowCount_ = count;
}

void RecordSet::Close()
{
    if (!active_)
        return;
    for (Field& field : fields_)
        field.clear();
    rowCount_ = 0;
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
