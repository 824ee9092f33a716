#include "platform/database/RecordSet.h"

#include "platform/system/Error.h"

#include <QHash>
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

// Hands the rows of a result over one at a time, each moved out as it goes.
class ResultSetCursor final : public RowCursor {
public:
    explicit ResultSetCursor(ResultSet&& result) : result_(std::move(result)) {}
    const std::vector<ResultColumn>& Columns() const override { return result_.columns; }
    bool Fetch(std::vector<DbValue>& row) override
    {
        if (next_ == result_.rows.size())
            return false;
        row = std::move(result_.rows[next_++]);
        return true;
    }
    std::optional<std::size_t> RowCount() const override { return result_.rows.size(); }

private:
    ResultSet result_;
    std::size_t next_ = 0;
};

// A text's place among a field's distinct texts. A sale's texts take a few values each, which a
// look along them finds; a field of many distinct texts is looked up by hash instead.
class TextPlaces {
public:
    explicit TextPlaces(std::vector<QString>& distinct) : distinct_(distinct) {}

    quint32 PlaceOf(QString&& text)
    {
        if (distinct_.size() <= kLookAlong) {
            for (std::size_t i = distinct_.size(); i-- > 0;)
                if (distinct_[i] == text)
                    return static_cast<quint32>(i);
        } else {
            if (places_.isEmpty())
                for (std::size_t i = 0; i < distinct_.size(); ++i)
                    places_.insert(distinct_[i], static_cast<quint32>(i));
            if (const auto found = places_.constFind(text); found != places_.cend())
                return *found;
            places_.insert(text, static_cast<quint32>(distinct_.size()));
        }
        distinct_.push_back(std::move(text));
        return static_cast<quint32>(distinct_.size() - 1);
    }

private:
    static constexpr std::size_t kLookAlong = 16;
    std::vector<QString>& distinct_;
    QHash<QString, quint32> places_;
};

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
    if (IsNull())
        return {};
    switch (def_.kind) {
    case FieldKind::Integer:
        return QString::number(static_cast<std::int64_t>(numbers_[row()]));
    case FieldKind::Float:
        return FormatFloatGeneral(numbers_[row()], UserDecimalSeparator());
    case FieldKind::String:
    case FieldKind::FixedString:
        return text(row());
    }
    return {};
}

void Field::reserve(std::size_t rows)
{
    nulls_.reserve(rows);
    if (isTextKind(def_.kind))
        textIndexes_.Reserve(rows);
    else
        numbers_.Reserve(rows);
}

// A checked value kept as the field's next row; a text is kept as its place among the field's
// distinct texts. A null keeps a place in the column too, so that a row's number finds its value.
void Field::keep(const DbValue& value, quint32 textPlace)
{
    const bool null = std::holds_alternative<std::monostate>(value);
    nulls_.push_back(null);
    if (isTextKind(def_.kind))
        textIndexes_.PushBack(textPlace);
    else if (const double* d = std::get_if<double>(&value))
        numbers_.PushBack(*d);
    else if (const std::int64_t* i = std::get_if<std::int64_t>(&value))
        numbers_.PushBack(static_cast<double>(*i));
    else
        numbers_.PushBack(0);
}

void Field::clear()
{
    numbers_.Clear();
    nulls_ = {};
    distinctTexts_ = {};
    textIndexes_.Clear();
}

RecordSet::RecordSet(QString name, std::vector<FieldDef> fields) : name_(std::move(name))
{
    fields_.reserve(fields.size());
    for (FieldDef& def : fields)
        fields_.push_back(Field(*this, std::move(def)));
}

void RecordSet::SetProvider(RowProvider provider)
{
    provider_ = [provider = std::move(provider)]() -> std::unique_ptr<RowCursor> {
        return std::make_unique<ResultSetCursor>(provider());
    };
}

void RecordSet::Open()
{
    if (active_)
        return;
    if (!provider_)
        throw Error(QStringLiteral("%1: falta o provedor ou o pacote de dados").arg(name_));
    bind(*provider_());
    active_ = true;
    First();
    if (AfterOpen)
        AfterOpen(*this);
}

// The rows are read to their end before a binding error is told, so that a failing query says so
// first, and the error is the one of the first field in declared order that has a value of
// another kind, at its first such row: from a failing row on, only the fields before its field
// are checked, and nothing more is kept.
void RecordSet::bind(RowCursor& rows)
{
    std::optional<QString> failure;
    std::vector<int> columns;
    try {
        columns = matchColumns(rows.Columns());
    } catch (const Error& error) {
        failure = error.message();
    }
    std::size_t checked = failure ? 0 : fields_.size();
    const std::size_t expected = rows.RowCount().value_or(0);
    for (Field& field : fields_)
        field.reserve(expected);
    std::vector<std::optional<TextPlaces>> places(fields_.size());
    for (std::size_t f = 0; f < fields_.size(); ++f)
        if (isTextKind(fields_[f].Kind()))
            places[f].emplace(fields_[f].distinctTexts_);
    std::vector<DbValue> row;
    std::size_t count = 0;
    try {
        while (rows.Fetch(row)) {
            for (std::size_t f = 0; f < checked; ++f) {
                DbValue& value = row[static_cast<std::size_t>(columns[f])];
                if (std::optional<QString> error = misfit(fields_[f], value)) {
                    if (!failure)
                        clearFields();
                    failure = std::move(error);
                    checked = f;
                    break;
                }
                if (failure)
                    continue;
                QString* text = places[f] ? std::get_if<QString>(&value) : nullptr;
                fields_[f].keep(value, text ? places[f]->PlaceOf(std::move(*text)) : 0);
            }
            ++count;
        }
    } catch (...) {
        clearFields();
        throw;
    }
    if (failure) {
        clearFields();
        throw Error(*failure);
    }
    rowCount_ = count;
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

// Why a value cannot be kept in a field, or nothing when it fits: SQLite types each value, and
// Oracle's NUMBER may carry any integer.
std::optional<QString> RecordSet::misfit(const Field& field, const DbValue& v) const
{
    if (std::holds_alternative<std::monostate>(v))
        return std::nullopt;
    bool fits = false;
    switch (field.Kind()) {
    case FieldKind::Float:
        fits = !std::holds_alternative<QString>(v);
        break;
    case FieldKind::Integer:
        if (const std::int64_t* i = std::get_if<std::int64_t>(&v)) {
            if (*i < std::numeric_limits<std::int32_t>::min() || *i > std::numeric_limits<std::int32_t>::max())
                return QStringLiteral("%1: o valor %2 do campo '%3' não cabe num inteiro de 32 bits")
                    .arg(name_, QString::number(*i), field.FieldName());
            fits = true;
        } else if (const double* d = std::get_if<double>(&v)) {
            if (std::trunc(*d) == *d && !fitsInt32(*d))
                return QStringLiteral("%1: o valor %2 do campo '%3' não cabe num inteiro de 32 bits")
                    .arg(name_, FormatFloatGeneral(*d, QStringLiteral(".")), field.FieldName());
            fits = fitsInt32(*d);
        }
        break;
    case FieldKind::String:
    case FieldKind::FixedString:
        if (const QString* s = std::get_if<QString>(&v)) {
            if (s->size() > field.Size())
                return QStringLiteral("%1: o valor '%2' do campo '%3' passa dos seus %4 caracteres")
                    .arg(name_, EscapedStoreValue(s->left(60)), field.FieldName(), QString::number(field.Size()));
            fits = true;
        }
        break;
    }
    if (fits)
        return std::nullopt;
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
