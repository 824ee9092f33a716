#include "testsupport/audit/AuditSupport.h"
#include "testsupport/core/QtPrinters.h"
#include "testsupport/core/WorkbookReader.h"
#include "testsupport/gui/WindowHarness.h"

#include "demo/DemoStore.h"
#include "platform/oracle/OracleConnection.h"
#include "platform/settings/ConnectionSettings.h"
#include "platform/sqlite/SqliteConnection.h"
#include "platform/tests/ocistandin/OciStandinControl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <string>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

// Each sale query's Oracle text, known by a phrase no other of the five contains.
struct QueryKey {
    Query TdmDados::*query;
    RecordSet TdmDados::*recordSet;
    const char* phrase;
};
// Pointers to members let one loop take both the query text and the declared fields from a single
// TdmDados.
const QueryKey kQueryKeys[] = {
    {&TdmDados::qryQXPEDCECF, &TdmDados::cdsQXPEDCECF, "P.VLTOTAL"},
    {&TdmDados::qryQXPRESTECF, &TdmDados::cdsQXPRESTECF, "SUM(VALOR)"},
    {&TdmDados::qryCMV, &TdmDados::cdsCMV, "MARGEM_VENDA"},
    {&TdmDados::qryQXPEDIECF, &TdmDados::cdsQXPEDIECF, "I.PERDESC"},
    {&TdmDados::qryQXPEDIECFCESTA, &TdmDados::cdsQXPEDIECFCESTA, "IC.CODPRODMP"},
};

// Scripts the stand-in client to answer the five Oracle texts with the rows the SQLite store
// gives, typed as Oracle describes the store's columns: NUMBER for numeric fields, CHAR or
// VARCHAR2 for text ones.
void mirrorStoreIntoStandin(const QString& storePath, OciStandin& standin)
{
    // Serves only as a source of SQL texts and field declarations; the rows come from the separate
    // SQLite connection below.
    TdmDados dados;
    auto sqlite = OpenSqlite(storePath);
    for (const QueryKey& key : kQueryKeys) {
        // The rows come from the SQLite dialect of the query, while the phrase registered next
        // belongs to its Oracle dialect. A change to one dialect alone therefore shows up as a
        // difference between the two runs.
        const ResultSet result = sqlite->Execute(PrepareStatementText((dados.*key.query).SQL(SqlDialect::Sqlite)));
        // Starts a new scripted result. The AddColumn and AddRow calls below name no result, so
        // they must follow this call and come before the next one.
        standin.AddResult(key.phrase);
        const RecordSet& declared = dados.*key.recordSet;
        for (const ResultColumn& column : result.columns) {
            // NUMBER is the default, kept by numeric fields and also by a column that matches no
            // declared field.
            unsigned short type = 2, size = 22;
            for (const Field& field : declared.Fields())
                if (field.FieldName().compare(column.name, Qt::CaseInsensitive) == 0 &&
                    (field.Kind() == FieldKind::String || field.Kind() == FieldKind::FixedString)) {
                    // 96 is Oracle's type code for CHAR and 1 the one for VARCHAR2, so a
                    // fixed-length field is described as CHAR and keeps that type's padding rules.
                    type = field.Kind() == FieldKind::FixedString ? 96 : 1;
                    size = static_cast<unsigned short>(field.Size());
                }
            standin.AddColumn(column.name.toUtf8().constData(), type, size);
        }
        for (const auto& row : result.rows) {
            // Two parallel lists with one entry per column: the text, and whether the value was
            // null. Both grow on every pass, so index c means the same column in each.
            std::vector<std::string> texts;
            std::vector<bool> nulls;
            for (const DbValue& value : row) {
                nulls.push_back(std::holds_alternative<std::monostate>(value));
                // Values travel as text. A double is written with 17 significant digits, enough to
                // read back the identical value: 0.1 becomes 0.10000000000000001. A null adds an
                // empty placeholder to keep the indexes aligned.
                if (const auto* i = std::get_if<std::int64_t>(&value))
                    texts.push_back(std::to_string(*i));
                else if (const auto* d = std::get_if<double>(&value))
                    texts.push_back(QString::number(*d, 'g', 17).toStdString());
                else if (const auto* s = std::get_if<QString>(&value))
                    texts.push_back(s->toStdString());
                else
                    texts.emplace_back();
            }
            // Pointers are taken only after texts is complete, because a growing vector moves its
            // strings and would leave earlier c_str() results dangling.
            std::vector<const char*> values;
            // A null pointer marks SQL null, which keeps it distinct from a pointer to an empty
            // text.
            for (std::size_t c = 0; c < texts.size(); ++c)
                values.push_back(nulls[c] ? nullptr : texts[c].c_str());
            standin.AddRow(values);
        }
    }
}

// Has the signature the connection factory expects, so the window and the audit command both take
// it. The regular Oracle connection code runs; only the client library it loads is replaced.
std::unique_ptr<DbConnection> openStandin(const QString& server, const QString& user, const GuardedSecret& password)
{
    return OpenOracleWithLibrary(QString::fromStdString(OciStandin::Path()), server, user, password);
}

// The demo store written into folder, and its five results scripted into the stand-in.
QString mirroredDemoStore(const QTemporaryDir& folder, OciStandin& standin)
{
    const QString store = folder.filePath(QStringLiteral("loja.db"));
    demo::WriteDemoStore(store, {});
    mirrorStoreIntoStandin(store, standin);
    return store;
}

// What one run leaves behind, copied out of the window so that two runs can be compared after both
// windows are gone.
struct FlowOutcome {
    // Box texts in the order shown, without the save dialog.
    QStringList boxes;
    QString memo;
    std::vector<ReadSheet> sheets;
};

// What an operator does: types the connection, connects, executes, generates the workbook and
// declines to open it.
FlowOutcome runWindowFlow(const QString& server, const QString& workbook, bool throughStandin)
{
    // Local on purpose: the window and its session end when this function returns, which lets the
    // caller then expect no live handles.
    WindowHarness h;
    // The factory must be in place before Conectar is clicked. Without it the default one handles
    // the "sqlite:" server.
    if (throughStandin)
        h.Dados().dbLogin.SetConnectionFactory(openStandin);
    h.Show();
    h.Find<QLineEdit>(QStringLiteral("edtServer"))->setText(server);
    h.Find<QLineEdit>(QStringLiteral("edtUsuario"))->setText(QStringLiteral("AUDITOR"));
    h.Find<QLineEdit>(QStringLiteral("edtSenha"))->setText(QStringLiteral("segredo"));
    QTest::mouseClick(h.Find<QPushButton>(QStringLiteral("btnConectar")), Qt::LeftButton);
    // EXPECT rather than ASSERT in this function, since a fatal GoogleTest assertion needs a
    // function returning void.
    EXPECT_TRUE(h.Dados().dbLogin.Connected()) << h.Boxes().Log().join(u'\n').toStdString();
    EXPECT_EQ(h.Dados().dbLogin.Password, nullptr) << "the session kept the password after the logon";
    QTest::mouseClick(h.Find<QPushButton>(QStringLiteral("btnExecutar")), Qt::LeftButton);
    // Both answers are queued before the click, because the dialogs open while the click is being
    // handled.
    h.Boxes().AnswerSaveFileName(workbook);
    h.Boxes().AnswerMessageDialog({ScriptedDialogs::ClickButton(QString::fromUtf8("Não"))});
    QTest::mouseClick(h.Find<QPushButton>(QStringLiteral("btnGerarDDT")), Qt::LeftButton);
    // Zero unused answers proves that the save dialog and the question about opening the workbook
    // both appeared.
    EXPECT_EQ(h.Boxes().UnusedAnswers(), 0);

    FlowOutcome outcome;
    outcome.memo = h.Find<QPlainTextEdit>(QStringLiteral("mmInconsistencias"))->toPlainText();
    for (const ScriptedDialogs::Shown& shown : h.Boxes().All())
        if (shown.kind != ScriptedDialogs::Kind::SaveFileName) // its initial folder is the home's
            outcome.boxes << shown.text;
    outcome.sheets = ReadWorkbook(workbook);
    return outcome;
}

// The store's sale read from Oracle gives, through the whole window, what the same sale read
// from SQLite gives: the same boxes, the same divergences and the same workbook.
TEST(OracleWindowFlow, ScriptedOracleRowsRunConnectExecuteAndExportLikeTheStore)
{
    EnsureApplication();
    QTemporaryDir folder;
    OciStandin standin;
    // The same user and password that runWindowFlow types.
    standin.SetAccount("XE", "AUDITOR", "segredo");
    const QString store = mirroredDemoStore(folder, standin);

    // Each run writes a workbook of its own name, so the second cannot overwrite what the first
    // produced.
    const FlowOutcome fromSqlite =
        runWindowFlow(QStringLiteral("sqlite:") + store, folder.filePath(QStringLiteral("sqlite.xlsx")), false);
    const FlowOutcome fromOracle =
        runWindowFlow(QStringLiteral("XE"), folder.filePath(QStringLiteral("oracle.xlsx")), true);

    // These checks on content come first because two empty outcomes would also compare equal.
    EXPECT_TRUE(fromOracle.boxes.contains(QString::fromUtf8("Inconsistências encontradas!")))
        << fromOracle.boxes.join(u'\n').toStdString();
    EXPECT_FALSE(fromOracle.memo.isEmpty());
    EXPECT_EQ(fromOracle.memo.toStdString(), fromSqlite.memo.toStdString());
    EXPECT_EQ(fromOracle.boxes.join(u'\n').toStdString(), fromSqlite.boxes.join(u'\n').toStdString());
    ASSERT_FALSE(fromOracle.sheets.empty());
    EXPECT_EQ(SheetNames(fromOracle.sheets).join(u',').toStdString(),
              SheetNames(fromSqlite.sheets).join(u',').toStdString());
    // The sheet names above are compared without stopping the test, so the loop is bounded by the
    // shorter list: with 3 sheets against 2, only indexes 0 and 1 are read.
    for (std::size_t s = 0; s < std::min(fromOracle.sheets.size(), fromSqlite.sheets.size()); ++s) {
        const ReadSheet& oracle = fromOracle.sheets[s];
        const ReadSheet& sqlite = fromSqlite.sheets[s];
        // Fatal, so that rows are compared only between sheets of equal length. Rows count from 1.
        ASSERT_EQ(oracle.RowCount(), sqlite.RowCount()) << oracle.name.toStdString();
        for (int row = 1; row <= oracle.RowCount(); ++row)
            EXPECT_EQ(oracle.Row(row).join(u'|').toStdString(), sqlite.Row(row).join(u'|').toStdString())
                << oracle.name.toStdString() << " row " << row;
    }
    EXPECT_EQ(standin.LiveHandles(), 0); // nothing left once the window and its data module are gone
    EXPECT_EQ(standin.InvalidCalls(), 0);
}

// The database ends the session during Execute: the operator sees the database's words, Execute
// then asks for a connection, and Disconnect and Connect give a working session again.
TEST(OracleWindowFlow, ASessionTheDatabaseEndedIsClosedByDisconnectAndConnectWorksAgain)
{
    EnsureApplication();
    QTemporaryDir folder;
    OciStandin standin;
    mirroredDemoStore(folder, standin);

    WindowHarness h;
    h.Dados().dbLogin.SetConnectionFactory(openStandin);
    h.Show();
    h.Connect(QStringLiteral("XE"));
    ASSERT_TRUE(h.Dados().dbLogin.Connected()) << h.Boxes().Log().join(u'\n').toStdString();
    auto* executar = h.Find<QPushButton>(QStringLiteral("btnExecutar"));
    // Set after the logon succeeded, so the failure strikes the first Execute and not Connect.
    standin.EndSession(3113, "ORA-03113: end-of-file on communication channel\n");
    // Clears the boxes shown while connecting; first() and last() below then refer to the two
    // clicks alone.
    h.Boxes().Forget();
    // The first click meets the ended session and shows the database's message; the second finds
    // no connection and asks for one.
    h.Click(executar);
    h.Click(executar);
    const QStringList shown = h.Boxes().Log();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.first(), QStringLiteral("information: ORA-03113: end-of-file on communication channel"));
    EXPECT_EQ(shown.last(), QString::fromUtf8("error: É necessário criar a conexão com o banco do caixa primero."));
    EXPECT_FALSE(h.Dados().dbLogin.Connected());

    h.Click(h.Find<QPushButton>(QStringLiteral("btnDesconectar")));
    // Checked apart from Connected(), which was already false before Disconnect was clicked.
    EXPECT_FALSE(h.Dados().dbLogin.HoldsConnection());
    h.Boxes().Forget();
    h.Click(h.Find<QPushButton>(QStringLiteral("btnConectar")));
    ASSERT_TRUE(h.Dados().dbLogin.Connected()) << h.Boxes().Log().join(u'\n').toStdString();
    h.Click(executar);
    EXPECT_TRUE(h.Boxes().Log().contains(QString::fromUtf8("information: Inconsistências encontradas!")))
        << h.Boxes().Log().join(u'\n').toStdString();
    // Live handles are not checked here, as the window still exists and holds its new session.
    EXPECT_EQ(standin.InvalidCalls(), 0);
}

// The command-line counterpart of the ended session: the database's message goes to the error
// output behind the program's name, with a single line break, and the status is the load failure.
// The handles must be released on this failing path too.
TEST(OracleWindowFlow, ASessionTheDatabaseEndsDuringTheLoadFailsTheAuditWithExitThree)
{
    OciStandin standin;
    standin.EndSession(3135, "ORA-03135: connection lost contact\n");
    const AuditRun run = Audit({QStringLiteral("--server"), QStringLiteral("XE")}, {}, openStandin);
    EXPECT_EQ(run.status, AuditLoadFailed);
    EXPECT_EQ(run.err, QStringLiteral("nuvexo-audit: ORA-03135: connection lost contact\n"));
    EXPECT_EQ(standin.LiveHandles(), 0);
}

// A logon the database accepts with a warning connects, and the operator reads the warning in an
// information box; the settings' Timeout becomes the session's call time-out.
TEST(OracleWindowFlow, ALogonWarningIsShownAfterConnectingAndTheSettingsTimeoutApplies)
{
    EnsureApplication();
    OciStandin standin;
    WindowHarness h;
    h.Dados().dbLogin.SetConnectionFactory(openStandin);
    // The harness is built first because the settings path lies in the private folder it sets up.
    // The folder is created here, as QFile::open does not make missing directories.
    QDir().mkpath(QFileInfo(ConnectionSettingsPath()).path());
    QFile settings(ConnectionSettingsPath());
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[BD]\nServer=XE\nTimeout=45\n");
    // Closing flushes the buffered text, so the file is complete before the window is shown.
    settings.close();
    h.Show();

    standin.LogonWarning(28002, "ORA-28002: the password will expire within 7 days\n");
    h.Boxes().Forget();
    h.Connect(QStringLiteral("XE"));
    EXPECT_TRUE(h.Dados().dbLogin.Connected());
    // Comparing the whole log also proves that the warning is the only box.
    EXPECT_EQ(h.Boxes().Log(),
              QStringList{QStringLiteral("information: ORA-28002: the password will expire within 7 days")});
    EXPECT_EQ(h.Find<QLabel>(QStringLiteral("lblFeedback"))->text(), QStringLiteral("Conectado com sucesso!"));
    // The setting is in seconds and the call time-out in milliseconds: 45 becomes 45000.
    EXPECT_EQ(standin.CallTimeoutMs(), 45000u);
}

// Saves two stores for the same server and user, one with the right password and one with a wrong
// one, then audits both in one command. The first must give the same sales as a direct audit, and
// the second must fail at its logon without spoiling the first.
TEST(OracleWindowFlow, EachStoreOfTheStoresFileLogsInWithItsOwnProtectedPassword)
{
    QTemporaryDir folder;
    // The stores file and the protection key in the test's own folder, for this test only.
    struct OwnHome {
        explicit OwnHome(const QTemporaryDir& folder)
        {
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.filePath(QStringLiteral("config"))));
            qputenv("XDG_DATA_HOME", QFile::encodeName(folder.filePath(QStringLiteral("data"))));
        }
        // Runs also when a fatal assertion leaves the test early, so later tests do not inherit
        // these folders.
        ~OwnHome()
        {
            qunsetenv("XDG_CONFIG_HOME");
            qunsetenv("XDG_DATA_HOME");
        }
    } home(folder);
    OciStandin standin;
    standin.SetAccount("XE", "AUDITOR", "segredo");
    const QString store = mirroredDemoStore(folder, standin);
    // A report over stores names each sale: the identity statement answers with the store's latest sale.
    const QJsonObject latest =
        QJsonDocument::fromJson(Audit({QStringLiteral("--server"), QStringLiteral("sqlite:") + store,
                                       QStringLiteral("--format"), QStringLiteral("json")})
                                    .out.toUtf8())
            .object()
            .value(QStringLiteral("sales"))
            .toArray()
            .at(0)
            .toObject();
    // Filled completely before its c_str() pointers are used in AddRow, and in the order in which
    // the columns are declared: three numbers, then the date text.
    std::vector<std::string> identity;
    for (const char* key : {"numpedecf", "numcupom", "numcaixafiscal"})
        identity.push_back(std::to_string(latest.value(QString::fromLatin1(key)).toInteger()));
    identity.push_back(latest.value(QStringLiteral("data")).toString().toStdString());
    standin.AddResult("MAX(M.NUMPEDECF)");
    for (const char* column : {"NUMPEDECF", "NUMCUPOM", "NUMCAIXAFISCAL"})
        standin.AddColumn(column, 2);
    standin.AddColumn("DATA", 1, 10);
    standin.AddRow({identity[0].c_str(), identity[1].c_str(), identity[2].c_str(), identity[3].c_str()});
    // Saving the wrong password must succeed as well: no connection factory is passed here, and
    // the mistake is meant to surface only at the logon. The line break ends the password on
    // standard input.
    for (const auto& [name, password] : {std::pair{"Certa", "segredo\n"}, std::pair{"Errada", "outra\n"}})
        ASSERT_EQ(Audit({QStringLiteral("--save-store"), QString::fromUtf8(name), QStringLiteral("--server"),
                         QStringLiteral("XE"), QStringLiteral("--user"), QStringLiteral("AUDITOR"),
                         QStringLiteral("--password-stdin")},
                        QString::fromUtf8(password))
                      .status,
                  AuditClean);

    // The reference run: the right password given directly, with no saved store involved.
    const AuditRun alone =
        Audit({QStringLiteral("--server"), QStringLiteral("XE"), QStringLiteral("--user"), QStringLiteral("AUDITOR"),
               QStringLiteral("--password-stdin"), QStringLiteral("--format"), QStringLiteral("json")},
              QStringLiteral("segredo\n"), openStandin);
    const AuditRun chain =
        Audit({QStringLiteral("--store"), QStringLiteral("Certa"), QStringLiteral("--store"), QStringLiteral("Errada"),
               QStringLiteral("--store-jobs"), QStringLiteral("1"), QStringLiteral("--format"), QStringLiteral("json")},
              {}, openStandin);
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(alone.status, AuditInconsistencies) << alone.err.toStdString();
    // The store that failed to load decides the status of the whole command, although the other
    // one was audited and had inconsistencies.
    EXPECT_EQ(chain.status, AuditLoadFailed);
    const QJsonObject single = QJsonDocument::fromJson(alone.out.toUtf8()).object();
    const QJsonArray stores =
        QJsonDocument::fromJson(chain.out.toUtf8()).object().value(QStringLiteral("stores")).toArray();
    // Fatal, because the checks below index both entries.
    ASSERT_EQ(stores.size(), 2) << chain.out.toStdString();
    EXPECT_EQ(stores[0].toObject().value(QStringLiteral("status")).toString(), QStringLiteral("inconsistent"));
    EXPECT_EQ(stores[0].toObject().value(QStringLiteral("sales")), single.value(QStringLiteral("sales")));
    EXPECT_EQ(stores[1].toObject().value(QStringLiteral("status")).toString(), QStringLiteral("load_failed"));
    // ORA-01017 is Oracle's refusal of a user name or password. It shows that the second store
    // used its own password, since reusing the first one's would have logged on.
    EXPECT_TRUE(stores[1].toObject().value(QStringLiteral("error")).toString().startsWith(QStringLiteral("ORA-01017")))
        << chain.out.toStdString();
    EXPECT_EQ(standin.LiveHandles(), 0);
    EXPECT_EQ(standin.InvalidCalls(), 0);
}

} // namespace
