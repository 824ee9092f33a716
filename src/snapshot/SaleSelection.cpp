// Chooses the sales to audit: a sale by its number, the latest sale of a day, or a period's sales in order.
#include "snapshot/SaleSelection.h"

#include "platform/system/Error.h"
#include "snapshot/SaleCostRules.h"
#include "snapshot/SqlDialects.h"

#include <algorithm>
#include <cmath>

namespace nuvexo {

namespace {

QString isoText(const QDate& day)
{
    return day.toString(Qt::ISODate);
}

std::optional<qint64> integerOf(const DbValue& value)
{
    if (const auto* integer = std::get_if<std::int64_t>(&value))
        return *integer;
    if (const auto* number = std::get_if<double>(&value))
        if (std::isfinite(*number) && std::trunc(*number) == *number && std::fabs(*number) < 9.2e18)
            return static_cast<qint64>(*number);
    return std::nullopt;
}

// A value of NUMPEDECF as a user reads it: a number as its digits, a text in quotes.
QString numberText(const DbValue& value)
{
    if (const auto* number = std::get_if<double>(&value))
        return QString::number(*number, 'g', 17);
    if (const auto* text = std::get_if<QString>(&value))
        return QStringLiteral("\"%1\"").arg(EscapedStoreValue(*text));
    if (const auto* integer = std::get_if<std::int64_t>(&value))
        return QString::number(*integer);
    return QStringLiteral("nulo");
}

// NUMPEDECF, NUMCUPOM, NUMCAIXAFISCAL, DATA as the identity statements deliver them.
SaleIdentity identityOf(const std::vector<DbValue>& row)
{
    SaleIdentity identity;
    identity.place = SalePlace::Of(row.at(0));
    if (const std::optional<qint64> number = integerOf(row.at(0)))
        identity.numpedecf = *number;
    else
        identity.numberText = numberText(row.at(0));
    identity.numcupom = integerOf(row.at(1));
    identity.numcaixafiscal = integerOf(row.at(2));
    if (const auto* text = std::get_if<QString>(&row.at(3)))
        identity.data = QDate::fromString(*text, Qt::ISODate);
    return identity;
}

// What stands in DATA where no date does, for the message that names the row.
QString unreadableDate(const DbValue& text, const DbValue& type)
{
    const QString kind = std::holds_alternative<QString>(type) ? std::get<QString>(type) : QString();
    if (kind == QLatin1String("blob"))
        return QStringLiteral("dados binários");
    if (const auto* value = std::get_if<QString>(&text))
        return QStringLiteral("\"%1\"").arg(EscapedStoreValue(*value));
    return QStringLiteral("nula");
}

} // namespace

SalePlace SalePlace::Of(const DbValue& value)
{
    SalePlace place;
    if (const auto* integer = std::get_if<std::int64_t>(&value))
        place.number = static_cast<long double>(*integer);
    else if (const auto* number = std::get_if<double>(&value))
        place.number = *number;
    else if (const auto* text = std::get_if<QString>(&value)) {
        place.kind = Text;
        place.text = text->toUtf8();
    } else
        place.kind = Null;
    return place;
}

bool SalePlace::operator<(const SalePlace& other) const
{
    if (kind != other.kind)
        return kind < other.kind;
    if (kind == Number)
        return number < other.number;
    return text < other.text;
}

bool SalePlace::operator==(const SalePlace& other) const
{
    return !(*this < other) && !(other < *this);
}

std::vector<UnplacedSale> UnplacedSales(DbSession& session, const QDate& from, const QDate& to)
{
    // A database with one date type (Oracle's DATE) holds no DATA that is not a date.
    if (sql::TextsOf(session.Dialect()).unreadableDate().isEmpty())
        return {};
    const ResultSet found =
        session.FetchAll(sql::UnplacedHeaderStatement(session.Dialect()),
                         {{QStringLiteral("DE"), isoText(from)}, {QStringLiteral("ATE"), isoText(to)}});
    std::vector<UnplacedSale> unplaced;
    for (const std::vector<DbValue>& row : found.rows) {
        UnplacedSale sale{identityOf(row), QString()};
        sale.identity.data = QDate();
        sale.reason = QStringLiteral("A data da venda (DATA %1) não é uma data, e a venda pode ser do período.")
                          .arg(unreadableDate(row.at(3), row.at(4)));
        unplaced.push_back(std::move(sale));
    }
    return unplaced;
}

std::optional<SaleIdentity> LatestSaleIdentity(DbSession& session, const std::optional<QDate>& day)
{
    BindVariables binds;
    if (day)
        binds.push_back({QStringLiteral("DIA"), isoText(*day)});
    const ResultSet result =
        session.FetchAll(sql::LatestSaleIdentityStatement(session.Dialect(), !day.has_value()), binds);
    if (result.rows.empty())
        return std::nullopt;
    return identityOf(result.rows.front());
}

void ReadLatestSaleOfDay(TdmDados& dados, const QDate& day)
{
    const BindVariables binds{{QStringLiteral("DIA"), isoText(day)}};
    auto readFrom = [&dados, binds](const Query& query) {
        return [&dados, &query, binds] {
            const SqlDialect dialect = dados.dbLogin.Dialect();
            return dados.dbLogin.OpenCursor(sql::ForDay(dialect, query.SQL(dialect)), binds);
        };
    };
    dados.cdsQXPEDCECF.SetProvider(readFrom(dados.qryQXPEDCECF));
    dados.cdsQXPEDIECF.SetProvider(readFrom(dados.qryQXPEDIECF));
    dados.cdsQXPEDIECFCESTA.SetProvider(readFrom(dados.qryQXPEDIECFCESTA));
    dados.cdsCMV.SetProvider(readFrom(dados.qryCMV));
    dados.cdsQXPRESTECF.SetProvider(readFrom(dados.qryQXPRESTECF));
}

void ProvideSaleRows(TdmDados& dados, SaleRows& sale)
{
    dados.cdsQXPEDCECF.ExchangeOnce(sale.header);
    dados.cdsQXPEDIECF.ExchangeOnce(sale.items);
    dados.cdsQXPEDIECFCESTA.ExchangeOnce(sale.basket);
    dados.cdsCMV.ExchangeOnce(sale.costRules);
    dados.cdsQXPRESTECF.ExchangeOnce(sale.receivables);
}

// Where the row of rows stands in NUMPEDECF order, by its first column.
SalePlace placeAt(const ColumnRows& rows, std::size_t row)
{
    SalePlace place;
    switch (rows.KindAt(row, 0)) {
    case ColumnRows::Kind::Integer:
        place.number = static_cast<long double>(rows.IntegerAt(row, 0));
        return place;
    case ColumnRows::Kind::Float:
        place.number = rows.FloatAt(row, 0);
        return place;
    default:
        return SalePlace::Of(rows.ValueAt(row, 0));
    }
}

// Rows of these columns, empty: the rows given, emptied, where they have them (columns handed back
// by the record sets), otherwise new ones.
void renew(ColumnRows& rows, const std::shared_ptr<const std::vector<ResultColumn>>& columns)
{
    if (rows.SharedColumns() == columns)
        rows.Empty();
    else
        rows = ColumnRows(columns);
}

// One statement of the stream with the row it has read ahead, straight from the cursor into the
// columns of the sale it belongs to.
struct SaleStream::Source {
    std::unique_ptr<RowCursor> cursor;
    std::vector<std::size_t> counted; // the columns of row numbers left for the stream to count
    // The rows read of the sale being read; the last of them, when there is one, read ahead.
    ColumnRows rows;
    bool hasRow = false;
    // A row that failed while it was read ahead belongs to a later sale: its error waits for it.
    std::optional<QString> failure;
    // Where the rules are computed from their inputs: the memo of the rules worked out, the columns
    // of the rules' rows, and the inputs of a row. Otherwise a sale's rows keep the statement's
    // columns.
    CostRuleMemo* rules = nullptr;
    std::shared_ptr<const std::vector<ResultColumn>> ruleColumns;
    std::vector<std::size_t> inputColumns; // where each input stands in the statement's rows
    std::vector<DbValue> inputs;
    // Where the statement reads the items with their cost inputs: the items' leading columns, and
    // the columns that tell an item's first row (LINHA) and a row of the inputs (PRODUTO).
    std::shared_ptr<const std::vector<ResultColumn>> itemColumns;
    std::size_t lineColumn = 0;
    std::size_t productColumn = 0;
    std::optional<std::int64_t> lastLine;

    void advance()
    {
        try {
            hasRow = cursor->FetchInto(rows);
        } catch (const Error& error) {
            hasRow = false;
            failure = error.message();
        }
    }

    void throwFailure() const
    {
        if (failure)
            throw Error(*failure);
    }

    void number(ColumnRows& sale, std::size_t row) const
    {
        for (const std::size_t column : counted)
            sale.SetInteger(row, column, static_cast<std::int64_t>(row + 1));
    }

    // Whether row of rows is an item's first.
    bool newItem(std::size_t row)
    {
        const std::int64_t line = rows.IntegerAt(row, lineColumn);
        const bool first = lastLine != line;
        lastLine = line;
        return first;
    }

    // The rows of that sale into sale, numbered where the reader counts them; rows of an earlier
    // place (a number that is not an integer, whose sale is not audited) are passed over. Where the
    // rules are computed, into costRules when the statement reads the items too (a kit's bases then
    // the sale's basketSums), and false when
    // they fail for one of its rows: the rows are read on to the sale's end regardless. The columns
    // that sale and costRules hold are emptied and filled again where they are these statements'.
    bool take(const SalePlace& place, ColumnRows& sale, ColumnRows* costRules = nullptr,
              const std::vector<DbValue>* basketSums = nullptr)
    {
        throwFailure();
        ColumnRows* items = itemColumns ? &sale : nullptr;
        ColumnRows* ruleRows = rules ? (items ? costRules : &sale) : nullptr;
        if (items)
            renew(*items, itemColumns);
        if (ruleRows)
            renew(*ruleRows, ruleColumns);
        bool computed = true;
        while (hasRow) {
            const std::size_t last = rows.RowCount() - 1;
            const SalePlace rowPlace = placeAt(rows, last);
            if (place < rowPlace)
                break;
            if (!(rowPlace == place)) {
                rows.DropLastRow();
            } else if (!ruleRows) {
                number(rows, last);
            } else {
                if (items && newItem(last)) {
                    items->AppendRowOf(rows, last);
                    number(*items, items->RowCount() - 1);
                }
                if (computed && (!items || rows.KindAt(last, productColumn) != ColumnRows::Kind::Null)) {
                    inputs.resize(inputColumns.size());
                    for (std::size_t i = 0; i < inputColumns.size(); ++i)
                        inputs[i] = rows.ValueAt(last, inputColumns[i]);
                    if (basketSums)
                        TakeBasketSums(inputs, *basketSums);
                    try {
                        CostRulesOfRow(inputs, *rules);
                        ruleRows->AppendRow(std::move(inputs));
                    } catch (const Error&) {
                        computed = false; // a row that fails stops the sale's arithmetic, as before
                    }
                }
                rows.DropLastRow();
            }
            advance();
            throwFailure(); // the failing row may be this sale's own
        }
        if (!ruleRows) {
            // The row read ahead begins the next sale's rows, in the columns sale held.
            ColumnRows next = std::move(sale);
            renew(next, rows.SharedColumns());
            if (hasRow) {
                next.AppendRowOf(rows, rows.RowCount() - 1);
                rows.DropLastRow();
            }
            sale = std::move(rows);
            rows = std::move(next);
        }
        return computed;
    }
};

SaleStream::SaleStream(DbSession& session, qint64 numpedecf) : session_(session)
{
    open(sql::SaleScope::OneSale, {{QStringLiteral("NUMPEDECF"), std::int64_t{numpedecf}}});
}

SaleStream::SaleStream(DbSession& session, const PeriodPart& period) : SaleStream(session, period, std::nullopt) {}

SaleStream::SaleStream(DbSession& session, const PeriodPart& period, std::optional<qint64> after)
    : session_(session), period_(true)
{
    consistentRead_.emplace(session);
    BindVariables binds{{QStringLiteral("DE"), isoText(period.from)},
                        {QStringLiteral("ATE"), isoText(period.to)},
                        {QStringLiteral("BLOCO"), std::int64_t{period.block}},
                        {QStringLiteral("PARTES"), std::int64_t{period.parts}},
                        {QStringLiteral("PARTE"), std::int64_t{period.part}}};
    const DbCapabilities can = session.Capabilities();
    if (!can.periodSalesTable || period.salesPerPass <= 0) {
        // Without a table of the period's sales, the part is read again from the sale after this one.
        if (after && !can.periodSalesTable) {
            binds.push_back({QStringLiteral("DEPOIS"), std::int64_t{*after}});
            open(sql::SaleScope::PeriodAfter, binds);
            return;
        }
        open(sql::SaleScope::Period, binds);
        return;
    }
    // The period's sales are looked for once, and each pass reads salesPerPass of them in turn; the
    // last pass reads those left.
    for (const QString& statement : sql::PeriodSalesTableStatements())
        session.Execute(statement);
    const std::int64_t before = lastPeriodSale();
    session.FetchAll(sql::PeriodSalesStatement(session.Dialect()), binds);
    const std::int64_t last = lastPeriodSale();
    session.FetchAll(sql::PeriodHeadersStatement(), passBinds(before, last));
    passBounds_.push_back(before);
    do
        passBounds_.push_back(std::min(last, passBounds_.back() + period.salesPerPass));
    while (passBounds_.back() < last);
    pass_ = 0;
    try {
        openPass();
    } catch (...) {
        forgetPeriodSales();
        throw;
    }
}

SaleStream::~SaleStream()
{
    forgetPeriodSales();
}

void SaleStream::forgetPeriodSales()
{
    sources_.clear();
    if (passBounds_.empty())
        return;
    try {
        for (const QString& statement : sql::DeletePeriodSalesStatements())
            session_.FetchAll(statement, passBinds(passBounds_.front(), passBounds_.back()));
    } catch (const Error&) {
        // A session that has ended has dropped its temporary tables with it.
    }
}

std::int64_t SaleStream::lastPeriodSale()
{
    const ResultSet last = session_.FetchAll(sql::LastPeriodSaleStatement(), {});
    return std::get<std::int64_t>(last.rows.at(0).at(0));
}

BindVariables SaleStream::passBinds(std::int64_t after, std::int64_t upTo)
{
    return {{QStringLiteral("APOS"), after}, {QStringLiteral("ATEVENDA"), upTo}};
}

void SaleStream::openPass()
{
    sources_.clear();
    open(sql::SaleScope::PeriodPass, passBinds(passBounds_[*pass_], passBounds_[*pass_ + 1]));
}

void SaleStream::open(sql::SaleScope scope, const BindVariables& binds)
{
    const SqlDialect dialect = session_.Dialect();
    // A period reads what the cost rules are computed from, and computes them here, where the
    // connection can: on SQLite in the same read as the items, the sales' basket sums beside it.
    costInputs_ = session_.Capabilities().costInputsInCpp && scope != sql::SaleScope::OneSale;
    sumsApart_ = costInputs_ && sql::TextsOf(dialect).readerNumbersRows;
    for (QString (*statement)(SqlDialect, sql::SaleScope) :
         {sql::SaleIdentityStatement, sql::SaleHeaderStatement, sql::SaleItemsStatement, sql::SaleBasketStatement,
          sql::SaleCostRulesStatement, sql::SaleReceivablesStatement}) {
        const bool items = statement == sql::SaleItemsStatement;
        const bool rules = statement == sql::SaleCostRulesStatement;
        const bool computed = (rules && costInputs_ && !sumsApart_) || (items && sumsApart_);
        QString text = statement(dialect, scope);
        if (items && sumsApart_)
            text = sql::SaleItemsAndCostInputsStatement(dialect, scope);
        else if (rules && sumsApart_)
            text = sql::SaleBasketSumsStatement(dialect, scope);
        else if (computed)
            text = sql::SaleCostInputsStatement(dialect, scope);
        auto source = std::make_unique<Source>();
        source->cursor = session_.OpenCursor(text, binds);
        const std::vector<ResultColumn>& columns = source->cursor->Columns();
        source->rows = ColumnRows(std::make_shared<const std::vector<ResultColumn>>(columns));
        std::size_t width = columns.size(); // of the columns the sale's record set reads
        if (items && computed) {
            const auto line = std::find_if(columns.begin(), columns.end(),
                                           [](const ResultColumn& c) { return c.name == QLatin1String("LINHA"); });
            if (line == columns.end() || columns.end() - line < 2)
                throw Error(QStringLiteral("A leitura dos itens da venda não tem as colunas esperadas."));
            width = static_cast<std::size_t>(line - columns.begin());
            source->lineColumn = width;
            source->productColumn = width + 1;
            source->itemColumns =
                std::make_shared<const std::vector<ResultColumn>>(columns.begin(), columns.begin() + width);
        }
        if (computed) {
            // The inputs' columns, named as the cost-input statement names them.
            std::vector<std::pair<std::size_t, QString>> places;
            if (items) {
                places = sql::CostInputsOfItemsStatement();
            } else {
                for (std::size_t c = 1; c < columns.size(); ++c)
                    places.emplace_back(c, columns[c].name);
            }
            std::vector<ResultColumn> inputs;
            for (const auto& [column, name] : places) {
                if (column >= columns.size())
                    throw Error(QStringLiteral("A leitura das regras de custo da venda não tem as colunas esperadas."));
                source->inputColumns.push_back(column);
                inputs.push_back(columns[column]);
                inputs.back().name = name;
            }
            source->rules = &costRules_;
            source->ruleColumns = std::make_shared<const std::vector<ResultColumn>>(CostRuleColumns(inputs));
        }
        const bool numbered = statement == sql::SaleHeaderStatement || items || statement == sql::SaleBasketStatement;
        if (numbered && sql::TextsOf(dialect).readerNumbersRows)
            for (std::size_t c = 1; c < width; ++c)
                if (columns[c].name == QLatin1String("ID") || columns[c].name == QLatin1String("DADOSID"))
                    source->counted.push_back(c);
        sources_.push_back(std::move(source));
    }
    for (const std::unique_ptr<Source>& source : sources_)
        source->advance();
}

bool SaleStream::Next(SaleRows& sale)
{
    while (!sources_[0]->hasRow) {
        sources_[0]->throwFailure();
        if (!pass_ || *pass_ + 2 >= passBounds_.size())
            return false;
        // A row that failed while it was read ahead failed its own sale, which was then read
        // alone; the next pass reads every statement afresh.
        ++*pass_;
        openPass();
        aloneFromHere_ = false;
    }
    Source& identity = *sources_[0];
    sale.identity = {}; // the rows' columns are kept, to be filled again
    std::vector<DbValue> identityRow;
    identity.rows.ValuesOf(0, identityRow);
    sale.identity = identityOf(identityRow);
    identity.rows.DropLastRow();
    identity.advance();
    if (!sale.identity.numberText.isEmpty())
        throw SaleRowsError(
            QStringLiteral("O NUMPEDECF da venda, %1, não é um número inteiro.").arg(sale.identity.numberText));
    // The cost-rule statement says which of the sale's rows fails, and how, as it does for one
    // sale; the statements of the period read on.
    if (aloneFromHere_ || !takeSale(sale))
        readAlone(sale);
    return true;
}

// The sale's rows from each statement of the stream; false when its cost rules failed.
bool SaleStream::takeSale(SaleRows& sale)
{
    try {
        const SalePlace& place = sale.identity.place;
        sources_[1]->take(place, sale.header);
        bool computed = true;
        if (sumsApart_) {
            // The sale's basket sums first, for its kits' rules.
            sources_[4]->take(place, basketSums_);
            sums_.clear();
            for (std::size_t c = 1; c < basketSums_.Columns().size() && basketSums_.RowCount() > 0; ++c)
                sums_.push_back(basketSums_.ValueAt(0, c));
            computed = sources_[2]->take(place, sale.items, &sale.costRules, &sums_);
        } else {
            sources_[2]->take(place, sale.items);
        }
        sources_[3]->take(place, sale.basket);
        if (!sumsApart_)
            computed = sources_[4]->take(place, sale.costRules);
        sources_[5]->take(place, sale.receivables);
        return computed;
    } catch (const Error& error) {
        // Alone, or with the session ended, nothing more can be read: the error is the sale's.
        if (!period_ || !session_.Connected())
            throw SaleRowsError(error.message());
        aloneFromHere_ = true;
        sources_.resize(1); // the identity statement reads on
        return false;
    }
}

void SaleStream::readAlone(SaleRows& sale)
{
    const SaleIdentity identity = sale.identity;
    try {
        SaleStream alone(session_, identity.numpedecf);
        if (!alone.Next(sale))
            sale = SaleRows{}; // gone since the period was read: a sale without rows
    } catch (const Error& error) {
        sale.identity = identity;
        throw SaleRowsError(error.message());
    }
    sale.identity = identity;
}

} // namespace nuvexo
