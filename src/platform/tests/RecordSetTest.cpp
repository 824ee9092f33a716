/*
 * Checks how a record set opens on a result, binds its columns to declared fields by name, moves
 * its cursor, and turns values into numbers and text. Small builders make three-column results; a
 * test hands them to a set through a provider, whole columns or a row cursor, then opens the set
 * and reads its fields. Fields follow the set's cursor, so what they return depends on the calls
 * to First and Next before it. Two further tests take the number formatting alone, with the
 * decimal separator passed in.
 */
#include "platform/database/RecordSet.h"
#include "platform/system/Error.h"
#include "testsupport/core/BrazilianLocale.h"
#include "testsupport/core/Probes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace nuvexo;

namespace {

// The columns are Untyped, so a mismatch has to come from the values themselves. Tests that need a
// column's own type to be refused set type and typeName afterwards.
std::vector<ResultColumn> columns(std::initializer_list<const char*> names)
{
    std::vector<ResultColumn> result;
    for (const char* name : names)
        result.push_back({QString::fromLatin1(name), ColumnType::Untyped, {}});
    return result;
}

// Each row must list its values in the order NUMSEQ, CODPROD, NOME, since nothing here checks its
// length. An empty list still gives the three columns, which is how a query without rows looks.
ResultSet items(std::vector<std::vector<DbValue>> rows)
{
    ResultSet result;
    result.columns = columns({"NUMSEQ", "CODPROD", "NOME"});
    result.rows = std::move(rows);
    return result;
}

// The 5 on NOME is a limit in characters: 'abcde' would fit, while the six of 'abcdef' are refused
// in the binding test below.
std::vector<FieldDef> itemFields()
{
    return {{QStringLiteral("NUMSEQ"), FieldKind::Float},
            {QStringLiteral("CODPROD"), FieldKind::Integer},
            {QStringLiteral("NOME"), FieldKind::String, 5}};
}

// The locale is a member so that it is in place before the test body runs and goes away with the
// fixture, keeping the comma out of the other tests.
struct CommaLocale : ::testing::Test {
    nuvexo::testing::BrazilianLocale locale;
};

} // namespace

TEST(RecordSet, CursorWalksRowsAndKeepsLastRowAtEof)
{
    RecordSet set(QStringLiteral("cdsItens"), itemFields());
    int opens = 0;
    // The provider counts its calls, which lets the test tell a real query from an Open that does
    // nothing.
    set.SetProvider([&] {
        ++opens;
        return items({{1.0, std::int64_t{10}, QStringLiteral("a")}, {2.0, std::int64_t{20}, QStringLiteral("b")}});
    });
    int afterOpen = 0;
    set.AfterOpen = [&](RecordSet&) { ++afterOpen; };

    set.Open();
    EXPECT_TRUE(set.Active());
    EXPECT_FALSE(set.Eof());
    // The field is declared as CODPROD and asked for in lower case: the lookup ignores case.
    EXPECT_EQ(set.FieldByName(QStringLiteral("codprod")).AsFloat(), 10.0);
    set.Next();
    EXPECT_FALSE(set.Eof());
    // With two rows, the first Next reaches row 2 and this one runs past it. Eof turns true but
    // the fields stay on row 2, so CODPROD still reads 20.
    set.Next();
    EXPECT_TRUE(set.Eof());
    EXPECT_EQ(set.FieldByName(QStringLiteral("CODPROD")).AsString(), QStringLiteral("20"));
    set.Next(); // at Eof: nothing moves
    EXPECT_EQ(set.FieldByName(QStringLiteral("NOME")).AsString(), QStringLiteral("b"));

    set.Open(); // already open: no query, no AfterOpen, cursor stays
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(afterOpen, 1);
    EXPECT_TRUE(set.Eof());

    set.First();
    EXPECT_FALSE(set.Eof());
    EXPECT_EQ(set.FieldByName(QStringLiteral("NUMSEQ")).AsString(), QStringLiteral("1"));

    // Closing is what makes the next Open query again: both counters go from 1 to 2, where the
    // Open on an active set left them alone.
    set.Close();
    EXPECT_FALSE(set.Active());
    set.Open();
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(afterOpen, 2);
}

TEST(RecordSet, EmptySetAndNullsReadAsZeroAndEmptyText)
{
    RecordSet set(QStringLiteral("cdsItens"), itemFields());
    set.SetProvider([] { return items({}); });
    set.Open();
    EXPECT_TRUE(set.IsEmpty());
    EXPECT_TRUE(set.Eof());
    // First has no row to go to, so Eof must stay true; a loop that starts with First then ends at
    // once.
    set.First();
    EXPECT_TRUE(set.Eof());
    // The fields exist even without a row, and read as null instead of failing.
    for (const Field& field : set.Fields()) {
        EXPECT_TRUE(field.IsNull());
        EXPECT_EQ(field.DisplayText(), QString());
    }
    EXPECT_EQ(set.FieldByName(QStringLiteral("NUMSEQ")).AsFloat(), 0.0);

    RecordSet nulls(QStringLiteral("cdsItens"), itemFields());
    // One row made of nulls gives the same zero and empty text as no row at all, so IsEmpty is
    // what tells the two apart.
    nulls.SetProvider([] { return items({{std::monostate{}, std::monostate{}, std::monostate{}}}); });
    nulls.Open();
    EXPECT_FALSE(nulls.IsEmpty());
    EXPECT_EQ(nulls.FieldByName(QStringLiteral("CODPROD")).AsFloat(), 0.0);
    EXPECT_EQ(nulls.FieldByName(QStringLiteral("NUMSEQ")).AsString(), QString());
}

TEST(RecordSet, FieldsKeepDeclaredOrderWhateverTheColumnOrder)
{
    RecordSet set(QStringLiteral("cdsItens"), itemFields());
    set.SetProvider([] {
        ResultSet result;
        // Binding goes by name: NUMSEQ comes last here yet fills the first field, and EXTRA, which
        // no field declares, is passed over without an error.
        result.columns = columns({"NOME", "EXTRA", "CODPROD", "NUMSEQ"});
        result.rows = {{QStringLiteral("x"), 9.5, std::int64_t{7}, 3.0}};
        return result;
    });
    set.Open();
    ASSERT_EQ(set.Fields().size(), 3u);
    EXPECT_EQ(set.Fields()[0].DisplayName(), QStringLiteral("NUMSEQ"));
    EXPECT_EQ(set.Fields()[0].DisplayText(), QStringLiteral("3"));
    EXPECT_EQ(set.Fields()[1].DisplayText(), QStringLiteral("7"));
    EXPECT_EQ(set.Fields()[2].DisplayText(), QStringLiteral("x"));
    EXPECT_EQ(set.Name(), QStringLiteral("cdsItens"));
}

// Columns handed over whole, beyond a column's first chunk of values, read back as the rows they
// were: integers as numbers, nulls, texts among many distinct ones; a column that two fields read
// (their names differing in case) fills both; the record set's next open takes its own columns.
TEST(RecordSet, ColumnsHandedOverWholeReadBackRowByRow)
{
    RecordSet set(QStringLiteral("cdsItens"), {{QStringLiteral("NUMSEQ"), FieldKind::Float},
                                               {QStringLiteral("numseq"), FieldKind::Integer},
                                               {QStringLiteral("NOME"), FieldKind::String, 8}});
    constexpr int kRows = 40000;
    // Values go in column by column, by the index of the column in the result (0 is NOME, 1 is
    // NUMSEQ), not of the field. A row needs one value for both columns, a null included, before
    // EndRow closes it.
    auto rowsOf = [&](int from) {
        ColumnRows rows(std::make_shared<const std::vector<ResultColumn>>(columns({"NOME", "NUMSEQ"})));
        for (int r = 0; r < kRows; ++r) {
            // The names repeat after 1000 rows: with from = 5, row 998 gives (5 + 998) % 1000 = 3,
            // so "n3".
            rows.AppendText(0, QStringLiteral("n%1").arg((from + r) % 1000));
            if (r % 7 == 3)
                rows.AppendNull(1);
            else
                rows.AppendInteger(1, from + r);
            rows.EndRow();
        }
        return rows;
    };
    // The second round starts at 5 so that values left from the first would show: row 0 must now
    // read 5 and "n5", not 0 and "n0".
    for (const int from : {0, 5}) {
        // The columns serve a single open and this set has no provider, so they are handed over
        // again before each Open.
        set.ProvideOnce(rowsOf(from));
        set.Open();
        ASSERT_EQ(set.RecordCount(), kRows);
        set.First();
        for (int r = 0; r < kRows; ++r, set.Next()) {
            const bool null = r % 7 == 3;
            ASSERT_EQ(set.Fields()[0].IsNull(), null) << r;
            // Rows 3, 10, 17 and so on are null and read as 0 through AsFloat, which is why IsNull
            // is checked separately.
            ASSERT_EQ(set.Fields()[0].AsFloat(), null ? 0 : from + r) << r;
            ASSERT_EQ(set.Fields()[1].AsString(), null ? QString() : QString::number(from + r)) << r;
            ASSERT_EQ(set.Fields()[2].AsString(), QStringLiteral("n%1").arg((from + r) % 1000)) << r;
        }
        set.Close();
    }
}

TEST(RecordSet, BindingFailuresNameTheFieldAndLeaveTheSetClosed)
{
    struct Case {
        const char* what;
        ResultSet result;
        const char* message;
    };
    // Puts a type on the NUMSEQ column and replaces its value. The cases pass a null, which would
    // fit a float field, so the refusal can come from the column's type alone.
    const auto typed = [](ColumnType type, const char* typeName, DbValue value) {
        ResultSet r = items({{1.0, std::int64_t{1}, QStringLiteral("a")}});
        r.columns[0].type = type;
        r.columns[0].typeName = QString::fromLatin1(typeName);
        r.rows[0][0] = std::move(value);
        return r;
    };
    // This result has no rows either, so the missing NOME must be noticed from the columns, before
    // any value is looked at.
    ResultSet missing = items({});
    missing.columns.pop_back();
    const Case cases[] = {
        {"missing column", missing, "cdsItens: o campo 'NOME' não foi encontrado"},
        {"text in a float field", items({{QStringLiteral("abc"), std::int64_t{1}, QStringLiteral("a")}}),
         "cdsItens: tipo incompatível no campo 'NUMSEQ': esperado Float, encontrado String"},
        {"fraction in an integer field", items({{1.0, 2.5, QStringLiteral("a")}}),
         "cdsItens: tipo incompatível no campo 'CODPROD': esperado Integer, encontrado Float"},
        {"integer beyond 32 bits", items({{1.0, std::int64_t{3000000000}, QStringLiteral("a")}}),
         "cdsItens: o valor 3000000000 do campo 'CODPROD' não cabe num inteiro de 32 bits"},
        {"double beyond 32 bits", items({{1.0, -3e9, QStringLiteral("a")}}),
         "cdsItens: o valor -3000000000 do campo 'CODPROD' não cabe num inteiro de 32 bits"},
        {"number in a string field", items({{1.0, std::int64_t{1}, std::int64_t{5}}}),
         "cdsItens: tipo incompatível no campo 'NOME': esperado String, encontrado Integer"},
        {"string longer than declared", items({{1.0, std::int64_t{1}, QStringLiteral("abcdef")}}),
         "cdsItens: o valor 'abcdef' do campo 'NOME' passa dos seus 5 caracteres"},
        {"DATE column in a float field", typed(ColumnType::Other, "DATE", std::monostate{}),
         "cdsItens: tipo incompatível no campo 'NUMSEQ': esperado Float, encontrado DATE"},
        {"text column in a float field", typed(ColumnType::Text, "VARCHAR2", std::monostate{}),
         "cdsItens: tipo incompatível no campo 'NUMSEQ': esperado Float, encontrado VARCHAR2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordSet set(QStringLiteral("cdsItens"), itemFields());
        set.SetProvider([&] { return c.result; });
        try {
            set.Open();
            // Reached when Open returns without throwing; without it, a case that wrongly opens
            // would skip the comparison of messages.
            ADD_FAILURE() << "opened";
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), QString::fromUtf8(c.message));
        }
        EXPECT_FALSE(set.Active());
    }
}

TEST(RecordSet, IntegralDoublesFillIntegerFields)
{
    // What counts is the value, not its type: 501.0 has no fraction and fits, while 2.5 in the
    // same field is refused in the binding test.
    RecordSet set(QStringLiteral("cdsItens"), itemFields());
    set.SetProvider([] { return items({{1.0, 501.0, QStringLiteral("a")}}); });
    set.Open();
    EXPECT_EQ(set.FieldByName(QStringLiteral("CODPROD")).AsString(), QStringLiteral("501"));
}

// The ends of the 32-bit range fit an integer field, as integers and as doubles alike.
TEST(RecordSet, TheEndsOfThe32BitRangeFitAnIntegerField)
{
    // Both ends are exact as doubles, so the comparison below needs no tolerance. One step beyond
    // would no longer fit 32 bits.
    const DbValue ends[] = {std::int64_t{2147483647}, std::int64_t{-2147483648}, 2147483647.0, -2147483648.0};
    for (const DbValue& end : ends) {
        RecordSet set(QStringLiteral("cdsItens"), itemFields());
        set.SetProvider([&] { return items({{1.0, end, QStringLiteral("a")}}); });
        EXPECT_EQ(nuvexo::testing::ErrorOf([&] { set.Open(); }), QString());
        EXPECT_EQ(set.FieldByName(QStringLiteral("CODPROD")).AsFloat(),
                  std::holds_alternative<double>(end) ? std::get<double>(end) : double(std::get<std::int64_t>(end)));
    }
}

TEST(RecordSet, UnknownFieldAndMissingProviderFail)
{
    RecordSet set(QStringLiteral("cdsItens"), itemFields());
    EXPECT_THROW(set.Open(), Error);
    EXPECT_THROW(set.FieldByName(QStringLiteral("NADA")), Error);
}

TEST(FormatFloatGeneral, GeneralFormatWithFifteenDigits)
{
    const QString comma = QStringLiteral(",");
    // Trailing zeros are dropped and the sign of -0.0 is lost. The cases fix where the exponent
    // form begins: 0.00001 is still written out but 0.000001 is 1E-6, and 123456789012345 with its
    // 15 digits is written out but 1e15 is not.
    const std::pair<double, const char*> cases[] = {
        {3, "3"},
        {2.5, "2,5"},
        {1234.5, "1234,5"},
        {-12.75, "-12,75"},
        {0.1 + 0.2, "0,3"},
        {1.0 / 3.0, "0,333333333333333"},
        {0.00001, "0,00001"},
        {0.000001, "1E-6"},
        {0.0000015, "1,5E-6"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {1.5e20, "1,5E20"},
        {-0.0, "0"},
        {0, "0"},
        {1e308, "1E308"},
        {std::numeric_limits<double>::denorm_min(), "4,94065645841247E-324"},
        {99.4140625, "99,4140625"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(FormatFloatGeneral(value, comma), QString::fromLatin1(text)) << value;
    EXPECT_EQ(FormatFloatGeneral(2.5, QStringLiteral(".")), QStringLiteral("2.5"));
}

// The 16th digit decides after the exact value is rounded to 18 digits: exact ties at the 16th
// digit go away from zero, and so does a value whose 18 digits end in 5 followed by less.
TEST(FormatFloatGeneral, FifteenDigitsFromTheValueRoundedTo18)
{
    const QString comma = QStringLiteral(",");
    // In 806053921687092.5 the 16th digit is an exact 5, so the result ends in 093, where rounding
    // half to even would give 092. In 999999999999999.5 the carry adds a digit and moves the text
    // to the exponent form. For 3927127707651624960, 18 digits end in 496 and the 4 rounds down to
    // ...162; stopping at 17 digits would make that 50 and wrongly round up to ...163.
    const std::pair<double, const char*> cases[] = {
        {806053921687092.5, "806053921687093"},
        {-806053921687092.5, "-806053921687093"},
        {463915829812448.5, "463915829812449"},
        {6378482801203305.0, "6,37848280120331E15"},
        {1234567890123.125, "1234567890123,13"},
        {999999999999999.5, "1E15"},
        {-999999999999999.5, "-1E15"},
        {973.0766349530345, "973,076634953035"}, // 973.07663495303449...
        {3927127707651624960.0, "3,92712770765162E18"},
        {17618.58861858385, "17618,5886185838"},
        {0.1 + 0.2, "0,3"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(FormatFloatGeneral(value, comma), QString::fromLatin1(text)) << value;
}

TEST_F(CommaLocale, AsStringUsesTheUsersDecimalSeparator)
{
    RecordSet set(QStringLiteral("cdsItens"), itemFields());
    set.SetProvider([] { return items({{12.5, std::int64_t{-3}, QStringLiteral("a")}}); });
    set.Open();
    EXPECT_EQ(set.FieldByName(QStringLiteral("NUMSEQ")).DisplayText(), QStringLiteral("12,5"));
    EXPECT_EQ(set.FieldByName(QStringLiteral("CODPROD")).AsString(), QStringLiteral("-3"));
}

namespace {

// Delivers the rows one at a time, as a database cursor does, and fails at failAt when given.
class ListCursor final : public RowCursor {
public:
    ListCursor(std::vector<std::vector<DbValue>> rows, std::optional<std::size_t> failAt = std::nullopt)
        : rows_(std::move(rows)), failAt_(failAt)
    {}
    const std::vector<ResultColumn>& Columns() const override { return columns_; }
    bool Fetch(std::vector<DbValue>& row) override
    {
        // This comes before the test for the end, so failAt may equal the number of rows: with one
        // row and failAt 1, the first Fetch delivers the row and the second throws instead of
        // reporting the end.
        if (failAt_ && next_ == *failAt_)
            throw Error(QStringLiteral("ORA-01427: single-row subquery returns more than one row"));
        if (next_ == rows_.size())
            return false;
        row = rows_[next_++];
        return true;
    }

    // Public so that a test can remove a column before handing the cursor over; the rows given
    // must then be shorter to match.
    std::vector<ResultColumn> columns_ = columns({"NUMSEQ", "CODPROD", "NOME"});

private:
    std::vector<std::vector<DbValue>> rows_;
    std::optional<std::size_t> failAt_;
    std::size_t next_ = 0;
};

} // namespace

// Rows bound as a cursor delivers them read back exactly, past the columns' first chunks and with
// more distinct texts than are looked up one by one.
TEST(RecordSet, RowsFromACursorReadBackRowByRow)
{
    const auto name = [](int r) { return QStringLiteral("n%1").arg(r % 40); };
    std::vector<std::vector<DbValue>> rows;
    // The nulls of the two columns fall on different rows, meeting where r divides by both 1000
    // and 3, such as 0 and 3000. A null stored one row off would therefore show.
    for (int r = 0; r < 40000; ++r)
        rows.push_back(
            {r + 0.5, r % 1000 == 0 ? DbValue() : DbValue(std::int64_t{r}), r % 3 == 0 ? DbValue() : DbValue(name(r))});
    RecordSet set(QStringLiteral("cdsItens"), itemFields());
    // The cursor is built inside the provider with its own copy of the rows, so another open would
    // start from the first row again.
    set.SetProvider([&] { return std::make_unique<ListCursor>(rows); });
    set.Open();
    ASSERT_EQ(set.RecordCount(), 40000);
    // These references are taken once, before the loop; they read the current row after each Next,
    // so no lookup by name is needed per row.
    const Field& numseq = set.FieldByName(QStringLiteral("NUMSEQ"));
    const Field& codprod = set.FieldByName(QStringLiteral("CODPROD"));
    const Field& nome = set.FieldByName(QStringLiteral("NOME"));
    int r = 0;
    for (; !set.Eof(); set.Next(), ++r) {
        ASSERT_EQ(numseq.AsFloat(), r + 0.5) << r;
        ASSERT_EQ(codprod.IsNull(), r % 1000 == 0) << r;
        ASSERT_EQ(codprod.AsFloat(), r % 1000 == 0 ? 0.0 : double(r)) << r;
        ASSERT_EQ(nome.AsString(), r % 3 == 0 ? QString() : name(r)) << r;
    }
    // The loop ends on Eof, not on a count, so this catches a cursor that stops early or late.
    EXPECT_EQ(r, 40000);
}

// A cursor's rows are read to the end before a binding error is told, and the error is the one
// every row read at once gave: the first field in declared order with a value that does not fit.
TEST(RecordSet, ACursorsFailureOrMisfitLeavesTheSetClosedWithTheWholeResultsError)
{
    struct Case {
        const char* what;
        std::vector<std::vector<DbValue>> rows;
        std::optional<std::size_t> failAt;
        bool missingColumn;
        const char* message;
    };
    const QString a = QStringLiteral("a");
    // In the first case row 0 breaks NOME and row 1 breaks NUMSEQ; NUMSEQ is reported because it
    // is declared first, though its bad value arrives later. In the next two the cursor throws on
    // its second Fetch, and the database's message wins over the misfit or missing column already
    // there to be found.
    const Case cases[] = {
        {"a later field's misfit first, an earlier field's after it",
         {{1.0, std::int64_t{1}, std::int64_t{5}}, {QStringLiteral("x"), std::int64_t{1}, a}},
         std::nullopt,
         false,
         "cdsItens: tipo incompatível no campo 'NUMSEQ': esperado Float, encontrado String"},
        {"the database fails after a misfit",
         {{QStringLiteral("x"), std::int64_t{1}, a}},
         1,
         false,
         "ORA-01427: single-row subquery returns more than one row"},
        {"the database fails on a result without a declared column",
         {{1.0, std::int64_t{1}}},
         1,
         true,
         "ORA-01427: single-row subquery returns more than one row"},
        {"a missing column",
         {{1.0, std::int64_t{1}}},
         std::nullopt,
         true,
         "cdsItens: o campo 'NOME' não foi encontrado"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordSet set(QStringLiteral("cdsItens"), itemFields());
        set.SetProvider([&] {
            auto cursor = std::make_unique<ListCursor>(c.rows, c.failAt);
            if (c.missingColumn)
                cursor->columns_.pop_back();
            return cursor;
        });
        EXPECT_EQ(nuvexo::testing::ErrorOf([&] { set.Open(); }), QString::fromUtf8(c.message));
        EXPECT_FALSE(set.Active());
        // Rows were already fetched when the error came, so this checks that none of them remain
        // in the set.
        EXPECT_TRUE(set.IsEmpty());
    }
}
