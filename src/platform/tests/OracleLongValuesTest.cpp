#include "platform/oracle/OracleConnection.h"

#include "platform/secrets/GuardedSecret.h"
#include "platform/system/Error.h"
#include "platform/tests/OciStandinSession.h"
#include "platform/tests/ocistandin/OciStandinControl.h"
#include "testsupport/core/Probes.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace nuvexo;
using nuvexo::testing::ErrorOf;
using nuvexo::testing::OciStandin;

namespace {

// The bytes the driver asks for at a time, of a LOB and of a LONG alike.
constexpr std::size_t kPiece = 65536;

class OracleLongValues : public nuvexo::testing::OciStandinSession {
protected:
    void SetUp() override { standin.SetAccount("XE", "AUDITOR", "segredo"); }

    // The one column's values of every row of the statement.
    std::vector<DbValue> ValuesOf(DbConnection& connection, const char* table)
    {
        const ResultSet result = connection.Execute(QStringLiteral("SELECT V FROM %1").arg(QLatin1String(table)));
        std::vector<DbValue> values;
        for (const std::vector<DbValue>& row : result.rows)
            values.push_back(row.at(0));
        return values;
    }

    OciStandin standin;
};

// Text of about that many bytes: ASCII, with a two-byte character across the first piece's end
// and a character beyond the BMP (four bytes, two UTF-16 units) after it.
std::string longText(std::size_t bytes)
{
    std::string text(kPiece - 1, 'a');
    text += "é";
    text += "😀";
    while (text.size() < bytes)
        text += "ção ";
    return text;
}

// CLOB and LONG values of any length arrive whole, the same text a short one gives: one LOB read
// for each piece of the value and no more, a LONG in as many pieces of the client's define.
TEST_F(OracleLongValues, CharacterValuesArriveWholeReadPieceByPiece)
{
    struct Case {
        const char* name;
        unsigned short type;
        std::string value;
        const char* calls; // reads/lengths/split characters/LONG pieces/temporaries freed/left
    };
    const Case cases[] = {
        {"CLOB of 100 KB, a character split at the piece's end", 112, longText(100 * 1024), "2/1/1/0/0/0"},
        {"CLOB of exactly one piece", 112, std::string(kPiece, 'x'), "1/1/0/0/0/0"},
        {"CLOB of exactly two pieces", 112, std::string(2 * kPiece, 'y'), "2/1/0/0/0/0"},
        {"CLOB that is empty", 112, "", "0/1/0/0/0/0"},
        {"LONG of 100 KB", 8, longText(100 * 1024), "0/0/0/2/0/0"},
        {"LONG of exactly two pieces", 8, std::string(2 * kPiece, 'z'), "0/0/0/2/0/0"},
        {"BLOB of UTF-8 text", 113, longText(70000), "2/1/1/0/0/0"},
        {"LONG RAW of UTF-8 text", 24, longText(70000), "0/0/0/2/0/0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standin.Reset();
        standin.SetAccount("XE", "AUDITOR", "segredo");
        standin.AddResult("FROM T");
        standin.AddColumn("V", c.type, 0);
        standin.AddRow({c.value.c_str()});
        const auto connection = Connect();
        const std::vector<DbValue> values = ValuesOf(*connection, "T");
        ASSERT_EQ(values.size(), 1u);
        ASSERT_TRUE(std::holds_alternative<QString>(values[0]));
        const QByteArray read = std::get<QString>(values[0]).toUtf8();
        EXPECT_EQ(read.size(), static_cast<qsizetype>(c.value.size()));
        EXPECT_TRUE(read == QByteArray::fromStdString(c.value)) << "the bytes differ";
        EXPECT_EQ(standin.LobCalls(), c.calls);
        EXPECT_EQ(standin.LiveLobLocators(), 0);
    }
}

// A NULL LOB or LONG is a NULL, and no LOB call is made for it; the rows around it keep their
// values.
TEST_F(OracleLongValues, NullValuesAreNullsWithoutARead)
{
    for (const unsigned short type : {112, 113, 8, 24}) {
        SCOPED_TRACE(type);
        standin.Reset();
        standin.SetAccount("XE", "AUDITOR", "segredo");
        standin.AddResult("FROM T");
        standin.AddColumn("V", type, 0);
        standin.AddRow({"antes"});
        standin.AddRow({nullptr});
        standin.AddRow({"depois"});
        const auto connection = Connect();
        const std::vector<DbValue> values = ValuesOf(*connection, "T");
        ASSERT_EQ(values.size(), 3u);
        EXPECT_EQ(values[0], DbValue(QStringLiteral("antes")));
        EXPECT_EQ(values[1], DbValue(std::monostate{}));
        EXPECT_EQ(values[2], DbValue(QStringLiteral("depois")));
        const bool lob = type == 112 || type == 113;
        EXPECT_EQ(standin.LobCalls(), lob ? "2/2/0/0/0/0" : "0/0/0/2/0/0");
    }
}

// Bytes that are no text are refused with the column's name and type, never handed on as a text
// of other bytes; the same value as text is read.
TEST_F(OracleLongValues, BinaryValuesThatAreNoTextAreRefusedByName)
{
    const std::string bytes = std::string(kPiece + 10, 'b') + "\xff\xfe";
    for (const auto& [type, name] : {std::pair{113, "BLOB"}, std::pair{24, "LONG RAW"}}) {
        SCOPED_TRACE(name);
        standin.Reset();
        standin.SetAccount("XE", "AUDITOR", "segredo");
        standin.AddResult("FROM T");
        standin.AddColumn("FOTO", static_cast<unsigned short>(type), 0);
        standin.AddRow({bytes.c_str()});
        const auto connection = Connect();
        EXPECT_EQ(ErrorOf([&] { connection->Execute(QStringLiteral("SELECT FOTO FROM T")); }),
                  QStringLiteral("Um valor da coluna FOTO (%1) tem dados binários, não um texto; o programa não lê "
                                 "dados binários.")
                      .arg(QLatin1String(name)));
        EXPECT_TRUE(connection->IsOpen());
        EXPECT_EQ(standin.LiveLobLocators(), 0);
    }
}

// Values of many rows, over more than one fetch batch, each arrive with their own row. The
// locators, one for each row of a batch, live as long as the cursor; temporary LOBs are freed
// before their locator is filled again and when the cursor ends.
TEST_F(OracleLongValues, EveryRowOfEveryBatchHasItsOwnValueAndTemporaryLobsAreFreed)
{
    standin.AddResult("FROM T");
    standin.AddColumn("N", 2);
    standin.AddColumn("DOC", 112, 0);
    standin.AddColumn("NOTA", 8, 0);
    std::vector<std::string> texts;
    for (int i = 0; i < 250; ++i)
        texts.push_back("valor " + std::to_string(i) + std::string(static_cast<std::size_t>(i) * 7, 'k'));
    for (int i = 0; i < 250; ++i) {
        const std::string number = std::to_string(i);
        standin.AddRow({number.c_str(), texts[static_cast<std::size_t>(i)].c_str(),
                        texts[static_cast<std::size_t>(249 - i)].c_str()});
    }
    standin.TemporaryLobs();
    const auto connection = Connect();
    {
        const auto cursor = connection->OpenCursor(QStringLiteral("SELECT N, DOC, NOTA FROM T"), {});
        EXPECT_EQ(standin.LiveLobLocators(), 200);
        std::vector<DbValue> row;
        for (std::size_t i = 0; i < 250; ++i) {
            ASSERT_TRUE(cursor->Fetch(row));
            EXPECT_EQ(row.at(1), DbValue(QString::fromStdString(texts[i])));
            EXPECT_EQ(row.at(2), DbValue(QString::fromStdString(texts[249 - i])));
        }
        EXPECT_FALSE(cursor->Fetch(row));
    }
    EXPECT_EQ(standin.LiveLobLocators(), 0);
    EXPECT_EQ(standin.LobCalls(), "250/250/0/250/250/0");
}

// An error in the middle of a LOB's read is the client's, the read under way ends with it, every
// locator is freed with the cursor, and the session goes on serving statements.
TEST_F(OracleLongValues, AnErrorInTheMiddleOfAReadFreesTheLocatorsAndLeavesTheSessionUsable)
{
    const std::string text = longText(3 * kPiece);
    standin.AddResult("FROM DOCS");
    standin.AddColumn("DOC", 112, 0);
    standin.AddRow({text.c_str()});
    standin.AddResult("FROM DUAL");
    standin.AddColumn("X", 1, 1);
    standin.AddRow({"1"});
    const auto connection = Connect();
    standin.FailLobRead(1, 1555,
                        "ORA-01555: snapshot too old: rollback segment number 9 with name \"_SYSSMU9$\" "
                        "too small\n");
    EXPECT_EQ(
        ErrorOf([&] { connection->Execute(QStringLiteral("SELECT DOC FROM DOCS")); }),
        QStringLiteral("ORA-01555: snapshot too old: rollback segment number 9 with name \"_SYSSMU9$\" too small"));
    EXPECT_EQ(standin.LiveLobLocators(), 0);
    EXPECT_TRUE(connection->IsOpen());
    const ResultSet after = connection->Execute(QStringLiteral("SELECT X FROM DUAL"));
    ASSERT_EQ(after.rows.size(), 1u);
    EXPECT_EQ(after.rows[0].at(0), DbValue(QStringLiteral("1")));
    // Read again, the value arrives whole.
    const std::vector<DbValue> values = ValuesOf(*connection, "DOCS");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], DbValue(QString::fromStdString(text)));
}

} // namespace
