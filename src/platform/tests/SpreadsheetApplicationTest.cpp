/*
 * Drives a spreadsheet object model, from application through workbooks and worksheets to cells,
 * and checks the files it saves by opening them with a separate reader. Some calls go through
 * typed methods and others through Get, Put and Call with member names as text; both act on the
 * same objects. Errors are compared as messages, where an empty string means that nothing was
 * thrown. Tests that need a full disk, other permissions or other environment variables set these
 * up around the call under test and undo them before their last checks.
 */
#include "platform/workbook/SpreadsheetApplication.h"
#include "platform/system/Error.h"
#include "testsupport/core/BrazilianLocale.h"
#include "testsupport/core/FullDisk.h"
#include "testsupport/core/OrdinaryUser.h"
#include "testsupport/core/Probes.h"
#include "testsupport/core/WorkbookReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace nuvexo;
using nuvexo::testing::BrazilianLocale;
using nuvexo::testing::Entries;
using nuvexo::testing::ErrorOf;
using nuvexo::testing::FullDisk;
using nuvexo::testing::GiveToOrdinaryUser;
using nuvexo::testing::InOrdinaryUserStep;
using nuvexo::testing::Mode;
using nuvexo::testing::ReadBytes;
using nuvexo::testing::ReadWorkbook;
using nuvexo::testing::RunsAsSuperuser;
using nuvexo::testing::RunStepAsOrdinaryUser;
using nuvexo::testing::SheetNames;
using nuvexo::testing::WriteBytes;

namespace {

// A workbook with one sheet named "Dados" holding a header and one literal row.
Workbook& smallWorkbook(SpreadsheetApplication& app)
{
    // The application keeps the workbook and the caller gets a reference, so it must not be used
    // after the workbook is closed or the application is gone.
    Workbook& book = app.AddWorkbook();
    Worksheet& sheet = book.Item(1);
    sheet.SetName(QStringLiteral("Dados"));
    sheet.SetCell(1, 1, QStringLiteral("ID"));
    // The leading apostrophe makes the entry literal text, so the cell holds the text 7 and not a
    // number.
    sheet.SetCell(2, 1, QStringLiteral("'7"));
    return book;
}

} // namespace

// Members are reached by name in mixed case, and the effect is then read through the typed
// methods, which shows that both ways share one state.
TEST(SpreadsheetApplication, MembersAreFoundWithoutRegardToCase)
{
    SpreadsheetApplication app;
    SpreadsheetObject& object = app;
    object.Put(u"displayalerts", {}, false);
    EXPECT_FALSE(app.DisplayAlerts());

    AsObject(object.Get(u"WORKBOOKS"))->Call(u"add");
    // Indexes count from 1. Get with an argument returns one item of the collection; without one
    // it returns the collection itself.
    const SheetValue one[] = {qint32(1)};
    SpreadsheetObject* book = AsObject(object.Get(u"WorkBooks", one));
    // Asking twice gives the same pointer, so a caller may keep it and compare it.
    EXPECT_EQ(AsObject(object.Get(u"Workbooks", one)), book);
    EXPECT_EQ(AsInteger(AsObject(book->Get(u"worksheets"))->Get(u"COUNT")), 1);
    // Sheets and Worksheets are two names for one collection: a sheet added through the first is
    // counted through the second.
    AsObject(book->Get(u"Sheets"))->Call(u"Add");
    EXPECT_EQ(AsInteger(AsObject(book->Get(u"WorkSheets"))->Get(u"Count")), 2);

    const SheetValue second[] = {qint32(2)};
    AsObject(book->Get(u"WorkSheets", second))->Put(u"name", {}, QStringLiteral("Dados"));
    // The arguments are row, then column: this is row 3, column 2.
    const SheetValue cell[] = {qint32(3), qint32(2)};
    AsObject(book->Get(u"SHEETS", second))->Put(u"cells", cell, QStringLiteral("'x"));
    EXPECT_EQ(app.WorkbookItem(1).Item(2).Name(), QStringLiteral("Dados"));
    EXPECT_EQ(app.WorkbookItem(1).Item(2).Cell(3, 2).text, QStringLiteral("x"));
    EXPECT_EQ(AsInteger(AsObject(object.Get(u"application"))->Get(u"hwnd")), 0);

    // The message repeats the name as the caller wrote it. An index past the two sheets and a text
    // where a boolean is needed each have their own message; "sim" is not converted.
    EXPECT_EQ(ErrorOf([&] { object.Get(u"Workbook"); }), QStringLiteral("Nome desconhecido: Workbook."));
    const SheetValue third[] = {qint32(3)};
    EXPECT_EQ(ErrorOf([&] { book->Get(u"Sheets", third); }), QStringLiteral("Índice fora do intervalo."));
    EXPECT_EQ(ErrorOf([&] { object.Put(u"Visible", {}, QStringLiteral("sim")); }),
              QStringLiteral("Tipo incompatível."));
}

TEST(SpreadsheetApplication, ReadsCellValuesAsASpreadsheetDoes)
{
    // Has to live while the cells are entered and read, because "12,5" is a number only where the
    // comma is the decimal separator.
    BrazilianLocale locale;
    struct Case {
        const char16_t* entered;
        CellValue::Kind kind;
        const char16_t* text;
        double number;
    };
    // One leading apostrophe is taken off and the rest is kept untouched: "'0012" keeps its zeros
    // and "''x" becomes "'x". An apostrophe alone is an empty literal text, which is a different
    // kind from an empty cell.
    const Case cases[] = {
        {u"'12,5", CellValue::LiteralText, u"12,5", 0}, {u"'", CellValue::LiteralText, u"", 0},
        {u"''x", CellValue::LiteralText, u"'x", 0},     {u"'0012", CellValue::LiteralText, u"0012", 0},
        {u"12,5", CellValue::Number, u"", 12.5},        {u"-3", CellValue::Number, u"", -3},
        {u"VLTOTAL", CellValue::Text, u"VLTOTAL", 0},   {u"", CellValue::Empty, u"", 0},
    };
    SpreadsheetApplication app;
    Worksheet& sheet = app.AddWorkbook().Item(1);
    for (const Case& c : cases) {
        const QString entered = QString::fromUtf16(c.entered);
        // Each case starts from a filled cell, so an entry that left the old value in place, above
        // all the empty one, would be noticed.
        sheet.SetCell(1, 1, QStringLiteral("'before"));
        sheet.SetCell(1, 1, entered);
        const CellValue value = sheet.Cell(1, 1);
        EXPECT_EQ(value.kind, c.kind) << entered.toStdString();
        EXPECT_EQ(value.text, QString::fromUtf16(c.text)) << entered.toStdString();
        EXPECT_EQ(value.number, c.number) << entered.toStdString();
    }
}

TEST(SpreadsheetApplication, WorksheetNamesFollowSpreadsheetRules)
{
    SpreadsheetApplication app;
    // The second sheet is renamed while the first keeps its default name, Planilha1, to clash
    // with.
    app.SetSheetsInNewWorkbook(2);
    Workbook& book = app.AddWorkbook();
    Worksheet& sheet = book.Item(2);
    // 31 characters is the longest name accepted. "PLANILHA2" is free because the sheet has
    // already given up its default name, and an apostrophe is allowed inside a name.
    const QString accepted[] = {QStringLiteral("DadosQXPEDIECFCESTA"), QString(31, u'a'), QStringLiteral("Preço médio"),
                                QStringLiteral("PLANILHA2"), QStringLiteral("it's")};
    for (const QString& name : accepted) {
        EXPECT_EQ(ErrorOf([&] { sheet.SetName(name); }), QString()) << name.toStdString();
        EXPECT_EQ(sheet.Name(), name);
    }
    // Refused are an empty name, 32 characters, each of the seven forbidden characters, an
    // apostrophe at either end, and the name of another sheet in any case.
    const QString refused[] = {QString(),
                               QString(32, u'a'),
                               QStringLiteral("a[b"),
                               QStringLiteral("a]b"),
                               QStringLiteral("a:b"),
                               QStringLiteral("a*b"),
                               QStringLiteral("a?b"),
                               QStringLiteral("a/b"),
                               QStringLiteral("a\\b"),
                               QStringLiteral("'ab"),
                               QStringLiteral("ab'"),
                               QStringLiteral("planilha1")}; // sheet 1's name in other case
    for (const QString& name : refused) {
        EXPECT_NE(ErrorOf([&] { sheet.SetName(name); }), QString()) << name.toStdString();
        // A refused name leaves the last accepted one in place.
        EXPECT_EQ(sheet.Name(), QStringLiteral("it's"));
    }
    EXPECT_EQ(ErrorOf([&] { sheet.SetName(QStringLiteral("Planilha1")); }),
              QStringLiteral("Já existe uma planilha com o nome \"Planilha1\" nesta pasta de trabalho."));
}

TEST(SpreadsheetApplication, RefusesCellsOutsideAWorksheet)
{
    SpreadsheetApplication app;
    Worksheet& sheet = app.AddWorkbook().Item(1);
    // The last column is still inside: 16384 is accepted and 16385 is refused below.
    sheet.SetCell(1, Worksheet::kMaxColumns, QStringLiteral("'last"));
    EXPECT_EQ(sheet.Cell(1, Worksheet::kMaxColumns).text, QStringLiteral("last"));
    EXPECT_EQ(ErrorOf([&] { sheet.SetCell(Worksheet::kMaxRows + 1, 1, QStringLiteral("'x")); }),
              QStringLiteral(
                  "A linha 1048577 não cabe na planilha \"Planilha1\": uma planilha tem no máximo 1048576 linhas."));
    EXPECT_EQ(
        ErrorOf([&] { sheet.SetCell(1, Worksheet::kMaxColumns + 1, QStringLiteral("'x")); }),
        QStringLiteral("A coluna 16385 não cabe na planilha \"Planilha1\": uma planilha tem no máximo 16384 colunas."));
    // Rows count from 1, so row 0 is refused too.
    EXPECT_NE(ErrorOf([&] { sheet.SetCell(0, 1, QStringLiteral("'x")); }), QString());
    // Still the one row written at the start: a refused cell does not stretch the sheet, not even
    // the one at row 1048577.
    EXPECT_EQ(sheet.RowCount(), 1);
}

// The three sheets are one with data, one just renamed and one left alone, since empty sheets have
// to be in the file too, in order and by name.
TEST(SpreadsheetApplication, SavesAWorkbookThatAnotherReaderOpens)
{
    BrazilianLocale locale;
    QTemporaryDir folder;
    SpreadsheetApplication app;
    app.SetSheetsInNewWorkbook(3);
    Workbook& book = app.AddWorkbook();
    Worksheet& first = book.Item(1);
    first.SetName(QStringLiteral("Dados Ção"));
    first.SetCell(1, 1, QStringLiteral("VALOR"));
    first.SetCell(1, 2, QStringLiteral("NOME"));
    first.SetCell(1, 3, QStringLiteral("QT"));
    // Row 2 holds literal texts: one that looks like a number, an empty one, and one with
    // characters that XML must escape. The 3,25 in row 3 has no apostrophe and so becomes a
    // number.
    first.SetCell(2, 1, QStringLiteral("'12,5"));
    first.SetCell(2, 2, QStringLiteral("'"));
    first.SetCell(2, 3, QStringLiteral("'<&> \"ç\""));
    first.SetCell(3, 3, QStringLiteral("3,25"));
    book.Item(2).SetName(QStringLiteral("Vazia"));

    // Blanks and accented letters in the path check that the file name is encoded for the file
    // system.
    const QString path = folder.filePath(QStringLiteral("pasta com acentuação.xlsx"));
    book.SaveAs(path);
    EXPECT_EQ(book.FullName(), path);
    EXPECT_TRUE(book.Saved());

    const auto sheets = ReadWorkbook(path);
    ASSERT_EQ(SheetNames(sheets),
              (QStringList{QStringLiteral("Dados Ção"), QStringLiteral("Vazia"), QStringLiteral("Planilha3")}));
    const auto& read = sheets[0];
    EXPECT_EQ(read.Row(1), (QStringList{QStringLiteral("VALOR"), QStringLiteral("NOME"), QStringLiteral("QT")}));
    EXPECT_EQ(read.Row(2), (QStringList{QStringLiteral("12,5"), QString(), QStringLiteral("<&> \"ç\"")}));
    // Literal texts are stored as strings with the text format "@", so a spreadsheet that opens
    // the file does not turn 12,5 back into a number.
    for (int column : {1, 3}) {
        EXPECT_EQ(read.At(2, column)->type, QStringLiteral("s"));
        EXPECT_EQ(read.At(2, column)->numberFormat, QStringLiteral("@"));
    }
    // An empty literal text stays a blank cell in the text format.
    ASSERT_NE(read.At(2, 2), nullptr);
    EXPECT_FALSE(read.At(2, 2)->hasValue);
    EXPECT_EQ(read.At(2, 2)->numberFormat, QStringLiteral("@"));
    EXPECT_EQ(read.At(3, 3)->type, QStringLiteral("n"));
    // Numbers are stored with a period whatever the locale: the 3,25 entered above is 3.25 in the
    // file.
    EXPECT_EQ(read.At(3, 3)->text, QStringLiteral("3.25"));
    EXPECT_TRUE(sheets[1].cells.empty());
    EXPECT_TRUE(sheets[2].cells.empty());
}

// The save reads the archive back and counts each worksheet's rows: rows of one cell of any
// kind, gaps between them and a row of empty literal texts all count as written.
TEST(SpreadsheetApplication, SparseRowsOfEveryKindPassTheReadBack)
{
    QTemporaryDir folder;
    SpreadsheetApplication app;
    Workbook& book = app.AddWorkbook();
    Worksheet& sheet = book.Item(1);
    // Row 1 holds nothing but two empty literal texts and still counts as a filled row.
    sheet.SetCell(1, 1, QStringLiteral("'"));
    sheet.SetCell(1, 2, QStringLiteral("'"));
    sheet.SetCell(3, 4, 2.5);
    sheet.SetCell(5, 1, QStringLiteral("texto"));
    sheet.SetCell(7, 1, QStringLiteral("'x"));
    sheet.SetCell(7, 1, QString()); // emptied again: no row
    // Rows 1, 3 and 5 are counted. Row 7 was filled and emptied again, so it must be missing from
    // both the count and the file, or the two would disagree at the save.
    EXPECT_EQ(sheet.FilledRowCount(), 3);
    const QString path = folder.filePath(QStringLiteral("esparsa.xlsx"));
    EXPECT_EQ(ErrorOf([&] { book.SaveAs(path); }), QString());
    const auto sheets = ReadWorkbook(path);
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0].Row(5), QStringList{QStringLiteral("texto")});
    // The cell in column 4 is at index 3 of the row's list, after the three empty columns before
    // it.
    EXPECT_EQ(sheets[0].Row(3).value(3), QStringLiteral("2.5"));
}

TEST(SpreadsheetApplication, AFailedSaveNamesTheFileAndKeepsTheOldOne)
{
    QTemporaryDir folder;
    const QString existing = folder.filePath(QStringLiteral("old.xlsx"));
    WriteBytes(existing, "old content");
    SpreadsheetApplication app;
    Workbook& book = smallWorkbook(app);

    const QString sub = folder.filePath(QStringLiteral("pasta"));
    ASSERT_TRUE(QDir().mkdir(sub));
    // Three targets that cannot be written: a folder where the file should go, a file in a folder
    // that does not exist, and a path that runs through an ordinary file.
    QStringList targets{sub, folder.filePath(QStringLiteral("missing/new.xlsx")),
                        existing + QStringLiteral("/new.xlsx")};
    QString message;
    {
        // Kept to this block, because the saves further down need the space again.
        FullDisk full;
        message = ErrorOf([&] { book.SaveAs(existing); });
    }
    EXPECT_TRUE(
        message.startsWith(QStringLiteral("Não foi possível gravar o arquivo ") + existing + QStringLiteral(":")))
        << message.toStdString();
    for (const QString& target : targets) {
        message = ErrorOf([&] { book.SaveAs(target); });
        EXPECT_TRUE(
            message.startsWith(QStringLiteral("Não foi possível gravar o arquivo ") + target + QStringLiteral(":")))
            << message.toStdString();
    }
    // After all four failures the old content is untouched, the workbook has not taken any of the
    // paths as its own, and no temporary file is left behind, hidden ones included.
    EXPECT_EQ(ReadBytes(existing), QByteArray("old content"));
    EXPECT_TRUE(book.FullName().isEmpty());
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("old.xlsx")});
    EXPECT_TRUE(QDir(sub).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    // Replacing an existing file leaves only the new workbook, with the user's usual mode.
    book.SaveAs(existing);
    EXPECT_EQ(SheetNames(ReadWorkbook(existing)), QStringList{QStringLiteral("Dados")});
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("old.xlsx")});
    // The mask can be read only by setting it, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(existing).constData(), &status), 0);
    // A new file gets 0666 less the mask: with a mask of 022 that is 0644. A mode left over from a
    // private temporary file would fail here.
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
}

// Run as an ordinary user: permissions do not bind the superuser. Nobody may write the
// first file; the folder of the second is read-only.
TEST(SpreadsheetApplication, ATargetTheUserMayNotReplaceIsReportedAndStaysAsItWas)
{
    // This branch runs in the step started further down, as the ordinary user. It takes its paths
    // from the environment and returns before the set-up, which belongs to the first run.
    if (InOrdinaryUserStep()) {
        SpreadsheetApplication app;
        for (const char* name : {"NUVEXO_TEST_FILE", "NUVEXO_TEST_IN_READ_ONLY_FOLDER"}) {
            const QString target = qEnvironmentVariable(name);
            const QString message = ErrorOf([&] { smallWorkbook(app).SaveAs(target); });
            EXPECT_TRUE(message.startsWith(QStringLiteral("Não foi possível gravar o arquivo ") + target + u':'))
                << message.toStdString();
        }
        return;
    }
    QTemporaryDir folder;
    // QTemporaryDir creates a folder that only its owner may enter; the ordinary user has to pass
    // through it to reach the targets.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
    const QString shared = folder.filePath(QStringLiteral("shared"));
    const QString file = shared + QStringLiteral("/vendas.xlsx");
    WriteBytes(file, "old content");
    // The user gets the folder but not the file in it. Replacing the file through the folder would
    // therefore be possible, and the save has to refuse because the file itself may not be
    // written.
    GiveToOrdinaryUser(shared);
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0); // the superuser's
    const QString locked = folder.filePath(QStringLiteral("locked"));
    const QString inLocked = locked + QStringLiteral("/vendas.xlsx");
    WriteBytes(inLocked, "old content");
    // The reverse case: the file belongs to the user, but its folder becomes read-only, so no new
    // file can be put beside it or in its place.
    GiveToOrdinaryUser(locked);
    GiveToOrdinaryUser(inLocked);
    ::chmod(QFile::encodeName(locked).constData(), 0555);

    // The cache folder is moved to one the user may write, so a lack of room for work files is not
    // what makes the saves fail.
    RunStepAsOrdinaryUser({{QStringLiteral("NUVEXO_TEST_FILE"), file},
                           {QStringLiteral("NUVEXO_TEST_IN_READ_ONLY_FOLDER"), inLocked},
                           {QStringLiteral("XDG_CACHE_HOME"), shared}});
    ::chmod(QFile::encodeName(locked).constData(), 0700);
    // Besides the content, each folder must hold just the workbook, so the refused saves left
    // nothing next to it.
    for (const QString& target : {file, inLocked}) {
        EXPECT_EQ(ReadBytes(target), QByteArray("old content"));
        EXPECT_EQ(Entries(QFileInfo(target).path()), QStringList{QStringLiteral("vendas.xlsx")});
    }
    EXPECT_EQ(Mode(file), 0644u);
}

TEST(SpreadsheetApplication, ShowingAnUnsavedWorkbookWritesAPrivateCopy)
{
    SpreadsheetApplication app;
    QStringList opened;
    // Stands in for the program that would open the file and notes the path it was given.
    app.SetFileOpener([&opened](const QString& path) { opened << path; });
    smallWorkbook(app);
    app.SetVisible(true);
    EXPECT_TRUE(app.Visible());
    ASSERT_EQ(opened.size(), 1);
    const QString copy = opened.front();
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &status), 0);
    // The copy can hold data the user never chose to store, so the file and the folder around it
    // are open to their owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(copy).absolutePath()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(SheetNames(ReadWorkbook(copy)), QStringList{QStringLiteral("Dados")});
    EXPECT_TRUE(app.WorkbookItem(1).FullName().isEmpty()); // still never saved by the user
    // The copy is not inside a folder the test owns, so the test has to remove it itself.
    QDir(QFileInfo(copy).absolutePath()).removeRecursively();
}

// Sets the modification time of the path itself, links not followed, that many hours back.
void MakeOlder(const QString& path, int hours)
{
    // utimensat takes the access time first and the modification time second; both are set to the
    // same moment.
    const timespec times[2] = {{std::time(nullptr) - hours * 3600, 0}, {std::time(nullptr) - hours * 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Sets up old and recent entries of each kind, runs the removal once and compares what is left.
// The old ones are 30 or 48 hours old, past the limit of a day.
TEST(SpreadsheetApplication, PrivateCopiesWorkFoldersAndStagedFilesOlderThanADayAreRemovedAtTheNextStart)
{
    QTemporaryDir root;
    // Both folders lie under the test's own root, so the removal cannot touch the user's real
    // temporary files or cache.
    const QString temp = root.filePath(QStringLiteral("tmp")), cache = root.filePath(QStringLiteral("cache"));
    ASSERT_TRUE(QDir().mkpath(temp));
    // Saved so that the variables can be put back; the value of an unset one is null, which is
    // told apart from an empty one below.
    const QByteArray savedTemp = qgetenv("TMPDIR"), savedCache = qgetenv("XDG_CACHE_HOME");
    qputenv("TMPDIR", QFile::encodeName(temp));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));

    // A copy shown by an earlier run, two days old.
    QString shown;
    {
        // The application is gone at the end of this block but its copy stays on disk, which is
        // the state the removal is meant for.
        SpreadsheetApplication app;
        app.SetFileOpener([&shown](const QString& path) { shown = path; });
        smallWorkbook(app);
        app.SetVisible(true);
    }
    const QString oldCopy = QFileInfo(shown).absolutePath();
    // Confirms that the copy's folder went directly into the redirected temporary folder;
    // otherwise the test would age and look for the wrong one.
    ASSERT_EQ(QFileInfo(oldCopy).absolutePath(), temp);
    MakeOlder(shown, 48);
    MakeOlder(oldCopy, 48);
    // An old folder whose copy was written again today is still in use.
    const QString reused = temp + QStringLiteral("/nuvexo-reused");
    WriteBytes(reused + QStringLiteral("/Pasta1.xlsx"), "x");
    // The folder is aged after its file is written, because creating a file renews the time of its
    // folder. The file keeps today's time, and that alone has to save the folder.
    MakeOlder(reused, 48);
    const QString fresh = temp + QStringLiteral("/nuvexo-fresh1");
    WriteBytes(fresh + QStringLiteral("/Pasta1.xlsx"), "x");
    // Old enough, but without the nuvexo- prefix, so it is kept.
    const QString notOurs = temp + QStringLiteral("/outros-123456");
    WriteBytes(notOurs + QStringLiteral("/a"), "x");
    // The link has the prefix and the age but points to a folder that is not ours. It is neither
    // removed nor followed, which the check of the target's contents confirms.
    const QString link = temp + QStringLiteral("/nuvexo-link12");
    ASSERT_TRUE(QFile::link(notOurs, link));
    for (const QString& path : {notOurs + QStringLiteral("/a"), notOurs, link})
        MakeOlder(path, 48);
    const QString work = cache + QStringLiteral("/Nuvexo/.nuvexo-work-abcdef");
    ASSERT_TRUE(QDir().mkpath(work));
    MakeOlder(work, 30);
    const QString staged = cache + QStringLiteral("/Nuvexo/.nuvexo-staged-abcdefgh");
    WriteBytes(staged, "a save killed before its last step");
    MakeOlder(staged, 30);
    QStringList kept{QStringLiteral("nuvexo-fresh1"), QStringLiteral("nuvexo-link12"), QStringLiteral("nuvexo-reused"),
                     QStringLiteral("outros-123456")};
    // Only the superuser can give files away, so this case is left out in an ordinary run.
    if (RunsAsSuperuser()) { // another user's old folder
        const QString theirs = temp + QStringLiteral("/nuvexo-theirs");
        WriteBytes(theirs + QStringLiteral("/Pasta1.xlsx"), "x");
        GiveToOrdinaryUser(theirs);
        MakeOlder(theirs + QStringLiteral("/Pasta1.xlsx"), 48);
        MakeOlder(theirs, 48);
        // Put before "outros-123456" to keep the list in the order of names in which it is
        // compared.
        kept.insert(3, QStringLiteral("nuvexo-theirs"));
    }

    // Runs while both variables still point into the test's root, and they are restored straight
    // after it.
    SpreadsheetApplication::RemoveStaleFiles();
    qputenv("TMPDIR", savedTemp);
    qputenv("XDG_CACHE_HOME", savedCache);
    // qputenv with a null value leaves the variable set but empty, so one that was not set before
    // has to be removed.
    if (savedTemp.isNull())
        qunsetenv("TMPDIR");
    if (savedCache.isNull())
        qunsetenv("XDG_CACHE_HOME");

    EXPECT_EQ(Entries(temp), kept);
    EXPECT_EQ(Entries(notOurs), QStringList{QStringLiteral("a")});
    // Both the work folder and the staged file are gone from the cache.
    EXPECT_EQ(Entries(cache + QStringLiteral("/Nuvexo")), QStringList());
}

TEST(SpreadsheetApplication, ShowingASavedWorkbookOpensTheSavedFile)
{
    QTemporaryDir folder;
    SpreadsheetApplication app;
    QStringList opened;
    app.SetFileOpener([&opened](const QString& path) { opened << path; });
    Workbook& book = smallWorkbook(app);
    const QString path = folder.filePath(QStringLiteral("venda.xlsx"));
    book.SaveAs(path);
    book.Item(1).SetCell(3, 1, QStringLiteral("'8")); // changed after the save: shown as it is now
    // The workbook already has a path, so showing it writes the change to that file and opens it,
    // and no private copy is made.
    app.SetVisible(true);
    EXPECT_EQ(opened, QStringList{path});
    // Row 3 was set after SaveAs, so finding it in the file proves that showing saved again.
    EXPECT_EQ(ReadWorkbook(path).at(0).Row(3), QStringList{QStringLiteral("8")});
}

TEST(SpreadsheetApplication, ClosingAndQuittingReleaseTheWorkbooks)
{
    SpreadsheetApplication app;
    smallWorkbook(app);
    smallWorkbook(app);
    SpreadsheetObject& object = app;
    // Close on the collection closes all the workbooks, and the application can still take a new
    // one afterwards.
    AsObject(object.Get(u"Workbooks"))->Call(u"Close");
    EXPECT_EQ(app.WorkbookCount(), 0);
    smallWorkbook(app);
    object.Call(u"Quit");
    EXPECT_EQ(app.WorkbookCount(), 0);
    // After Quit a member asked for by name throws, while the typed WorkbookCount above still
    // answers with 0.
    EXPECT_EQ(ErrorOf([&] { object.Get(u"Workbooks"); }),
              QStringLiteral("O aplicativo de planilhas já foi encerrado."));
}
