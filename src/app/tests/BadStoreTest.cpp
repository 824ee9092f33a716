/*
 * Feeds damaged, extreme or unavailable stores to the audit command and to the main window, and
 * pins the exact text, exit status and leftover state each one gives. The parameterised suites
 * take a table of cases, build a SQLite file through StoreFixture, apply the case and run
 * auditServer on it; the load and file suites then drive a WindowHarness against the same file.
 * Message boxes pile up in the harness log, so a test calls Forget before the step whose boxes it
 * compares. The outcome of an Execute is read from DadosConsolidados, which belongs to no harness
 * object.
 */
#include "audit/AuditCommand.h"
#include "platform/sqlite/SqliteConnection.h"
#include "testsupport/audit/AuditSupport.h"
#include "testsupport/core/Probes.h"
#include "testsupport/core/QtPrinters.h"
#include "testsupport/core/StoreFixture.h"
#include "testsupport/gui/WindowHarness.h"

#include <QDate>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <unistd.h>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

// Follows the fault's own message when Execute cannot load a sale, so the tests expect two boxes
// in that order. The line break is a lone \r and the comparisons are exact.
const QString kNoSaleText =
    QStringLiteral("Não existem dados a serem validados!\rRealize uma venda na 5183 e processe novamente.");
// Shown in lblFeedback when a connection is refused; the reason itself goes to a box.
const QString kConnectFailed = QStringLiteral("Não foi possível realizar a conexão.");

// Runs the audit inside the test process, so its status, output and errors can be compared
// directly. Only the deleted-store test passes a connect factory, to act between the opening of
// the file and the first query.
AuditRun auditServer(const QString& server, const ConnectionFactory& connect = {})
{
    return Audit({QStringLiteral("--server"), server}, {}, connect);
}

// One active dataset is enough to give true, so a false result also rules out a load that stopped
// halfway and left its first datasets open.
bool snapshotOpen(TdmDados& d)
{
    return d.cdsQXPEDCECF.Active() || d.cdsQXPEDIECF.Active() || d.cdsQXPEDIECFCESTA.Active() || d.cdsCMV.Active() ||
           d.cdsQXPRESTECF.Active();
}

// After a failure the window must still take commands: Clear disconnects and releases what was loaded.
void expectClearStillWorks(WindowHarness& h)
{
    // Drops the boxes of the failure under test, so that the log check below sees just what Clear
    // raises.
    h.Boxes().Forget();
    // A run that found inconsistencies leaves their tab in front, while a failed load may not;
    // going back is therefore conditional.
    if (h.Find<QTabWidget>("pgcPrincipal")->currentWidget() == h.Find<QWidget>("tbsInconsistencias"))
        h.Click(h.Find<QPushButton>("btnVoltar"));
    h.Click(h.Find<QPushButton>("btnClear"));
    EXPECT_TRUE(h.Boxes().Log().isEmpty()) << h.Boxes().Log().join(u'\n').toStdString();
    EXPECT_FALSE(h.Dados().dbLogin.Connected());
    EXPECT_FALSE(snapshotOpen(h.Dados()));
    // With the server field enabled again the operator can type another store, which is what makes
    // the window usable after the failure.
    EXPECT_TRUE(h.Find<QLineEdit>("edtServer")->isEnabled());
}

// A store that opens but whose sale cannot be loaded: the message names what is wrong.
struct LoadFault {
    // Becomes the suffix of the test's name, so it must be unique in the suite and hold only
    // letters, digits or underscores, as GoogleTest demands.
    const char* name;
    // Runs after the one-item sale is stored, so an UPDATE here has rows to change.
    std::function<void(StoreFixture&)> spoil;
    QString message; // "{path}" stands for the store file
};

class BadStoreLoad : public ::testing::TestWithParam<LoadFault> {};

// Builds the message for a DATA column that holds no readable date. The value must be given as the
// message shows it, already escaped: a date followed by CR, LF and BEL is passed with the visible
// text \r\n\x07 at its end.
QString unreadableDates(const QString& shownValue)
{
    return QStringLiteral("Nenhuma venda de hoje foi encontrada, e a coluna DATA da tabela QXPEDCECF guarda valores "
                          "que não são datas, como \"%1\". As datas devem estar na forma AAAA-MM-DD, "
                          "AAAA-MM-DD HH:MM:SS, AAAA-MM-DDTHH:MM:SS (com ou sem fração de segundo) ou ser o "
                          "número do dia juliano.")
        .arg(shownValue);
}

TEST_P(BadStoreLoad, WindowShowsTheMessageAndKeepsWorkingAndTheAuditExitsThree)
{
    const LoadFault& fault = GetParam();
    StoreFixture store;
    store.AddOneItemSale();
    fault.spoil(store);
    // The table of faults is written before any fixture exists, so the real path can be put in
    // only here.
    const QString message = QString(fault.message).replace(QLatin1String("{path}"), store.Path());

    const AuditRun run = auditServer(store.ConnectId());
    EXPECT_EQ(run.status, AuditLoadFailed);
    EXPECT_EQ(run.err, QStringLiteral("nuvexo-audit: ") + message + u'\n');
    // Nothing may reach the standard output: a load that fails must not leave part of an audit
    // there.
    EXPECT_EQ(run.out, QString());

    WindowHarness h;
    h.Show();
    h.Connect(store.ConnectId());
    // These faults leave the file a valid database with tables, so connecting must succeed; the
    // fault is met only when Execute runs the sale's queries.
    ASSERT_TRUE(h.Dados().dbLogin.Connected()) << h.Boxes().Log().join(u'\n').toStdString();
    h.Boxes().Forget();
    for (int run = 1; run <= 2; ++run) { // a second Execute meets the same fault, not a half-loaded sale
        h.Click(h.Find<QPushButton>("btnExecutar"));
        EXPECT_EQ(h.Boxes().Log(), (QStringList{QStringLiteral("information: ") + message,
                                                QStringLiteral("information: ") + kNoSaleText}))
            << "Execute " << run;
        EXPECT_FALSE(DadosConsolidados);
        EXPECT_TRUE(h.Window().MemoText().isEmpty());
        h.Boxes().Forget();
    }
    expectClearStillWorks(h);
}

// The message depends on where the bad value is met. Text in VLTOTAL is refused by the
// cdsQXPEDCECF field that receives it, while text in CUSTOFIN fails earlier, in the arithmetic of
// the cost query, and so carries Oracle's invalid number error.
INSTANTIATE_TEST_SUITE_P(
    Faults, BadStoreLoad,
    ::testing::Values(
        // The cost rules fail after the header, items and basket were loaded.
        LoadFault{"MissingTable", [](StoreFixture& s) { s.Exec(QStringLiteral("DROP TABLE QXEST")); },
                  QStringLiteral("A loja {path} não tem a tabela QXEST, que as consultas da venda leem "
                                 "(no such table: QXEST).")},
        LoadFault{"MissingColumn",
                  [](StoreFixture& s) { s.Exec(QStringLiteral("ALTER TABLE QXPEDCECF DROP COLUMN VLDESCONTO")); },
                  QStringLiteral("A loja {path} não tem a coluna VLDESCONTO, que as consultas da venda leem "
                                 "(no such column: P.VLDESCONTO).")},
        LoadFault{
            "TextInANumberField",
            [](StoreFixture& s) { s.Exec(QStringLiteral("UPDATE QXPEDCECF SET VLTOTAL = 'dezoito'")); },
            QStringLiteral("cdsQXPEDCECF: tipo incompatível no campo 'VLTOTAL': esperado Float, encontrado String")},
        LoadFault{"TextInACostTheRulesAddUp",
                  [](StoreFixture& s) { s.Exec(QStringLiteral("UPDATE QXEST SET CUSTOFIN = 'doze'")); },
                  QStringLiteral("ORA-01722: invalid number")},
        LoadFault{"TextLongerThanItsField",
                  [](StoreFixture& s) { s.Exec(QStringLiteral("UPDATE QXPRODUT SET TIPOMERC = 'PAX'")); },
                  QStringLiteral("cdsCMV: o valor 'PAX' do campo 'TIPOMERC' passa dos seus 2 caracteres")},
        // A store's bytes never reach the terminal or the box raw: control characters are escaped.
        LoadFault{
            "TerminalEscapeInAQuotedValue",
            [](StoreFixture& s) {
                // The stored value has six characters: ESC, [, 2, J, the control character 0x9B
                // and one backslash, against a limit of two. The expected message doubles the
                // backslash too, so an escaped control character can't be confused with the same
                // text typed literally.
                s.Exec(QStringLiteral("UPDATE QXPRODUT SET TIPOMERC = char(27) || '[2J' || char(155) || '\\'"));
            },
            QStringLiteral("cdsCMV: o valor '\\x1B[2J\\x9B\\\\' do campo 'TIPOMERC' passa dos seus 2 caracteres")},
        // Dates in a form no day matches: not a silent "no sale", but the column and one value.
        LoadFault{"DayFirstDates",
                  [](StoreFixture& s) {
                      // SQLite's 'now' is in UTC; 'localtime' brings it to the day that
                      // QDate::currentDate() gives for the expected message. Without it the two
                      // would differ for some hours of the day outside UTC.
                      s.Exec(QStringLiteral("UPDATE QXPEDCECF SET DATA = strftime('%d/%m/%Y', 'now', 'localtime')"));
                  },
                  unreadableDates(QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")))},
        LoadFault{
            "LineBreakAndBellInADate",
            [](StoreFixture& s) { s.Exec(QStringLiteral("UPDATE QXPEDCECF SET DATA = DATA || char(13, 10, 7)")); },
            unreadableDates(QDate::currentDate().toString(Qt::ISODate) + QStringLiteral("\\r\\n\\x07"))}),
    [](const ::testing::TestParamInfo<LoadFault>& info) { return std::string(info.param.name); });

// Sets every column that the schema lets be NULL to NULL, in every table.
void nullEveryNullableColumn(const QString& path)
{
    const ResultSet columns = OpenSqlite(path)->Execute(
        QStringLiteral("SELECT m.name, c.name FROM sqlite_schema m, pragma_table_info(m.name) c"
                       " WHERE m.type = 'table' AND c.\"notnull\" = 0"));
    QStringList updates;
    for (const std::vector<DbValue>& column : columns.rows)
        updates << QStringLiteral("UPDATE %1 SET %2 = NULL;")
                       .arg(std::get<QString>(column.at(0)), std::get<QString>(column.at(1)));
    // Keeps the test from passing on nothing: if the query found no nullable columns, the store
    // would stay intact.
    EXPECT_GT(updates.size(), 30);
    ExecOnSqliteFile(path, updates.join(u' '));
}

// Covers an empty value in each place the schema permits one. The run must finish and report
// divergences, not stop with a type error, and the window must find as many as the command.
TEST(BadStore, NullInEveryNullableColumnReadsAsZeroAndTheRunCompletes)
{
    StoreFixture store;
    store.AddOneItemSale();
    // Gives the item a basket component; the last two expected lines compare the component's sums
    // with the item's and need this row.
    store.AddBasketRow({.codprod = 501, .codprodmp = 8001, .pvenda = 9, .ptabela = 10, .vlsubtotitem = 18});
    nullEveryNullableColumn(store.Path());

    // The header's sums and the subtotal are all 0 now; the receivables match no coupon (0 as well), and
    // the costs by rule find no stock row (0, as the stored costs). The basket component's empty quantity
    // makes its sums 0 against the item's; both subtotals are empty, so they agree.
    const QStringList expected{
        QStringLiteral(
            "Divergência entre (QXPEDIECF.Qt * QXPEDIECF.PVenda) e QXPEDIECF.VlSubTotItem, Produto 501. Seq 1"),
        QStringLiteral("Divergência entre SUM(QXPEDIECF.PVenda * QXPEDIECF.Qt)  e QXPEDCECF.VlTotal"),
        QStringLiteral("Divergência entre SUM(QXPEDIECF.PVenda * QXPEDIECF.Qt)  e QXPEDCECF.VlAtend"),
        QStringLiteral("Divergência entre SUM(QXPEDIECF.PTabela * QXPEDIECF.Qt)  e QXPEDCECF.VlTabela"),
        QStringLiteral("Divergência no percentual de desconto (QXPEDIECF.PERDESC), produto 501 1"),
        QStringLiteral("Divergência entre SUM(QXPEDIECFCESTA.PVenda * QXPEDIECFCESTA.QtMp)  e QXPEDIECF.VlTotal"),
        QStringLiteral("Divergência entre SUM(QXPEDIECFCESTA.PTabela * QXPEDIECFCESTA.QtMp)  e QXPEDIECF.VlTabela"),
    };
    const AuditRun run = auditServer(store.ConnectId());
    EXPECT_EQ(run.err, QString());
    // The order of the lines is compared as well as their text. Skipping empty parts drops the
    // empty string that follows the last line break.
    EXPECT_EQ(run.out.split(u'\n', Qt::SkipEmptyParts), expected) << run.out.toStdString();
    EXPECT_EQ(run.status, AuditInconsistencies);

    WindowHarness h;
    h.Show();
    h.Connect(store.ConnectId());
    h.Boxes().Forget();
    h.Click(h.Find<QPushButton>("btnExecutar"));
    EXPECT_EQ(h.Boxes().Log(), QStringList{QStringLiteral("information: Inconsistências encontradas!")});
    // The memo separates lines with \r\n and the command ends each with \n, so the counts are
    // compared instead of the raw texts: seven lines on both sides here.
    EXPECT_EQ(h.Window().MemoText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).size(), run.out.count(u'\n'));
    // Inconsistencies do not count as a failed load: the flag is set although the sale has
    // divergences.
    EXPECT_TRUE(DadosConsolidados);
    expectClearStillWorks(h);
}

// Numbers at the ends of the double range, each through the audit's text output.
struct ExtremeSale {
    const char* name;
    std::function<void(StoreFixture&)> build;
    // Also decides which stream is compared: AuditLoadFailed and AuditCheckFailed select the error
    // text, other statuses the standard output.
    int status;
    QString output;
};

class ExtremeNumbers : public ::testing::TestWithParam<ExtremeSale> {};

// Runs the command alone, without a window. A failed run is matched on its error text and a
// completed one on its list of divergences, so each case needs just one expected string.
TEST_P(ExtremeNumbers, GiveTheRightMessagesOrAClearError)
{
    StoreFixture store;
    GetParam().build(store);
    const AuditRun run = auditServer(store.ConnectId());
    EXPECT_EQ(run.status, GetParam().status) << run.err.toStdString();
    const bool failed = run.status == AuditCheckFailed || run.status == AuditLoadFailed;
    EXPECT_EQ(failed ? run.err : run.out, GetParam().output);
}

// Fits in a double, whose maximum is about 1.8e308, but twice this value does not. It is also far
// beyond Oracle's NUMBER, which stays below 1e126.
constexpr double kHuge = 1e308;
// About 4.9e-324, the smallest positive double: not equal to 0, yet lost when added to an ordinary
// number.
const double kTiny = std::numeric_limits<double>::denorm_min();

// Two items of 1e308, without product or stock rows: their sum goes beyond the double range.
// The receivable stays within NUMBER's range, which the receivables' sum keeps as Oracle does.
void addTwoItemsOf1e308(StoreFixture& s)
{
    s.AddHeader({.vltotal = kHuge, .vltabela = kHuge, .vlatend = kHuge, .vlsubtotal = kHuge});
    s.AddReceivable(1, 1);
    // Braced initialisation rejects the narrowing of an int variable to a floating-point field,
    // hence the explicit conversion of seq.
    for (int seq = 1; seq <= 2; ++seq)
        s.AddItem({.numseq = double(seq),
                   .codprod = 501,
                   .vlsubtotitem = kHuge,
                   .qt = 1,
                   .pvenda = kHuge,
                   .ptabela = kHuge,
                   .perdesc = 0});
}

// The statuses tell the stages apart. The first sale has a product and stock, so its values reach
// the NUMBER arithmetic and the load fails; the two items without them load, and the overflow
// comes later, when the checks add 1e308 to 1e308.
INSTANTIATE_TEST_SUITE_P(
    Faults, ExtremeNumbers,
    ::testing::Values(
        // A sale beyond NUMBER's range: its cost rules and sums fail as they fail on Oracle.
        ExtremeSale{"ConsistentSaleNear1e308",
                    [](StoreFixture& s) {
                        // One unit at 1e308 agrees with each total, so no divergence could explain
                        // the failure: the magnitude alone does.
                        s.AddOneItemSale({.vltotal = kHuge,
                                          .vltabela = kHuge,
                                          .vlatend = kHuge,
                                          .vlsubtotal = kHuge,
                                          .qt = 1,
                                          .pvenda = kHuge,
                                          .ptabela = kHuge,
                                          .vlsubtotitem = kHuge,
                                          .perdesc = 0,
                                          .receivable = kHuge});
                    },
                    AuditLoadFailed, QStringLiteral("nuvexo-audit: ORA-01426: numeric overflow\n")},
        ExtremeSale{"SumBeyondTheDoubleRange", addTwoItemsOf1e308, AuditCheckFailed,
                    QStringLiteral("nuvexo-audit: Floating point overflow\n")},
        ExtremeSale{"NegativeZeroEqualsZero",
                    [](StoreFixture& s) {
                        // The item adds up to 9 while VLATEND is -0.0, which gives the single
                        // expected line. The -0.0 discount against a computed 0 and the -0.0 stock
                        // cost against a stored 0 must stay silent.
                        s.AddHeader({.vltotal = 9, .vltabela = 9, .vlatend = -0.0, .vlsubtotal = 9});
                        s.AddReceivable(1, 0);
                        s.AddProduct(501, QStringLiteral("PA"));
                        s.AddStock({.codprod = 501, .custofin = -0.0});
                        s.AddItem({.codprod = 501,
                                   .vlcustofin = 0,
                                   .vlsubtotitem = 9,
                                   .qt = 1,
                                   .pvenda = 9,
                                   .ptabela = 9,
                                   .perdesc = -0.0});
                    },
                    AuditInconsistencies,
                    QStringLiteral("Divergência entre SUM(QXPEDIECF.PVenda * QXPEDIECF.Qt)  e QXPEDCECF.VlAtend\n")},
        // The discount test is exact: a stored percentage of the smallest subnormal is not the 0 computed.
        // The cost rule, as Oracle's NUMBER, reads a stock cost below 1E-130 as 0, which the stored
        // smallest subnormal is not.
        ExtremeSale{"SmallestSubnormal",
                    [](StoreFixture& s) {
                        // Next to 9 the subnormal vanishes: 9 + kTiny is exactly 9, so the
                        // subtotal and the sum of the two receivables raise nothing. It survives
                        // where it stands alone, in VLCUSTOFIN and PERDESC, and these give the two
                        // expected lines.
                        s.AddHeader({.vltotal = 9, .vltabela = 9, .vlatend = 9, .vlsubtotal = 9});
                        s.AddReceivable(1, 9);
                        s.AddReceivable(1, kTiny);
                        s.AddProduct(501, QStringLiteral("PA"));
                        s.AddStock({.codprod = 501, .custofin = kTiny});
                        s.AddItem({.codprod = 501,
                                   .vlcustofin = kTiny,
                                   .vlsubtotitem = 9 + kTiny,
                                   .qt = 1,
                                   .pvenda = 9,
                                   .ptabela = 9,
                                   .perdesc = kTiny});
                    },
                    AuditInconsistencies,
                    QStringLiteral("Divergência na regra do CMV, CUSTOFIN do produto 501\n"
                                   "Divergência no percentual de desconto (QXPEDIECF.PERDESC), produto 501 1\n")}),
    [](const ::testing::TestParamInfo<ExtremeSale>& info) { return std::string(info.param.name); });

// The window's side of SumBeyondTheDoubleRange. An overflow in the checks comes up as an error
// box, unlike load faults, which use information boxes, and its text ends in a full stop that the
// command's lacks.
TEST(BadStore, OverflowInTheChecksGoesToTheErrorBoxAndTheWindowGoesOn)
{
    StoreFixture store;
    addTwoItemsOf1e308(store);
    WindowHarness h;
    h.Show();
    h.Connect(store.ConnectId());
    h.Boxes().Forget();
    h.Click(h.Find<QPushButton>("btnExecutar"));
    EXPECT_EQ(h.Boxes().Log(), QStringList{QStringLiteral("error: Floating point overflow.")});
    EXPECT_FALSE(DadosConsolidados);
    expectClearStillWorks(h);
}

// A file that is no store, in the forms that copies go wrong: each says so and names the file.
struct FileFault {
    const char* name;
    // Creates the bad file at path. The source is a good store to copy from, and must be left
    // intact because the test connects to it afterwards.
    std::function<void(const QString& path, StoreFixture& source)> write;
    QString message; // "{path}" stands for the file
};

class BadStoreFile : public ::testing::TestWithParam<FileFault> {};

// Unlike the load faults, these are refused at Connect, so there is one box and no text about a
// missing sale. The second half shows that a refused file leaves nothing behind that hinders the
// next connection.
TEST_P(BadStoreFile, ConnectSaysTheFileIsNoStoreTheAuditExitsThreeAndAnotherStoreStillConnects)
{
    StoreFixture source;
    source.AddOneItemSale();
    const QString path = source.Folder() + QStringLiteral("/copy.db");
    GetParam().write(path, source);
    const QString message = QString(GetParam().message).replace(QLatin1String("{path}"), path);

    const AuditRun run = auditServer(QStringLiteral("sqlite:") + path);
    EXPECT_EQ(run.status, AuditLoadFailed);
    EXPECT_EQ(run.err, QStringLiteral("nuvexo-audit: ") + message + u'\n');

    WindowHarness h;
    h.Show();
    h.Connect(QStringLiteral("sqlite:") + path);
    // No Forget is needed first: the harness is new, so its log holds just the boxes of this
    // Connect.
    EXPECT_EQ(h.Boxes().Log(), QStringList{QStringLiteral("information: ") + message});
    EXPECT_EQ(h.Find<QLabel>("lblFeedback")->text(), kConnectFailed);
    EXPECT_FALSE(h.Dados().dbLogin.Connected());

    h.Boxes().Forget();
    h.Connect(source.ConnectId());
    h.Click(h.Find<QPushButton>("btnExecutar"));
    EXPECT_TRUE(h.Boxes().Log().isEmpty()) << h.Boxes().Log().join(u'\n').toStdString();
    EXPECT_TRUE(DadosConsolidados);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BadStoreFile,
    ::testing::Values(
        FileFault{"NotADatabase",
                  [](const QString& path, StoreFixture&) {
                      // 29 bytes repeated 200 times give 5800, well past SQLite's 100-byte header,
                      // so the file is refused for its content and not for being short.
                      WriteBytes(path, QByteArray("Loja 12: fechamento do caixa\n").repeated(200));
                  },
                  QStringLiteral("O arquivo {path} não é uma loja: não é um banco de dados SQLite "
                                 "(file is not a database).")},
        FileFault{"Empty", [](const QString& path, StoreFixture&) { WriteBytes(path, {}); },
                  QStringLiteral("O arquivo {path} não é uma loja: está vazio.")},
        FileFault{"Truncated",
                  [](const QString& path, StoreFixture& source) {
                      // The first half keeps a valid header that describes more pages than remain,
                      // which SQLite reports as malformed. The next case keeps 60 bytes: enough
                      // for the 16-byte signature, too few for the whole header.
                      const QByteArray whole = ReadBytes(source.Path());
                      WriteBytes(path, whole.left(whole.size() / 2));
                  },
                  QStringLiteral("O arquivo {path} não é uma loja que se possa ler: está truncado ou danificado "
                                 "(database disk image is malformed).")},
        FileFault{
            "CutInsideTheHeader",
            [](const QString& path, StoreFixture& source) { WriteBytes(path, ReadBytes(source.Path()).left(60)); },
            QStringLiteral("O arquivo {path} não é uma loja que se possa ler: está truncado ou danificado "
                           "(database disk image is malformed).")},
        FileFault{"DatabaseWithoutTables",
                  [](const QString& path, StoreFixture&) {
                      // Setting user_version forces SQLite to write the header. A database that is
                      // opened but never written stays at zero bytes, which would repeat the Empty
                      // case.
                      ExecOnSqliteFile(path, QStringLiteral("PRAGMA user_version = 7"));
                  },
                  QStringLiteral("O arquivo {path} não é uma loja: é um banco SQLite sem nenhuma tabela.")}),
    [](const ::testing::TestParamInfo<FileFault>& info) { return std::string(info.param.name); });

// A WAL store is read through files beside it that a reader creates; in a folder the operator may
// not write, SQLite's own "attempt to write a readonly database" would mislead. Runs the audit as
// nobody, since permissions do not bind root.
TEST(BadStore, WalStoreInAReadOnlyFolderSaysItNeedsWriteAccessToTheFolder)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    StoreFixture source;
    source.AddOneItemSale();
    // The mode is stored in the database header, so it travels with the copy below, which takes
    // the main file without any -wal or -shm beside it.
    source.Exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    const QString path = folder.filePath(QStringLiteral("loja.db"));
    ASSERT_TRUE(QFile::copy(source.Path(), path));
    // Bytes 18 and 19 are the write and read versions of the format, 2 for WAL. If the copy were
    // in another mode, it could be read without side files and the test would prove nothing.
    ASSERT_EQ(ReadBytes(path).mid(18, 2), QByteArray("\x02\x02")); // the header says WAL
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    // Must follow the copy, which needs to write in the folder. Read and execute for others let
    // another user enter a directory that QTemporaryDir creates for its owner alone.
    ASSERT_TRUE(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                         QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));

    QProcess audit;
    const QString program = QStringLiteral(NUVEXO_BIN_DIR "/nuvexo-audit");
    const QStringList args{QStringLiteral("--server"), QStringLiteral("sqlite:") + path};
    // Changing user takes a separate process, so the built program is started here instead of
    // calling Audit. Clearing the supplementary groups keeps root's groups from giving access
    // back.
    if (::geteuid() == 0)
        audit.start(QStringLiteral("setpriv"),
                    QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                QStringLiteral("--clear-groups"), program} +
                        args);
    else
        audit.start(program, args);
    // Also false when the program could not be started, for instance without setpriv; errorString
    // then tells why.
    ASSERT_TRUE(audit.waitForFinished(60000)) << audit.errorString().toStdString();
    EXPECT_EQ(audit.exitCode(), AuditLoadFailed);
    EXPECT_EQ(
        QString::fromUtf8(audit.readAllStandardError()),
        QStringLiteral(
            "nuvexo-audit: A loja %1 está no modo WAL e não pode ser lida sem permissão de escrita na sua pasta %2 "
            "(attempt to write a readonly database).\n")
            .arg(path, folder.path()));
    // The refused read must leave no side file in the folder.
    EXPECT_EQ(Entries(folder.path()), QStringList{QStringLiteral("loja.db")});
    // Gives the owner write access again, which removing the file needs when QTemporaryDir cleans
    // up.
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The fixture plays the other program: its connection keeps the transaction open between Exec
// calls, until a ROLLBACK on that same connection. The lock is met in turn by the command, by
// Connect and by Execute.
TEST(BadStore, StoreLockedByAWriterWaitsThenReportsAndWorksOnceReleased)
{
    StoreFixture store;
    store.AddOneItemSale();
    const QString locked = QStringLiteral("A loja %1 está bloqueada por outro programa que grava nela "
                                          "(database is locked). Tente de novo quando ele terminar.")
                               .arg(store.Path());
    store.Exec(QStringLiteral("BEGIN EXCLUSIVE; UPDATE QXPEDCECF SET VLTOTAL = 1;"));

    const AuditRun run = auditServer(store.ConnectId());
    EXPECT_EQ(run.status, AuditLoadFailed);
    EXPECT_EQ(run.err, QStringLiteral("nuvexo-audit: ") + locked + u'\n');

    WindowHarness h;
    h.Show();
    // Connect itself reads the store, so the lock already stops it here and not just at the first
    // Execute.
    h.Connect(store.ConnectId());
    EXPECT_EQ(h.Boxes().Log(), QStringList{QStringLiteral("information: ") + locked});
    EXPECT_FALSE(h.Dados().dbLogin.Connected());

    // Released, then locked again between Connect and Execute.
    store.Exec(QStringLiteral("ROLLBACK;"));
    h.Boxes().Forget();
    h.Connect(store.ConnectId());
    ASSERT_TRUE(h.Dados().dbLogin.Connected());
    // An exclusive lock can be taken only while no other connection holds one, so this also relies
    // on a connected but idle window keeping no lock on the file.
    store.Exec(QStringLiteral("BEGIN EXCLUSIVE; UPDATE QXPEDCECF SET VLTOTAL = 1;"));
    h.Click(h.Find<QPushButton>("btnExecutar"));
    EXPECT_EQ(h.Boxes().Log(),
              (QStringList{QStringLiteral("information: ") + locked, QStringLiteral("information: ") + kNoSaleText}));

    // Undoes the VLTOTAL of 1 along with the lock; the sale is consistent again, and Execute must
    // finish without a box.
    store.Exec(QStringLiteral("ROLLBACK;"));
    h.Boxes().Forget();
    h.Click(h.Find<QPushButton>("btnExecutar"));
    EXPECT_TRUE(h.Boxes().Log().isEmpty()) << h.Boxes().Log().join(u'\n').toStdString();
    EXPECT_TRUE(DadosConsolidados);
}

// On POSIX systems a removed file stays readable through an open handle, so the queries could go
// on and audit a store that no longer exists. The load has to notice and say so.
TEST(BadStore, StoreDeletedWhileConnectedIsReportedAtTheNextLoad)
{
    StoreFixture store;
    store.AddOneItemSale();
    const QString message =
        QStringLiteral("O arquivo da loja %1 foi apagado ou substituído durante a conexão.").arg(store.Path());

    // The audit's connection is opened, then the file goes before the first query.
    const AuditRun run =
        auditServer(store.ConnectId(), [&](const QString& server, const QString&, const GuardedSecret&) {
            // mid(7) drops the seven characters of "sqlite:" and leaves the path.
            auto connection = OpenSqlite(server.mid(7));
            // EXPECT and not ASSERT, because an ASSERT returns without a value and this lambda
            // must return the connection.
            EXPECT_TRUE(QFile::remove(server.mid(7)));
            return connection;
        });
    EXPECT_EQ(run.status, AuditLoadFailed);
    EXPECT_EQ(run.err, QStringLiteral("nuvexo-audit: ") + message + u'\n');

    // The first store's file is gone by now, so the window needs one of its own.
    StoreFixture second;
    second.AddOneItemSale();
    const QString secondMessage =
        QStringLiteral("O arquivo da loja %1 foi apagado ou substituído durante a conexão.").arg(second.Path());
    WindowHarness h;
    h.Show();
    h.Connect(second.ConnectId());
    ASSERT_TRUE(h.Dados().dbLogin.Connected());
    ASSERT_TRUE(QFile::remove(second.Path()));
    h.Boxes().Forget();
    h.Click(h.Find<QPushButton>("btnExecutar"));
    EXPECT_EQ(h.Boxes().Log(), (QStringList{QStringLiteral("information: ") + secondMessage,
                                            QStringLiteral("information: ") + kNoSaleText}));
    expectClearStillWorks(h);
}

} // namespace
