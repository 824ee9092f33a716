#include "platform/oracle/OracleConnection.h"

#include "platform/database/RecordSet.h"
#include "platform/session/DbSession.h"
#include "platform/system/Error.h"
#include "platform/tests/ocistandin/OciStandinControl.h"
#include "testsupport/core/Probes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <dlfcn.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>

using namespace nuvexo;
using nuvexo::testing::AccessAt;
using nuvexo::testing::OciStandin;

namespace {

// Turns an expected failure into its text, so that one comparison checks both that the action
// failed and why. An action that succeeds gives the marker text, which then shows up in the failed
// comparison. Exceptions of other types pass through and fail the test.
QString errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& error) {
        return error.message();
    }
    return QStringLiteral("(no error)");
}

const QString kStandinPath = QString::fromStdString(OciStandin::Path());

// Connections and cursors are locals of the test bodies, so they are destroyed before TearDown
// runs, and its check also covers the calls made while they were being released.
class OracleConnectionTest : public ::testing::Test {
protected:
    // The one account the tests log on with by default; a test that needs another server name or
    // user registers its own before connecting.
    void SetUp() override { standin.SetAccount("XE", "AUDITOR", "segredo"); }
    void TearDown() override { EXPECT_EQ(standin.InvalidCalls(), 0) << "a call used a freed or unknown handle"; }

    // A session that connects through the stand-in as AUDITOR on XE.
    static void ThroughStandin(DbSession& session, const char* password)
    {
        // This only prepares the session. The factory runs at SetConnected(true), so a test can
        // still change the server, the time-out or the password before then, and a wrong password
        // shows as an error of that call.
        session.SetConnectionFactory([](const QString& s, const QString& u, const GuardedSecret& p) {
            return OpenOracleWithLibrary(kStandinPath, s, u, p);
        });
        session.Server = QStringLiteral("XE");
        session.Username = QStringLiteral("AUDITOR");
        session.Password = std::make_shared<const GuardedSecret>(QString::fromUtf8(password));
    }

    std::unique_ptr<DbConnection> Connect()
    {
        // Opens the connection without a DbSession, so the session's own step of turning a final
        // semicolon into a blank does not take part.
        return OpenOracleWithLibrary(kStandinPath, QStringLiteral("XE"), QStringLiteral("AUDITOR"),
                                     GuardedSecret(QStringLiteral("segredo")));
    }

    OciStandin standin;
};

TEST(OracleClientLoading, MissingLibraryOrEntryPointNamesTheLibraryAndTheRemedy)
{
    // Two stages can fail: loading the file, and finding the client's functions in it. The first
    // case stops at the loader, and the second loads the C math library and stops at the first
    // function looked up. Both messages must name the library and tell the operator what to
    // install.
    struct Case {
        QString library;
        QStringList expected;
    };
    const Case cases[] = {
        {QStringLiteral("/nonexistent/libclntsh.so"),
         {QStringLiteral("/nonexistent/libclntsh.so"), QStringLiteral("No such file"),
          QStringLiteral("Instale o Oracle Instant Client")}},
        // A real library that is no Oracle client.
        {QStringLiteral("libm.so.6"),
         {QStringLiteral("libm.so.6"), QStringLiteral("não tem a função OCIEnvNlsCreate"),
          QStringLiteral("Instale o Oracle Instant Client")}},
    };
    for (const Case& c : cases) {
        // The server, user and password are left empty because loading fails before a logon could
        // use them.
        const QString message = errorOf([&] { OpenOracleWithLibrary(c.library, {}, {}, GuardedSecret(QString())); });
        for (const QString& part : c.expected)
            EXPECT_TRUE(message.contains(part)) << message.toStdString() << " lacks " << part.toStdString();
    }
}

TEST(OracleClientLoading, WithoutAnInstalledClientConnectingSaysWhatToInstall)
{
    // Probes for a real client under the name the driver looks for. With one installed, the load
    // would succeed and the expected message could not appear, so the test is skipped.
    if (void* client = dlopen("libclntsh.so", RTLD_LAZY)) {
        dlclose(client);
        GTEST_SKIP() << "an Oracle client is installed here";
    }
    const QString message = errorOf(
        [] { OpenOracle(QStringLiteral("xe"), QStringLiteral("AUDITOR"), GuardedSecret(QStringLiteral("segredo"))); });
    EXPECT_TRUE(
        message.startsWith(QStringLiteral("Não foi possível carregar a biblioteca do cliente Oracle libclntsh.so (")))
        << message.toStdString();
    // The loader's own English reason is carried inside the Portuguese sentence.
    EXPECT_TRUE(message.contains(QStringLiteral("cannot open shared object file"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("Instale o Oracle Instant Client Basic (o Basic Light não serve:")));
    EXPECT_TRUE(message.contains(QStringLiteral("ldconfig ou LD_LIBRARY_PATH")));
}

// A client that is there but cannot be loaded says why, rather than that no client was found.
TEST(OracleClientLoading, AClientThatCannotBeLoadedGivesTheLoadersReason)
{
    if (void* client = dlopen("libclntsh.so", RTLD_LAZY)) {
        dlclose(client);
        GTEST_SKIP() << "an Oracle client is installed here";
    }
    // A temporary ORACLE_HOME with a lib folder holds a file that has the client's name but is no
    // shared library. The loader finds it and rejects its content, which is a different failure
    // from finding nothing.
    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("lib")));
    QFile broken(home.filePath(QStringLiteral("lib/libclntsh.so")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("no ELF here");
    // Closing writes the buffered text to disk, so the loader sees the content and not an empty
    // file.
    broken.close();
    const QByteArray previous = qgetenv("ORACLE_HOME");
    qputenv("ORACLE_HOME", QFile::encodeName(home.path()));
    const QString message = errorOf(
        [] { OpenOracle(QStringLiteral("xe"), QStringLiteral("AUDITOR"), GuardedSecret(QStringLiteral("segredo"))); });
    // A null QByteArray means that the variable was not set, while an empty one means that it was
    // set to nothing. Testing isNull() keeps the two apart, so the environment is put back as it
    // was before the checks below run.
    if (previous.isNull())
        qunsetenv("ORACLE_HOME");
    else
        qputenv("ORACLE_HOME", previous);
    EXPECT_TRUE(message.contains(broken.fileName())) << message.toStdString();
    // This is the loader's text for a library it did not find. Its absence shows that the reason
    // given belongs to the broken file and not to a later search under the plain name.
    EXPECT_FALSE(message.contains(QStringLiteral("cannot open shared object file"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("Instale o Oracle Instant Client Basic")));
}

TEST_F(OracleConnectionTest, LogonErrorIsTheClientsMessageTrimmedAndLeavesNothingAllocated)
{
    struct Case {
        const char* server;
        const char* password;
        QString expected;
    };
    // The first case fails on the password and the second on the server name, so the logon is
    // refused for two different reasons.
    const Case cases[] = {
        {"XE", "errada", QStringLiteral("ORA-01017: invalid username/password; logon denied")},
        {"LOJA9", "segredo", QStringLiteral("ORA-12154: TNS:could not resolve the connect identifier specified")},
    };
    for (const Case& c : cases) {
        const QString message = errorOf([&] {
            OpenOracleWithLibrary(kStandinPath, QString::fromUtf8(c.server), QStringLiteral("AUDITOR"),
                                  GuardedSecret(QString::fromUtf8(c.password)));
        });
        EXPECT_EQ(message, c.expected);
        // No connection object was returned that could free anything later, so the handles made
        // for the failed logon must be gone already.
        EXPECT_EQ(standin.LiveHandles(), 0);
    }
}

TEST_F(OracleConnectionTest, LogsOnWithTheValuesUnchangedAndFreesEveryHandleOnDisconnect)
{
    // The server name holds slashes, a dash and a port, and the user and password hold letters
    // beyond ASCII. The account is registered with the same UTF-8 bytes, so the logon succeeds
    // only if the driver passes them on unchanged.
    const char* server = "//db.loja-12:1521/XEPDB1";
    standin.SetAccount(server, "auditor_são", "çenha£");
    auto connection = OpenOracleWithLibrary(kStandinPath, QString::fromUtf8(server), QString::fromUtf8("auditor_são"),
                                            GuardedSecret(QString::fromUtf8("çenha£")));
    EXPECT_EQ(connection->Dialect(), SqlDialect::Oracle);
    EXPECT_EQ(standin.LogonServer(), server);
    // Both character sets of the environment carry the same id, so ordinary and national text are
    // exchanged in one encoding.
    EXPECT_EQ(standin.EnvCharset(), 873u);
    EXPECT_EQ(standin.EnvNcharset(), 873u);
    EXPECT_EQ(standin.EnvMode(), 1u) << "OCI_THREADED: the jobs of a period each run a session from a thread";
    // Shows that the count does rise while a connection is open, which gives the zero at the end
    // its meaning.
    EXPECT_GT(standin.LiveHandles(), 0);

    standin.AddResult();
    standin.AddColumn("N", 2);
    standin.AddRow({"1"});
    connection->Execute(QStringLiteral("SELECT 1 N FROM DUAL"));
    // Destroying the connection is the disconnect; the statement run just before must not leave a
    // handle behind either.
    connection.reset();
    EXPECT_EQ(standin.LiveHandles(), 0);
}

TEST_F(OracleConnectionTest, DescribesColumnsAndReadsValuesAndNulls)
{
    standin.AddResult();
    // The numeric types are the client's own codes. The expectations below show how they read: 2
    // is NUMBER, 96 is CHAR, 1 is VARCHAR2 and 12 is DATE. The last argument is the declared
    // width, which for text counts characters.
    standin.AddColumn("ID", 2);
    standin.AddColumn("FLAG", 96, 1);
    standin.AddColumn("NOME", 1, 10);
    standin.AddColumn("DATA", 12, 7);
    standin.AddRow({"1", "S", "Início ção", "01-MAR-24"}); // ten characters, fifteen bytes
    // A null pointer scripts a NULL, which must arrive as std::monostate. The empty string in the
    // next row must stay an empty text, so the two remain distinguishable to the caller.
    standin.AddRow({"-2.5", nullptr, nullptr, nullptr});
    standin.AddRow({nullptr, "N", "", "02-MAR-24"});

    auto connection = Connect();
    const ResultSet result = connection->Execute(QStringLiteral("SELECT * FROM QXPEDIECF"));

    ASSERT_EQ(result.columns.size(), 4u);
    // A DATE has no kind of its own and is reported as Other, with its value delivered as the
    // client's text, such as 01-MAR-24.
    const std::pair<ColumnType, const char*> types[] = {{ColumnType::Number, "NUMBER"},
                                                        {ColumnType::Text, "CHAR"},
                                                        {ColumnType::Text, "VARCHAR2"},
                                                        {ColumnType::Other, "DATE"}};
    const char* names[] = {"ID", "FLAG", "NOME", "DATA"};
    for (std::size_t c = 0; c < 4; ++c) {
        EXPECT_EQ(result.columns[c].name, QString::fromUtf8(names[c]));
        EXPECT_EQ(result.columns[c].type, types[c].first);
        EXPECT_EQ(result.columns[c].typeName, QString::fromUtf8(types[c].second));
    }

    const std::vector<std::vector<DbValue>> expected = {
        {1.0, QStringLiteral("S"), QString::fromUtf8("Início ção"), QStringLiteral("01-MAR-24")},
        {-2.5, std::monostate{}, std::monostate{}, std::monostate{}},
        {std::monostate{}, QStringLiteral("N"), QString(), QStringLiteral("02-MAR-24")},
    };
    EXPECT_EQ(result.rows, expected);
    // Execute reads the whole result before it returns, so its statement is already released while
    // the connection is still open.
    EXPECT_EQ(standin.LiveStatements(), 0);
}

// The driver's results as the record sets see them: every declared kind, and the opens that must fail.
TEST_F(OracleConnectionTest, RecordSetsBindDeclaredFieldsToOracleColumns)
{
    standin.AddResult();
    standin.AddColumn("ID", 2);
    standin.AddColumn("CODPROD", 2);
    standin.AddColumn("PVENDA", 2);
    standin.AddColumn("DADOSID", 96, 1);
    standin.AddColumn("TIPOMERC", 1, 2);
    standin.AddColumn("DATA", 12, 7);
    standin.AddRow({"1", "4711", "19.9", "1", "KT", "01-MAR-24"});
    standin.AddRow({"2", nullptr, nullptr, nullptr, nullptr, nullptr});
    auto connection = Connect();
    // The provider runs the statement again at each Open, so one connection serves the successful
    // set and the failing ones alike.
    auto provider = [&] { return connection->Execute(QStringLiteral("SELECT * FROM QXPEDIECF I")); };

    // The result has six columns and the set declares five. The undeclared DATA column does not
    // stand in the way of opening.
    RecordSet items(QStringLiteral("cdsQXPEDIECF"), {{QStringLiteral("ID"), FieldKind::Float},
                                                     {QStringLiteral("CODPROD"), FieldKind::Integer},
                                                     {QStringLiteral("PVENDA"), FieldKind::Float},
                                                     {QStringLiteral("DADOSID"), FieldKind::FixedString, 1},
                                                     {QStringLiteral("TIPOMERC"), FieldKind::String, 2}});
    items.SetProvider(provider);
    items.Open();
    ASSERT_EQ(items.RecordCount(), 2);
    EXPECT_EQ(items.FieldByName(QStringLiteral("CODPROD")).AsFloat(), 4711.0);
    EXPECT_EQ(items.FieldByName(QStringLiteral("PVENDA")).AsFloat(), 19.9);
    EXPECT_EQ(items.FieldByName(QStringLiteral("DADOSID")).AsString(), QStringLiteral("1"));
    EXPECT_EQ(items.FieldByName(QStringLiteral("TIPOMERC")).AsString(), QStringLiteral("KT"));
    // The second row holds NULL in every column but ID, so each declared kind is also checked for
    // null.
    items.Next();
    EXPECT_EQ(items.FieldByName(QStringLiteral("ID")).AsFloat(), 2.0);
    for (const char* name : {"CODPROD", "PVENDA", "DADOSID", "TIPOMERC"})
        EXPECT_TRUE(items.FieldByName(QString::fromUtf8(name)).IsNull()) << name;

    const FieldDef failing[] = {
        {QStringLiteral("VLCUSTOFIN"), FieldKind::Float},  // no such column
        {QStringLiteral("DATA"), FieldKind::Float},        // a DATE
        {QStringLiteral("TIPOMERC"), FieldKind::Float},    // text into a number
        {QStringLiteral("PVENDA"), FieldKind::String, 10}, // a number into text
    };
    // Each set declares a single field that cannot be bound, so a failure can come from that field
    // alone. The message must name it, and the failed set must not count as open.
    for (const FieldDef& field : failing) {
        RecordSet set(QStringLiteral("cdsCMV"), {field});
        set.SetProvider(provider);
        const QString message = errorOf([&] { set.Open(); });
        EXPECT_TRUE(message.contains(field.name)) << message.toStdString();
        EXPECT_FALSE(set.Active());
    }
    // A failed open has to release its statement just as a successful one does.
    EXPECT_EQ(standin.LiveStatements(), 0);
}

// NUMBER arrives in Oracle's own format and becomes the nearest double to its decimal value (the
// client's own conversion misses some by a step, 38.73 among them); BINARY_DOUBLE stays binary.
TEST_F(OracleConnectionTest, NumbersArriveAsTheNearestDoubleToTheirDecimalValue)
{
    const std::string largest = "9.999999999999999999999999999999999999999E125"; // 40 nines
    const std::pair<std::string, double> cases[] = {
        {"38.73", 38.73},
        {"0.94", 0.94},
        {"27.99", 27.99},
        {"235.772", 235.772},
        {"457444.47", 457444.47},
        {"10.21", 10.21},
        {"10", 10},
        {"0", 0},
        {"-38.73", -38.73},
        {"-0.94", -0.94},
        {"-457444.47", -457444.47},
        {"-1", -1},
        {"1E-130", 1e-130},
        {"-1E-130", -1e-130},
        {largest, 1e126},
        {"-" + largest, -1e126},
        {"12.79000000000000005", 12.790000000000001},
        {"0.33333333333333333333333333333333333333", 1.0 / 3.0},
        {"9007199254740993", 9007199254740992.0}, // 2^53 + 1: a tie, to even
        {"123456789012345678901234567890", 1.2345678901234568e29},
    };
    standin.AddResult();
    standin.AddColumn("N", 2);
    standin.AddColumn("B", 101); // BINARY_DOUBLE
    for (const auto& [text, value] : cases)
        standin.AddRow({text.c_str(), "0.1"});
    auto connection = Connect();
    const ResultSet result = connection->Execute(QStringLiteral("SELECT N, B FROM T"));
    ASSERT_EQ(result.rows.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(result.rows[i][0], DbValue(cases[i].second)) << cases[i].first;
        EXPECT_EQ(result.rows[i][1], DbValue(0.1));
    }
    EXPECT_EQ(result.columns[1].typeName, QStringLiteral("BINARY_DOUBLE"));
    EXPECT_FALSE(standin.AskedCharSizeOfOtherColumn());
}

// An error with which the client says the database ended the session leaves the connection
// closed, and the session reads as not connected; any other error leaves both as they were.
TEST_F(OracleConnectionTest, ASessionTheDatabaseEndedReadsAsNotConnected)
{
    struct Case {
        int code;
        const char* message;
        bool ends;
    };
    const Case cases[] = {
        {3113, "ORA-03113: end-of-file on communication channel", true},
        {3114, "ORA-03114: not connected to ORACLE", true},
        {3135, "ORA-03135: connection lost contact", true},
        {28, "ORA-00028: your session has been killed", true},
        {1012, "ORA-01012: not logged on", true},
        {1092, "ORA-01092: ORACLE instance terminated. Disconnection forced", true},
        {12537, "ORA-12537: TNS:connection closed", true},
        {1476, "ORA-01476: divisor is equal to zero", false},
    };
    // The statement text carries the code, as in T3113, so a scripted failure cannot be met by the
    // statement of another round.
    for (const Case& c : cases) {
        standin.AddResult("DUAL");
        standin.AddColumn("X", 1, 1);
        standin.AddRow({"X"});
        const std::string failing = "SELECT * FROM T" + std::to_string(c.code);
        // This result is added after the one for DUAL, so the failure set below attaches to it and
        // the DUAL statement stays usable.
        standin.AddResult(failing.c_str());
        DbSession session;
        ThroughStandin(session, "segredo");
        session.SetConnected(true);

        const std::string text = std::string(c.message) + "\n";
        // EndSession fails the statement and ends the session with it; FailExecute fails the
        // statement alone, as a division by zero does.
        if (c.ends)
            standin.EndSession(c.code, text.c_str());
        else
            standin.FailExecute(c.code, text.c_str());
        EXPECT_EQ(errorOf([&] { session.Execute(QString::fromStdString(failing)); }), QString::fromUtf8(c.message));
        EXPECT_EQ(session.Connected(), !c.ends) << c.code;
        // The ended connection is still held, although the session no longer reads as connected.
        // It is let go on the next connect or on closing.
        EXPECT_TRUE(session.HoldsConnection());
        if (c.ends) {
            // The session answers this itself, in Portuguese, and does not pass the statement to a
            // dead connection.
            EXPECT_EQ(errorOf([&] { session.Execute(QStringLiteral("SELECT X FROM DUAL")); }),
                      QString::fromUtf8("A sessão não está conectada ao banco de dados."));
        }

        // Connecting again replaces an ended session; closing releases it either way.
        session.SetConnected(true);
        EXPECT_TRUE(session.Connected());
        EXPECT_EQ(session.Execute(QStringLiteral("SELECT X FROM DUAL")).rows.size(), 1u) << c.code;
        session.SetConnected(false);
        EXPECT_FALSE(session.HoldsConnection());
        EXPECT_EQ(standin.LiveHandles(), 0) << c.code;
    }
}

TEST_F(OracleConnectionTest, IntegerBeyond32BitsFailsTheOpen)
{
    standin.AddResult();
    standin.AddColumn("CODPROD", 2);
    // The value is 2^32, whose low 32 bits are all zero, so a conversion that merely cut it would
    // give a plausible 0. The open must fail and name the field instead.
    standin.AddRow({"4294967296"});
    auto connection = Connect();
    RecordSet set(QStringLiteral("cdsQXPEDIECF"), {{QStringLiteral("CODPROD"), FieldKind::Integer}});
    set.SetProvider([&] { return connection->Execute(QStringLiteral("SELECT CODPROD FROM QXPEDIECF")); });
    const QString message = errorOf([&] { set.Open(); });
    EXPECT_TRUE(message.contains(QStringLiteral("CODPROD"))) << message.toStdString();
    EXPECT_FALSE(set.Active());
}

TEST_F(OracleConnectionTest, EveryRowArrivesInOrderAcrossFetchBatches)
{
    auto connection = Connect();
    // The counts cover an empty result, a single row, a round number of rows and one with a row
    // left over, which is where a batch loop tends to lose or repeat rows.
    for (int count : {0, 1, 200, 401}) {
        const QString statement = QStringLiteral("SELECT NUMSEQ FROM T%1").arg(count);
        standin.AddResult(statement.toStdString().c_str());
        standin.AddColumn("NUMSEQ", 2);
        std::vector<std::string> values;
        // The texts are collected first and their pointers taken in a second loop, because a
        // growing vector moves its strings and would leave earlier pointers dangling.
        for (int i = 1; i <= count; ++i)
            values.push_back(std::to_string(i));
        for (const std::string& value : values)
            standin.AddRow({value.c_str()});

        const int fetchesBefore = standin.FetchCalls();
        const ResultSet result = connection->Execute(statement);
        ASSERT_EQ(result.rows.size(), static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(result.rows[static_cast<std::size_t>(i)][0], DbValue(double(i + 1))) << "row " << i;
        // Rows come in batches, not one round trip each.
        EXPECT_LE(standin.FetchCalls() - fetchesBefore, count / 100 + 2) << count << " rows";
    }
    EXPECT_GE(standin.PrefetchRows(), 100u);
    EXPECT_EQ(standin.LiveStatements(), 0);
}

TEST_F(OracleConnectionTest, CursorSendsValuesAsBindsNeverInTheTextAndStreamsBatches)
{
    standin.AddResult("FROM QXPEDCECF");
    standin.AddColumn("NUMPEDECF", 2);
    std::vector<std::string> values;
    for (int i = 1; i <= 450; ++i)
        values.push_back(std::to_string(i));
    for (const std::string& value : values)
        standin.AddRow({value.c_str()});

    auto connection = Connect();
    const QString sql = QStringLiteral("SELECT NUMPEDECF FROM QXPEDCECF WHERE NUMPEDECF BETWEEN :PRIMEIRO AND :ULTIMO "
                                       "AND DATA >= TO_DATE(:DE, 'YYYY-MM-DD') AND VLTOTAL > :VALOR AND :NADA IS NULL");
    {
        // The first value is 2^53 + 1, which a double cannot hold: sent through one it would
        // arrive as 9007199254740992. The others cover a negative integer, a text, a fraction and
        // a null.
        auto cursor = connection->OpenCursor(sql, {{QStringLiteral("PRIMEIRO"), std::int64_t{9007199254740993}},
                                                   {QStringLiteral("ULTIMO"), std::int64_t{-4}},
                                                   {QStringLiteral("DE"), QStringLiteral("2026-12-01")},
                                                   {QStringLiteral("VALOR"), 0.1},
                                                   {QStringLiteral("NADA"), DbValue{}}});
        EXPECT_EQ(standin.BindCount(), 5);
        EXPECT_EQ(standin.BoundValue("PRIMEIRO"), "int:9007199254740993");
        EXPECT_EQ(standin.BoundValue("ULTIMO"), "int:-4");
        EXPECT_EQ(standin.BoundValue("DE"), "text:2026-12-01");
        // Seventeen significant digits identify a double exactly, so this text shows that 0.1 was
        // bound in binary and not rounded on the way.
        EXPECT_EQ(standin.BoundValue("VALOR"), "double:0.10000000000000001");
        EXPECT_EQ(standin.BoundValue("NADA"), "null");
        // The placeholders are still in the text that was sent, so no value was written into it.
        EXPECT_EQ(QString::fromStdString(standin.LastStatement()), sql);

        // Rows are fetched a batch at a time, as they are read.
        const int fetchesBefore = standin.FetchCalls();
        std::vector<DbValue> row;
        ASSERT_TRUE(cursor->Fetch(row));
        EXPECT_EQ(row[0], DbValue(1.0));
        // Opening the cursor is not counted here; the first Fetch makes one call to the client.
        EXPECT_EQ(standin.FetchCalls() - fetchesBefore, 1);
        int count = 1;
        while (cursor->Fetch(row))
            ASSERT_EQ(row[0], DbValue(double(++count)));
        EXPECT_EQ(count, 450);
        // The bound includes the first call, so 450 rows arrive in at most four. The loop above
        // meanwhile checks that none is missing, repeated or out of order.
        EXPECT_LE(standin.FetchCalls() - fetchesBefore, 4);
        // Asking again after the end reports the end once more and is not an error.
        EXPECT_FALSE(cursor->Fetch(row));
        // The cursor owns its statement until it is destroyed, even when its rows are used up; the
        // check after the block sees it released.
        EXPECT_EQ(standin.LiveStatements(), 1);
    }
    EXPECT_EQ(standin.LiveStatements(), 0);

    // A placeholder left without a value is the client's error, and the statement is released.
    EXPECT_EQ(errorOf([&] {
                  connection->FetchAll(sql, {{QStringLiteral("PRIMEIRO"), std::int64_t{1}}});
              }),
              QStringLiteral("ORA-01008: not all variables bound"));
    EXPECT_EQ(
        errorOf([&] {
            // The opposite mistake: a value for a name that the text does not contain.
            connection->FetchAll(QStringLiteral("SELECT 1 FROM QXPEDCECF"), {{QStringLiteral("X"), std::int64_t{1}}});
        }),
        QStringLiteral("ORA-01036: illegal variable name/number"));
    EXPECT_EQ(standin.LiveStatements(), 0);
}

TEST_F(OracleConnectionTest, DatabaseErrorsDuringExecuteOrFetchAreTheMessageAndReleaseTheStatement)
{
    // Each failure belongs to the result added just before it, so the order of these calls decides
    // which statement fails.
    standin.AddResult("QXPRODUT");
    standin.FailExecute(942, "ORA-00942: table or view does not exist\n");
    standin.AddResult("MARGEM_VENDA");
    standin.AddColumn("MARGEM_VENDA", 1, 40);
    for (int i = 0; i < 5; ++i)
        standin.AddRow({"25%"});
    // The index counts from zero: rows 0 to 2 are good and row 3 fails. Execute gathers the whole
    // result, so its caller gets the error and none of the three good rows.
    standin.FailRow(3, 1476, "ORA-01476: divisor is equal to zero\n");
    standin.AddResult("DUAL");
    standin.AddColumn("X", 1, 1);
    standin.AddRow({"X"});

    auto connection = Connect();
    EXPECT_EQ(errorOf([&] { connection->Execute(QStringLiteral("SELECT * FROM QXPRODUT")); }),
              QStringLiteral("ORA-00942: table or view does not exist"));
    EXPECT_EQ(standin.LiveStatements(), 0);
    EXPECT_EQ(errorOf([&] { connection->Execute(QStringLiteral("SELECT MARGEM_VENDA FROM QXPEDIECF")); }),
              QStringLiteral("ORA-01476: divisor is equal to zero"));
    EXPECT_EQ(standin.LiveStatements(), 0);
    // The session survives a failed statement.
    EXPECT_EQ(connection->Execute(QStringLiteral("SELECT DUMMY X FROM DUAL")).rows.size(), 1u);
}

TEST_F(OracleConnectionTest, SessionSendsTheStatementWithoutItsFinalSemicolon)
{
    standin.AddResult();
    standin.AddColumn("ID", 2);
    DbSession session;
    // The logon first fails on a wrong password. The same session then gets the right one and
    // connects, so a refused logon must not spoil the session for the next attempt.
    ThroughStandin(session, "errada");
    EXPECT_EQ(errorOf([&] { session.SetConnected(true); }),
              QStringLiteral("ORA-01017: invalid username/password; logon denied"));
    EXPECT_FALSE(session.Connected());

    session.Password = std::make_shared<const GuardedSecret>(QStringLiteral("segredo"));
    session.SetConnected(true);
    ASSERT_TRUE(session.Connected());
    session.Execute(QStringLiteral("SELECT ROWNUM as ID\r\n  FROM QXPEDIECF I\r\n ORDER BY ID;\r\n  "));
    // The blanks and the line break after the semicolon are gone and the semicolon has become one
    // blank, while the line breaks inside the statement are kept.
    EXPECT_EQ(standin.LastStatement(), "SELECT ROWNUM as ID\r\n  FROM QXPEDIECF I\r\n ORDER BY ID ");
    session.SetConnected(false);
    EXPECT_EQ(standin.LiveHandles(), 0);
}

// The rows before a failing row arrive, whether the error comes with a later batch or with the
// rows the execute prefetched, and the error comes at the fetch after them.
TEST_F(OracleConnectionTest, RowsBeforeAFailingRowArriveAndTheErrorComesAfterThem)
{
    struct Case {
        // Counted from zero, so it is also the number of good rows before it: a failing row 250
        // means that rows 0 to 249 arrive.
        long failingRow;
        int code;
        const char* message;
        bool endsSession;
    };
    const Case cases[] = {
        {3, 1476, "ORA-01476: divisor is equal to zero", false},   // among the rows the execute brings
        {250, 1476, "ORA-01476: divisor is equal to zero", false}, // in the second batch
        {0, 1722, "ORA-01722: invalid number", false},             // the very first row
        {250, 3113, "ORA-03113: end-of-file on communication channel", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Clears what the previous case scripted, because all the cases use the same statement.
        standin.Reset();
        standin.AddResult("FROM T");
        standin.AddColumn("NUMSEQ", 2);
        std::vector<std::string> values;
        for (int i = 0; i < 450; ++i)
            values.push_back(std::to_string(i));
        for (const std::string& value : values)
            standin.AddRow({value.c_str()});
        const std::string text = std::string(c.message) + "\n";
        standin.FailRow(c.failingRow, c.code, text.c_str(), c.endsSession);

        auto connection = Connect();
        auto cursor = connection->OpenCursor(QStringLiteral("SELECT NUMSEQ FROM T"), {});
        std::vector<DbValue> row;
        long delivered = 0;
        const QString message = errorOf([&] {
            while (cursor->Fetch(row))
                ASSERT_EQ(row[0], DbValue(double(delivered++)));
        });
        EXPECT_EQ(delivered, c.failingRow);
        EXPECT_EQ(message, QString::fromUtf8(c.message));
        EXPECT_EQ(connection->IsOpen(), !c.endsSession);
        // The cursor is released before the connection it was opened on. For the last case this
        // happens after the session has ended, and every handle must still be freed.
        cursor.reset();
        connection.reset();
        EXPECT_EQ(standin.LiveHandles(), 0);
    }
}

// Every error with which ODPI-C knows a session to be over closes it; so does any error after which
// the server handle no longer reads as connected.
TEST_F(OracleConnectionTest, TheDeadSessionErrorsAndTheServerStatusCloseTheConnection)
{
    const int codes[] = {22,    28,    31,    45,    378,   602,   603,   609,  1012,  1041,
                         1043,  1089,  1092,  2396,  3113,  3114,  3122,  3135, 12153, 12537,
                         12547, 12570, 12571, 12583, 27146, 28511, 56600, 25408}; // the last one only by the server's
                                                                                  // status
    for (int code : codes) {
        standin.Reset();
        standin.AddResult("FROM T");
        standin.AddColumn("X", 1, 1);
        auto connection = Connect();
        // The code is written without leading zeros, for example ORA-22, and the expected message
        // is built the same way.
        const std::string text = "ORA-" + std::to_string(code) + ": lost\n";
        standin.EndSession(code, text.c_str());
        EXPECT_EQ(errorOf([&] { connection->Execute(QStringLiteral("SELECT X FROM T")); }),
                  QString::fromStdString("ORA-" + std::to_string(code) + ": lost"));
        EXPECT_FALSE(connection->IsOpen()) << code;
    }
}

TEST_F(OracleConnectionTest, CharValuesLoseTheirPaddingAndTextDefinesHoldFourBytesACharacter)
{
    standin.AddResult();
    standin.AddColumn("FLAG", 96, 3);
    standin.AddColumn("NOME", 1, 4);
    // The column is declared with four characters and the value is four emoji of four bytes each,
    // so 16 bytes must fit. A buffer sized at one byte a character would cut it.
    standin.AddRow({"AB", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"});
    standin.AddRow({"\xC3\xA7", "a b "});
    auto connection = Connect();
    const ResultSet result = connection->Execute(QStringLiteral("SELECT FLAG, NOME FROM T"));
    ASSERT_EQ(result.rows.size(), 2u);
    // The CHAR column is three wide and the value has two characters, so the blank that pads it
    // must be removed.
    EXPECT_EQ(result.rows[0][0], DbValue(QStringLiteral("AB")));
    EXPECT_EQ(result.rows[0][1], DbValue(QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
                                                           "\xF0\x9F\x98\x80")));
    EXPECT_EQ(result.rows[1][0], DbValue(QString::fromUtf8("\xC3\xA7")));
    EXPECT_EQ(result.rows[1][1], DbValue(QStringLiteral("a b "))) << "VARCHAR2 keeps its blanks";
}

// A call the time-out ends, with any of the client's three codes for it, fails with the time-out's
// message and is not tried again (not even without prefetching, which would double the wait); the
// session is of no further use, and the next logon replaces it.
TEST_F(OracleConnectionTest, ACallThatHangsEndsAtTheCallTimeout)
{
    standin.AddResult("FROM T");
    standin.AddColumn("X", 1, 1);
    standin.AddRow({"X"});
    DbSession session;
    ThroughStandin(session, "segredo");
    // Set before connecting; the 900 seconds must reach the client as 900000 milliseconds.
    session.CallTimeoutSeconds = 900;
    for (const char* call : {"execute", "fetch"})
        for (const int code : {3136, 3156, 12161}) {
            SCOPED_TRACE(std::string(call) + " " + std::to_string(code));
            // The round before left the session unusable, so this logs on anew each time.
            session.SetConnected(true);
            EXPECT_EQ(standin.CallTimeoutMs(), 900000u);
            // The count is taken before the hang, so the difference covers this statement alone
            // and a silent second attempt would make it 2.
            const int executes = standin.ExecuteCalls();
            standin.TimeOut(call, 0, 1, code);
            EXPECT_EQ(errorOf([&] { session.Execute(QStringLiteral("SELECT X FROM T")); }),
                      QStringLiteral("a consulta excedeu o tempo limite de 900 s"));
            EXPECT_EQ(standin.ExecuteCalls() - executes, 1) << "a call that timed out is not tried again";
            EXPECT_FALSE(session.Connected());
        }
    // After the last time-out a new logon must give a session that works normally.
    session.SetConnected(true);
    EXPECT_EQ(session.Execute(QStringLiteral("SELECT X FROM T")).rows.size(), 1u);
    session.SetConnected(false);
}

// The errors that end a session leave it closed by their code alone, whatever the server handle
// still says: a network that dies mid-call may leave it reading as connected.
TEST_F(OracleConnectionTest, AnErrorThatEndsTheSessionClosesItWhileTheServerHandleSaysConnected)
{
    standin.AddResult("FROM T");
    standin.AddColumn("X", 1, 1);
    standin.AddRow({"X"});
    for (const auto& [code, message] : {std::pair{3113, "ORA-03113: end-of-file on communication channel\n"},
                                        std::pair{28, "ORA-00028: your session has been killed\n"},
                                        std::pair{12547, "ORA-12547: TNS:lost contact\n"}}) {
        SCOPED_TRACE(code);
        const auto connection = Connect();
        // The cursor is opened while the session is still alive, so the error first shows at the
        // fetch.
        const auto cursor = connection->OpenCursor(QStringLiteral("SELECT X FROM T"), {});
        // Unlike EndSession, this leaves the server handle reading as connected, so the driver has
        // only the error code to go by.
        standin.EndSessionQuietly(code, message);
        std::vector<DbValue> row;
        EXPECT_EQ(errorOf([&] { cursor->Fetch(row); }), QString::fromUtf8(message).trimmed());
        EXPECT_FALSE(connection->IsOpen());
    }
    // An error of the statement's own leaves the session as it was.
    const auto connection = Connect();
    EXPECT_TRUE(errorOf([&] {
                    connection->Execute(QStringLiteral("SELECT Y FROM NENHUMA"));
                }).startsWith(QStringLiteral("ORA-00942")));
    EXPECT_TRUE(connection->IsOpen());
}

// A text the client had to cut to its buffer is refused with the column's name, never handed on
// shorter. A LOB or LONG is read whole instead (OracleLongValuesTest).
TEST_F(OracleConnectionTest, ATextTheClientCutIsRefusedByName)
{
    standin.AddResult("FROM CURTA");
    standin.AddColumn("NOME", 1, 2); // up to 9 bytes in AL32UTF8
    // The value is 11 bytes long and cannot fit in 9, so the client has to cut it.
    standin.AddRow({"abcdefghijk"});
    const auto connection = Connect();
    EXPECT_EQ(errorOf([&] { connection->Execute(QStringLiteral("SELECT NOME FROM CURTA")); }),
              QStringLiteral("Um valor da coluna NOME é mais longo que o tamanho descrito da coluna."));
}

// The client reads the password from the session's guarded bytes themselves, readable only while
// the session begins; when the session lets the secret go, its memory goes with it.
TEST_F(OracleConnectionTest, ThePasswordReachesTheClientFromGuardedMemoryOnly)
{
    DbSession session;
    ThroughStandin(session, "segredo");
    // The address is kept apart because the secret is gone by the time it is checked again.
    const void* location = session.Password->Location();
    // Nothing has been read before the logon, so the address found later must come from it.
    EXPECT_EQ(standin.PasswordAddress(), nullptr);
    session.SetConnected(true);
    ASSERT_TRUE(session.Connected());
    EXPECT_TRUE(session.Password->Holds(standin.PasswordAddress())) << "the client was handed a copy";
    EXPECT_EQ(standin.PasswordGuarded(), 1);
    EXPECT_EQ(AccessAt(location), "---") << "readable after the logon";
    // This drops the session's reference. If the connection or the factory had kept another, the
    // memory would still be mapped. The session stays connected, since the password is needed for
    // the logon alone.
    session.Password.reset();
    EXPECT_EQ(AccessAt(location), "unmapped") << "the guarded memory outlived its secret";
    EXPECT_TRUE(session.Connected());
}

// A logon bounded by --timeout gives up where it hangs, whatever names the server: the identifier's
// own connect time-out, the server handle's receive time-out for a tnsnames.ora alias, the call
// time-out over the authentication. What is left unbounded is a client too old for either.
TEST_F(OracleConnectionTest, ALogonThatHangsEndsAtTheTimeOut)
{
    struct Case {
        const char* server;     // as the session has it
        const char* identifier; // as the client receives it
        int clientMajor;
        bool atAuthentication; // the session's beginning hangs, not the attach
        const char* expected;
    };
    const char* kUnbounded = "stand-in: the logon hung and nothing ended it";
    const Case cases[] = {
        {"loja12:1521/XE", "loja12:1521/XE?connect_timeout=30", 19, false,
         "a conexão ao banco de dados excedeu o tempo limite de 30 s (ORA-12170: TNS:Connect timeout occurred)"},
        {"LOJA12", "LOJA12", 19, false,
         "a conexão ao banco de dados excedeu o tempo limite de 30 s (ORA-12609: TNS: Receive timeout occurred)"},
        {"LOJA12", "LOJA12", 19, true,
         "a conexão ao banco de dados excedeu o tempo limite de 30 s (ORA-03156: OCI call timed out)"},
        {"loja12:1521/XE", "loja12:1521/XE", 18, true, // Easy Connect Plus came with 19
         "a conexão ao banco de dados excedeu o tempo limite de 30 s (ORA-03156: OCI call timed out)"},
        {"LOJA12", "LOJA12", 12, false, kUnbounded},
        {"LOJA12", "LOJA12", 12, true, kUnbounded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.server) + " on client " + std::to_string(c.clientMajor) +
                     (c.atAuthentication ? ", at the authentication" : ", at the attach"));
        // The account is registered under the identifier the client should receive, so the second
        // logon below works only if the driver added the time-out exactly as expected, or left the
        // name alone.
        standin.SetAccount(c.identifier, "AUDITOR", "segredo");
        standin.SetClientVersion(c.clientMajor);
        DbSession session;
        ThroughStandin(session, "segredo");
        session.Server = QString::fromUtf8(c.server);
        session.CallTimeoutSeconds = 30;
        if (c.atAuthentication)
            standin.HangAuthentications(1);
        else
            standin.HangLogons(1);
        EXPECT_EQ(errorOf([&] { session.SetConnected(true); }), QString::fromUtf8(c.expected));
        EXPECT_FALSE(session.Connected());
        // A logon that was given up must not leave handles behind, wherever it was stopped.
        EXPECT_EQ(standin.LiveHandles(), 0);
        EXPECT_EQ(standin.LogonServer(), c.identifier);
        // The session recovers from the time-out by simply connecting again, with the same
        // settings.
        session.SetConnected(true);
        EXPECT_TRUE(session.Connected());
        // The limit of 30 seconds is set as 30000 milliseconds from client 18 on; the older client
        // is left at 0, which matches the cases that hang without end.
        EXPECT_EQ(standin.ReceiveTimeoutAtAttach(), c.clientMajor >= 18 ? 30000u : 0u);
    }
}

TEST(OracleConnectIdentifier, TheTimeOutGoesWhereTheClientReadsIt)
{
    struct Case {
        const char* identifier;
        int clientMajor;
        const char* expected;
    };
    // The parameter starts with a question mark, or with an ampersand when the identifier already
    // has one. In a descriptor it goes right after every DESCRIPTION, whatever its case or
    // spacing, but not into DESCRIPTION_LIST. A limit already written there is kept, so 60 is not
    // replaced by 5. The descriptor form is changed for client 12 as well.
    const Case cases[] = {
        {"loja12:1521/XE", 19, "loja12:1521/XE?connect_timeout=5"},
        {"loja12/XE?expire_time=2", 21, "loja12/XE?expire_time=2&connect_timeout=5"},
        {"loja12:1521/XE", 18, "loja12:1521/XE"}, // Easy Connect Plus came with 19
        {"LOJA12", 19, "LOJA12"},                 // a name in tnsnames.ora keeps its entry's
        {"(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=loja12)(PORT=1521))(CONNECT_DATA=(SERVICE_NAME=XE)))", 12,
         "(DESCRIPTION=(CONNECT_TIMEOUT=5)(ADDRESS=(PROTOCOL=TCP)(HOST=loja12)(PORT=1521))(CONNECT_DATA=(SERVICE_NAME="
         "XE)))"},
        {"(DESCRIPTION_LIST=(description = (ADDRESS=(HOST=a)))(DESCRIPTION=(ADDRESS=(HOST=b))))", 19,
         "(DESCRIPTION_LIST=(description = (CONNECT_TIMEOUT=5)(ADDRESS=(HOST=a)))(DESCRIPTION=(CONNECT_TIMEOUT=5)("
         "ADDRESS=(HOST=b))))"},
        {"(DESCRIPTION=(CONNECT_TIMEOUT=60)(ADDRESS=(HOST=a)))", 19,
         "(DESCRIPTION=(CONNECT_TIMEOUT=60)(ADDRESS=(HOST=a)))"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConnectIdentifierWithTimeout(QString::fromUtf8(c.identifier), 5, c.clientMajor),
                  QString::fromUtf8(c.expected));
    // Zero seconds means no limit, so the identifier comes back unchanged even for a client that
    // would accept the parameter.
    EXPECT_EQ(ConnectIdentifierWithTimeout(QStringLiteral("loja12/XE"), 0, 19), QStringLiteral("loja12/XE"));
}

TEST_F(OracleConnectionTest, ALogonWarningIsKeptAndTheSessionConnects)
{
    // The warning accompanies a logon that succeeds, so it must not be raised as an error; the
    // session keeps its text, without the line feed, for the caller to show.
    standin.LogonWarning(28002, "ORA-28002: the password will expire within 7 days\n");
    DbSession session;
    ThroughStandin(session, "segredo");
    session.SetConnected(true);
    EXPECT_TRUE(session.Connected());
    EXPECT_EQ(session.LogonWarning(), QStringLiteral("ORA-28002: the password will expire within 7 days"));
    session.SetConnected(false);
    // The second logon brings no warning, and the text kept from the first must not linger.
    session.SetConnected(true);
    EXPECT_EQ(session.LogonWarning(), QString());
}

} // namespace
