#include "platform/database/ColumnRows.h"
#include "platform/oracle/OracleConnection.h"
#include "platform/secrets/GuardedSecret.h"
#include "platform/system/Error.h"
#include "platform/tests/OciStandinSession.h"
#include "platform/tests/ocistandin/OciStandinControl.h"

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace nuvexo;
using nuvexo::testing::OciStandin;

namespace {

// A value as a line of text that keeps its kind and every bit of a number.
std::string describe(const DbValue& value)
{
    if (const auto* number = std::get_if<double>(&value)) {
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", *number);
        return std::string("n:") + text;
    }
    if (const auto* integer = std::get_if<std::int64_t>(&value))
        return "i:" + std::to_string(*integer);
    if (const auto* text = std::get_if<QString>(&value))
        return "t:" + text->toStdString();
    return "NULL";
}

std::string describeRow(const std::vector<DbValue>& row)
{
    std::string line = "row";
    for (const DbValue& value : row)
        line += " | " + describe(value);
    return line;
}

// What a statement's cursor handed out when read to its end, going on after each error as a
// reader may: every row and every error's message in order, then whether the session is still
// open and the client's LOB and fetch calls.
using Outcome = std::vector<std::string>;

constexpr int kMostEvents = 1000; // a cursor that throws for ever stops here

Outcome finish(Outcome events, DbConnection& connection, const OciStandin& standin)
{
    events.push_back(connection.IsOpen() ? "open" : "closed");
    events.push_back("lob calls " + standin.LobCalls());
    events.push_back("fetch calls " + std::to_string(standin.FetchCalls()));
    return events;
}

Outcome throughFetch(DbConnection& connection, const OciStandin& standin, const QString& sql)
{
    Outcome events;
    {
        const auto cursor = connection.OpenCursor(sql, {});
        std::vector<DbValue> row;
        for (int i = 0; i < kMostEvents; ++i) {
            try {
                if (!cursor->Fetch(row))
                    break;
                events.push_back(describeRow(row));
            } catch (const Error& error) {
                events.push_back("error: " + error.message().toStdString());
            }
        }
    }
    return finish(std::move(events), connection, standin);
}

// The same, every row appended to one set of columns, read back once the cursor is done: a row an
// error cut short must leave nothing behind in the columns before the failing value.
Outcome throughFetchInto(DbConnection& connection, const OciStandin& standin, const QString& sql)
{
    Outcome events;
    std::vector<std::size_t> rowEvents; // where each row's line goes
    std::optional<ColumnRows> rows;
    {
        const auto cursor = connection.OpenCursor(sql, {});
        rows.emplace(std::make_shared<const std::vector<ResultColumn>>(cursor->Columns()));
        for (int i = 0; i < kMostEvents; ++i) {
            try {
                const std::size_t before = rows->RowCount();
                if (!cursor->FetchInto(*rows)) {
                    EXPECT_EQ(rows->RowCount(), before) << "the end appends no row";
                    break;
                }
                EXPECT_EQ(rows->RowCount(), before + 1);
                rowEvents.push_back(events.size());
                events.emplace_back();
            } catch (const Error& error) {
                events.push_back("error: " + error.message().toStdString());
            }
        }
    }
    EXPECT_EQ(rows->RowCount(), rowEvents.size());
    std::vector<DbValue> values;
    for (std::size_t r = 0; r < rowEvents.size(); ++r) {
        rows->ValuesOf(r, values);
        events[rowEvents[r]] = describeRow(values);
    }
    return finish(std::move(events), connection, standin);
}

// Two LOB pieces and more, with a two-byte character across the first piece's end.
std::string longText(char filler)
{
    std::string text(65535, filler);
    text += "é";
    while (text.size() < 100 * 1024)
        text += "ção ";
    return text;
}

class OracleFetchInto : public nuvexo::testing::OciStandinSession {};

// Rows read straight into columns hold the values, NULLs and kinds the rows read as values hold,
// and stop at the same errors with the same messages, after the same rows and with the same calls
// to the client; the session ends the same way.
TEST_F(OracleFetchInto, GivesTheValuesAndErrorsOfFetch)
{
    const std::string clob = longText('c');
    const std::string longValue = longText('l');
    const char* const notText = "\xff\xfe bytes";
    const std::string tooLong(30, 'x'); // more than the 17 bytes four characters take

    // Every kind of column, with a NULL in each, a binary value and a cut text refused by name in
    // the middle of their rows, and rows after them.
    const auto everyKind = [&] {
        standin.AddResult("FROM T");
        standin.AddColumn("ID", 2);
        standin.AddColumn("PRECO", 2);
        standin.AddColumn("NOME", 1, 4);
        standin.AddColumn("FLAG", 96, 3);
        standin.AddColumn("DATA", 12, 7);
        standin.AddColumn("FATOR", 101); // BINARY_DOUBLE
        standin.AddColumn("OBS", 112, 0);
        standin.AddColumn("HIST", 8, 0);
        standin.AddColumn("FOTO", 113, 0);
        standin.AddRow({"42", "19.99", "Café", "S", "01-MAR-24", "0.1", clob.c_str(), longValue.c_str(), "foto"});
        standin.AddRow({nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
        standin.AddRow({"-7", "0.1", "ação", "AB", "02-MAR-24", "-2.5", "", "", notText});
        standin.AddRow({"123456789012", "-2.5", "", "N", "03-MAR-24", "1e300", "x", "y", nullptr});
        standin.AddRow({"1", "2", tooLong.c_str(), "C", "04-MAR-24", "3", "z", "w", "v"});
        standin.AddRow({"2", "3", "fim", "D", "05-MAR-24", "4", "", "", ""});
    };
    // Rows in three batches, the database failing at one of them.
    const auto failingAt = [&](long row, int code, const char* message, bool endsSession) {
        standin.AddResult("FROM T");
        standin.AddColumn("NUMSEQ", 2);
        standin.AddColumn("NOME", 1, 10);
        for (int i = 0; i < 450; ++i) {
            const std::string number = std::to_string(i);
            standin.AddRow({number.c_str(), i % 7 == 0 ? nullptr : "nome"});
        }
        if (row >= 0)
            standin.FailRow(row, code, message, endsSession);
    };

    // Every event after the first row of everyKind.
    const Outcome laterRows = {
        "row | NULL | NULL | NULL | NULL | NULL | NULL | NULL | NULL | NULL",
        "error: Um valor da coluna FOTO (BLOB) tem dados binários, não um texto; o programa não lê dados binários.",
        "row | n:123456789012 | n:-2.5 | t: | t:N | t:03-MAR-24 | n:1.0000000000000001e+300 | t:x | t:y | NULL",
        "error: Um valor da coluna NOME é mais longo que o tamanho descrito da coluna.",
        "row | n:2 | n:3 | t:fim | t:D | t:05-MAR-24 | n:4 | t: | t: | t:",
        "open"};
    // The first rows of failingAt, then the rest.
    const auto rowsThen = [](int rows, const Outcome& rest) {
        Outcome events;
        for (int i = 0; i < rows; ++i)
            events.push_back("row | n:" + std::to_string(i) + (i % 7 == 0 ? " | NULL" : " | t:nome"));
        events.insert(events.end(), rest.begin(), rest.end());
        return events;
    };
    const auto concat = [](Outcome events, const Outcome& rest) {
        events.insert(events.end(), rest.begin(), rest.end());
        return events;
    };

    struct Case {
        const char* name;
        std::function<void()> script;
        std::function<void(DbConnection&)> before; // on the connection, before the cursor opens
        Outcome expected;
    };
    const Case cases[] = {
        {"every kind of value",
         everyKind,
         {},
         concat(concat({"row | n:42 | n:19.989999999999998 | t:Café | t:S | t:01-MAR-24 | n:0.10000000000000001 | t:" +
                        clob + " | t:" + longValue + " | t:foto"},
                       laterRows),
                {"lob calls 5/7/1/6/0/0", "fetch calls 1"})},
        {"a LOB read that fails in the middle of a row",
         [&] {
             everyKind();
             standin.FailLobRead(1, 22922, "ORA-22922: nonexistent LOB value\n");
         },
         {},
         concat(concat({"error: ORA-22922: nonexistent LOB value"}, laterRows),
                {"lob calls 4/6/1/6/0/0", "fetch calls 1"})},
        {"an error of the statement at a row of the second batch",
         [&] { failingAt(250, 1476, "ORA-01476: divisor is equal to zero\n", false); },
         {},
         rowsThen(250,
                  {"error: ORA-01476: divisor is equal to zero", "open", "lob calls 0/0/0/0/0/0", "fetch calls 2"})},
        {"the session lost at a row of the second batch",
         [&] { failingAt(250, 3113, "ORA-03113: end-of-file on communication channel\n", true); },
         {},
         rowsThen(250, {"error: ORA-03113: end-of-file on communication channel", "closed", "lob calls 0/0/0/0/0/0",
                        "fetch calls 2"})},
        {"the session lost at a fetch",
         [&] {
             failingAt(-1, 0, "", false);
             standin.LoseConnection(2, 1);
         },
         {},
         rowsThen(200, {"error: ORA-03113: end-of-file on communication channel", "closed", "lob calls 0/0/0/0/0/0",
                        "fetch calls 2"})},
        {"a fetch the call time-out ends",
         [&] {
             failingAt(-1, 0, "", false);
             standin.TimeOut("fetch", 1, 1, 3156);
         },
         [](DbConnection& connection) { connection.SetCallTimeout(900); },
         rowsThen(200, {"error: a consulta excedeu o tempo limite de 900 s", "closed", "lob calls 0/0/0/0/0/0",
                        "fetch calls 2"})},
    };
    const QString sql = QStringLiteral("SELECT * FROM T");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcomes[2];
        for (const bool into : {false, true}) {
            standin.Reset();
            standin.SetAccount("XE", "AUDITOR", "segredo");
            c.script();
            const auto connection = Connect();
            if (c.before)
                c.before(*connection);
            outcomes[into] =
                into ? throughFetchInto(*connection, standin, sql) : throughFetch(*connection, standin, sql);
        }
        EXPECT_EQ(outcomes[0], c.expected) << "read as values";
        EXPECT_EQ(outcomes[1], c.expected) << "read into columns";
    }
}

} // namespace
