/*
 * Runs the export against a scripted window and a fake desktop, then reads the saved files back to
 * check their sheets, texts and order. The fixture holds a small sales set and an empty one;
 * ScriptedHost supplies the chosen file and the answer and logs each request, so a test can also
 * prove that a step was not reached. ExcelApp is global and outlives a test, so the fixture clears
 * it and restores the plain factory after each one. The failure tests look at the application left
 * behind to see how far the export got.
 */
#include "export/WorkbookExport.h"
#include "platform/system/Error.h"
#include "snapshot/SaleSnapshot.h"
#include "testsupport/core/BrazilianLocale.h"
#include "testsupport/core/FakeDesktop.h"
#include "testsupport/core/Probes.h"
#include "testsupport/core/StoreFixture.h"
#include "testsupport/core/WorkbookReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

// Answers the save dialog and the question from a script and logs what the export asked.
class ScriptedHost : public ExportHost {
public:
    std::optional<QString> ChooseSaveFile(const SaveFileRequest& request) override
    {
        // The three fields of the request go into one line, so a single comparison with
        // kExpectedSave checks the folder, the suffix and the filter.
        log << QStringLiteral("save: %1 | %2 | %3").arg(request.initialFolder, request.defaultSuffix, request.filter);
        return file;
    }
    void SetFeedback(const QString& text) override { log << QStringLiteral("feedback: ") + text; }
    QString Ask(const QString& question) override
    {
        log << QStringLiteral("ask: ") + question;
        return answer;
    }
    ExportProgress& Progress() override { return progress; }

    // Left without a value, this stands for an operator who cancels the dialog.
    std::optional<QString> file;
    // The default answer closes the application, so a test that wants it to stay open must say
    // "Sim".
    QString answer = QStringLiteral("Não");
    QStringList log;
    NoProgress progress;
};

// A record set of the given fields over fixed rows, opened.
class Set {
public:
    // The field list is used twice: to define the record set and to name the result columns, which
    // must match it in order. Each row must therefore give its values in that same order.
    Set(const QString& name, std::vector<FieldDef> fields, std::vector<std::vector<DbValue>> rows) : set_(name, fields)
    {
        ResultSet result;
        for (const FieldDef& field : fields)
            result.columns.push_back({field.name, ColumnType::Untyped, QString()});
        result.rows = std::move(rows);
        // The lambda holds its own copy of the result, so the rows remain available after the
        // constructor returns and each call hands out the same ones.
        set_.SetProvider([result] { return result; });
        set_.Open();
    }
    // Lets a test write sales_->Eof() as if it held the record set itself; get() gives the pointer
    // that the export takes.
    RecordSet* operator->() { return &set_; }
    RecordSet* get() { return &set_; }

private:
    RecordSet set_;
};

std::vector<FieldDef> saleFields()
{
    return {{QStringLiteral("ID"), FieldKind::Integer},
            {QStringLiteral("VALOR"), FieldKind::Float},
            {QStringLiteral("NOME"), FieldKind::String, 20}};
}

const QString kExpectedSave = QStringLiteral("save: /home/maria/Área de Trabalho | xlsx | Excel file (*.xlsx)");

class WorkbookExport : public ::testing::Test {
protected:
    void TearDown() override
    {
        // A filled workbook still refers to the records of the fixture's sets. The application
        // must go here, before those members are destroyed.
        ExcelApp.reset();
        // The factory is global too; without this, a test that installs its own would shape the
        // workbooks of the tests after it.
        SetSpreadsheetFactory({});
    }

    // Gives the decimal comma the tests expect, as in "12,5". Being declared first, it is in force
    // before the sets are built and until after they are destroyed.
    BrazilianLocale locale_;
    FakeDesktop desktop_{QStringLiteral("/home/maria/Área de Trabalho")};
    QTemporaryDir folder_;
    // The second record carries the two delicate values: a null number, and a text with leading
    // zeros that a conversion to a number would turn into 12.
    Set sales_{
        QStringLiteral("cdsVENDA"),
        saleFields(),
        {{std::int64_t(1), 12.5, QStringLiteral("Café")}, {std::int64_t(2), std::monostate(), QStringLiteral("0012")}}};
    Set empty_{QStringLiteral("cdsVAZIO"), {{QStringLiteral("ID"), FieldKind::Integer}}, {}};
};

} // namespace

TEST(NomePlanilha, ReplacesEveryLowerCaseCds)
{
    // "cdscds" shows that each occurrence is replaced and not just a prefix, "xcdsy" that the
    // position does not matter, and "CDSQX" that capitals are left alone.
    const std::pair<const char*, const char*> cases[] = {
        {"cdsQXPEDIECF", "DadosQXPEDIECF"},
        {"cdsQXPRESTECF", "DadosQXPRESTECF"},
        {"cdscds", "DadosDados"},
        {"xcdsy", "xDadosy"},
        {"CDSQX", "CDSQX"},
        {"", ""},
    };
    for (const auto& [name, sheet] : cases)
        EXPECT_EQ(NomePlanilha(QString::fromUtf8(name)), QString::fromUtf8(sheet)) << name;
}

TEST(ExportedRecordSets, ReceivablesHeaderItemsThenTheBasketWhileItsFlagIsOn)
{
    TdmDados dados;
    // Pointers are compared, so the test fixes both which sets are exported and their order,
    // without any data being loaded.
    EXPECT_EQ(ExportedRecordSets(dados, false),
              (std::vector<RecordSet*>{&dados.cdsQXPRESTECF, &dados.cdsQXPEDCECF, &dados.cdsQXPEDIECF}));
    EXPECT_EQ(ExportedRecordSets(dados, true),
              (std::vector<RecordSet*>{&dados.cdsQXPRESTECF, &dados.cdsQXPEDCECF, &dados.cdsQXPEDIECF,
                                       &dados.cdsQXPEDIECFCESTA}));
}

TEST_F(WorkbookExport, WritesOneLiteralTextRowPerRecordUnderTheFieldNames)
{
    ScriptedHost host;
    host.file = folder_.filePath(QStringLiteral("venda.xlsx"));
    host.answer = QStringLiteral("Sim");
    ExportWorkbook({sales_.get(), empty_.get()}, host);

    // The log also fixes the sequence: the success text appears before the question whether to
    // open the file.
    EXPECT_EQ(host.log,
              (QStringList{kExpectedSave,
                           QStringLiteral("feedback: Arquivo ") + *host.file + QStringLiteral(" salvo com sucesso."),
                           QStringLiteral("ask: Deseja abrir o arquivo?")}));
    EXPECT_EQ(desktop_.opened, QStringList{*host.file});
    ASSERT_TRUE(ExcelApp);
    EXPECT_TRUE(ExcelApp->Visible());
    // The export reads each set to its end and leaves it there; the empty set is at its end from
    // the start.
    EXPECT_TRUE(sales_->Eof());
    EXPECT_TRUE(empty_->Eof());

    const auto sheets = ReadWorkbook(*host.file);
    ASSERT_EQ(SheetNames(sheets), (QStringList{QStringLiteral("DadosVENDA"), QStringLiteral("DadosVAZIO")}));
    const ReadSheet& sales = sheets[0];
    EXPECT_EQ(sales.RowCount(), 3);
    EXPECT_EQ(sales.Row(1), (QStringList{QStringLiteral("ID"), QStringLiteral("VALOR"), QStringLiteral("NOME")}));
    EXPECT_EQ(sales.Row(2), (QStringList{QStringLiteral("1"), QStringLiteral("12,5"), QStringLiteral("Café")}));
    EXPECT_EQ(sales.Row(3), (QStringList{QStringLiteral("2"), QString(), QStringLiteral("0012")}));
    for (const auto& [position, cell] : sales.cells) {
        // Positions are row and column, so 3, 2 is VALOR of the second record. Its cell exists
        // with the text format but without a value, unlike a cell that was not written.
        if (position == std::pair{3, 2}) { // the null: the apostrophe alone
            EXPECT_FALSE(cell.hasValue);
            EXPECT_EQ(cell.numberFormat, QStringLiteral("@"));
        } else {
            EXPECT_EQ(cell.type, QStringLiteral("s")) << position.first << "," << position.second;
        }
    }
    // A set without records still gets its sheet and its header row.
    EXPECT_EQ(sheets[1].RowCount(), 1);
    EXPECT_EQ(sheets[1].Row(1), QStringList{QStringLiteral("ID")});
}

TEST_F(WorkbookExport, ASecondExportWritesEveryRecordAgain)
{
    for (const char* name : {"first.xlsx", "second.xlsx"}) {
        ScriptedHost host;
        host.file = folder_.filePath(QString::fromUtf8(name));
        // The first pass leaves the set at its end, so the second gives three rows only if the
        // export goes back to the first record by itself.
        ExportWorkbook({sales_.get()}, host);
        const auto sheets = ReadWorkbook(*host.file);
        ASSERT_EQ(sheets.size(), 1u) << name;
        EXPECT_EQ(sheets[0].RowCount(), 3) << name;
        EXPECT_EQ(sheets[0].Row(3).value(2), QStringLiteral("0012")) << name;
    }
}

TEST_F(WorkbookExport, SaveAndAnswerDecideWhatIsWrittenShownAndClosed)
{
    struct Case {
        bool save;
        const char* answer;
    };
    // Cancelling the dialog does not end the export: the question still follows, and "Sim" then
    // shows the unsaved workbook. The empty answer checks that whatever is not "Sim" closes the
    // application.
    const Case cases[] = {{true, "Sim"}, {true, "Não"}, {false, "Sim"}, {false, "Não"}, {false, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.save ? "saved, " : "cancelled, ") + c.answer);
        QTemporaryDir target;
        ScriptedHost host;
        const QString file = target.filePath(QStringLiteral("venda.xlsx"));
        if (c.save)
            host.file = file;
        host.answer = QString::fromUtf8(c.answer);
        // The fake desktop is shared by all passes of the loop, so the files opened in the
        // previous one must be forgotten first.
        desktop_.opened.clear();
        ExportWorkbook({sales_.get()}, host);

        const bool shown = host.answer == QStringLiteral("Sim");
        EXPECT_EQ(QFileInfo::exists(file), c.save);
        EXPECT_EQ(host.log.filter(QStringLiteral("feedback:")).size(), c.save ? 1 : 0);
        EXPECT_EQ(host.log.back(), QStringLiteral("ask: Deseja abrir o arquivo?"));
        EXPECT_EQ(bool(ExcelApp), shown);
        // An assertion and not an expectation, because the lines below index the first opened
        // file.
        ASSERT_EQ(desktop_.opened.size(), shown ? 1 : 0);
        if (shown) {
            // When the save was cancelled, the workbook shown comes from a file outside the target
            // folder.
            EXPECT_TRUE(c.save ? desktop_.opened[0] == file : !desktop_.opened[0].startsWith(target.path()));
            EXPECT_EQ(SheetNames(ReadWorkbook(desktop_.opened[0])), QStringList{QStringLiteral("DadosVENDA")});
            // That file lies in a folder the test did not create, so no QTemporaryDir removes it.
            if (!c.save)
                QDir(QFileInfo(desktop_.opened[0]).absolutePath()).removeRecursively();
        }
    }
}

TEST_F(WorkbookExport, SheetsBeyondTheSetsAreLeftUnnamedAndEmpty)
{
    SetSpreadsheetFactory([] {
        auto app = std::make_unique<SpreadsheetApplication>();
        // Four sheets for two sets: the first two are named and filled, and the last two must keep
        // their default names and stay empty.
        app->SetSheetsInNewWorkbook(4);
        return app;
    });
    ScriptedHost host;
    host.file = folder_.filePath(QStringLiteral("venda.xlsx"));
    ExportWorkbook({sales_.get(), empty_.get()}, host);
    const auto sheets = ReadWorkbook(*host.file);
    EXPECT_EQ(SheetNames(sheets), (QStringList{QStringLiteral("DadosVENDA"), QStringLiteral("DadosVAZIO"),
                                               QStringLiteral("Planilha3"), QStringLiteral("Planilha4")}));
    ASSERT_EQ(sheets.size(), 4u);
    EXPECT_TRUE(sheets[2].cells.empty());
    EXPECT_TRUE(sheets[3].cells.empty());
}

TEST_F(WorkbookExport, FailuresEndTheExportWhereTheyHappen)
{
    // The user name cannot be read: no dialog, the filled workbook stays in the hidden application.
    desktop_.failUser = true;
    ScriptedHost host;
    host.file = folder_.filePath(QStringLiteral("venda.xlsx"));
    EXPECT_EQ(ErrorOf([&] { ExportWorkbook({sales_.get()}, host); }),
              QStringLiteral("System Error.  Code: 2.\nNo such file or directory"));
    // An empty log places the reading of the user name before the save dialog.
    EXPECT_TRUE(host.log.isEmpty());
    ASSERT_TRUE(ExcelApp);
    EXPECT_FALSE(ExcelApp->Visible());
    // Row 2, column 3 is NOME of the first record: the workbook was already filled when the error
    // came, and ExcelApp still holds it.
    EXPECT_EQ(ExcelApp->WorkbookItem(1).Item(1).Cell(2, 3).text, QStringLiteral("Café"));
    desktop_.failUser = false;

    // The file cannot be written: no feedback, no question, the old file intact.
    const QString existing = folder_.filePath(QStringLiteral("pasta"));
    // A folder that already bears the chosen name cannot be replaced by a file, so the save fails
    // after the dialog has been answered.
    ASSERT_TRUE(QDir().mkdir(existing));
    ScriptedHost unwritable;
    unwritable.file = existing;
    const QString message = ErrorOf([&] { ExportWorkbook({sales_.get()}, unwritable); });
    EXPECT_TRUE(message.startsWith(QStringLiteral("Não foi possível gravar o arquivo ") + existing))
        << message.toStdString();
    EXPECT_EQ(unwritable.log, QStringList{kExpectedSave});
    EXPECT_TRUE(ExcelApp);
}

TEST_F(WorkbookExport, ASetWiderThanAWorksheetFailsBeforeAnyCellIsWritten)
{
    std::vector<FieldDef> fields;
    std::vector<DbValue> row;
    // The loop includes the limit itself, which gives 16385 fields, one more than the 16384
    // columns.
    for (int i = 0; i <= Worksheet::kMaxColumns; ++i) {
        fields.push_back({QStringLiteral("F%1").arg(i), FieldKind::Integer});
        row.push_back(std::int64_t(i));
    }
    Set wide(QStringLiteral("cdsLARGO"), fields, {row});
    ScriptedHost host;
    // The set that fits comes first on purpose. Its sheet must stay empty as well, which shows
    // that the sizes of all the sets are checked before the first one is written.
    EXPECT_EQ(ErrorOf([&] {
                  ExportWorkbook({sales_.get(), wide.get()}, host);
              }),
              QStringLiteral("cdsLARGO tem 16385 campos, mais que as 16384 colunas de uma planilha."));
    ASSERT_TRUE(ExcelApp);
    const Workbook& book = ExcelApp->WorkbookItem(1);
    EXPECT_EQ(book.Count(), 2);
    EXPECT_EQ(ExcelApp->WorkbookItem(1).Item(1).RowCount(), 0);
    // The sheets for both sets exist by then, but still with their default names, so the check
    // falls between adding the sheets and naming them.
    EXPECT_EQ(ExcelApp->WorkbookItem(1).Item(1).Name(), QStringLiteral("Planilha1"));
    EXPECT_TRUE(host.log.isEmpty());
}

// A worksheet holds the field names and kMaxRows - 1 records: that many fill it, one more is refused
// before any cell is written.
TEST_F(WorkbookExport, ASetOfAsManyRecordsAsAWorksheetHoldsFitsAndOneMoreDoesNot)
{
    // The header takes one of the 1048576 rows, which leaves 1048575 for records. The two passes
    // sit on either side of that limit.
    for (const int records : {Worksheet::kMaxRows - 1, Worksheet::kMaxRows}) {
        SCOPED_TRACE(records);
        Set tall(QStringLiteral("cdsALTO"), {{QStringLiteral("N"), FieldKind::Integer}},
                 std::vector<std::vector<DbValue>>(static_cast<std::size_t>(records), {std::int64_t(7)}));
        SpreadsheetApplication app;
        NoProgress none;
        const QString error = ErrorOf([&] { FillWorkbook(app, {tall.get()}, none); });
        if (records < Worksheet::kMaxRows) {
            // ErrorOf gives an empty text when nothing is thrown.
            EXPECT_EQ(error, QString());
            EXPECT_EQ(app.WorkbookItem(1).Item(1).RowCount(), Worksheet::kMaxRows);
        } else {
            EXPECT_EQ(error, QStringLiteral("cdsALTO tem 1048576 registros, mais que as 1048575 linhas de uma "
                                            "planilha comportam."));
            EXPECT_EQ(app.WorkbookItem(1).Item(1).RowCount(), 0);
        }
    }
}

// The records stay in their set until the file is written, but a text no cell holds is refused as the
// workbook is filled, as a cell set with it would be.
TEST_F(WorkbookExport, ATextLongerThanACellHoldsFailsTheFill)
{
    // The field admits 40000 characters, so it is the cell's limit of 32767 that refuses the text.
    // The short record is in row 2 below the header, which puts the long one, of 32768 characters,
    // in row 3.
    Set notes(QStringLiteral("cdsNOTAS"), {{QStringLiteral("T"), FieldKind::String, 40000}},
              {{QStringLiteral("curta")}, {QString(Worksheet::kMaxTextLength + 1, u'b')}});
    SpreadsheetApplication app;
    NoProgress none;
    EXPECT_EQ(ErrorOf([&] { FillWorkbook(app, {notes.get()}, none); }),
              QStringLiteral("O texto da célula da linha 3, coluna 1 tem mais de 32767 caracteres."));
}

// The texts written are each record's display texts, though the writer's threads make each number's
// text once per value met: many rows over several blocks, more values than are kept at once, nulls,
// both zeros and the scientific forms.
TEST_F(WorkbookExport, TheWrittenRowsAreTheRecordsDisplayTexts)
{
    const double values[] = {12.5, 0.0, -0.0, 1e20, 1.5e-7, -3.25, 7.0 / 3};
    std::vector<std::vector<DbValue>> rows;
    for (int r = 0; r < 2000; ++r) {
        // Odd rows cycle through the seven special values; even rows give 150 different numbers
        // that return every 300 rows, such as 10 / 8.0 + 0.1 = 1.35 for row 10. Each eleventh row,
        // starting with row 0, is null instead.
        const double number = r % 2 ? values[r % 7] : (r % 300) / 8.0 + 0.1;
        rows.push_back({std::int64_t(r), r % 11 == 0 ? DbValue() : DbValue(number), QStringLiteral("Café")});
    }
    Set many(QStringLiteral("cdsMUITOS"), saleFields(), rows);
    SpreadsheetApplication app;
    NoProgress none;
    FillWorkbook(app, {many.get()}, none);
    // A second workbook of the same application is built cell by cell from the display texts and
    // serves as the reference for the filled one.
    Workbook& held = app.AddWorkbook();
    const auto& fields = many->Fields();
    for (std::size_t f = 0; f < fields.size(); ++f)
        held.Item(1).SetCell(1, static_cast<int>(f + 1), fields[f].DisplayName());
    int row = 2;
    // First is needed because FillWorkbook left the set at its end. The apostrophe marks each text
    // as literal, so "12,5" is stored as text just as the export stores it.
    for (many->First(); !many->Eof(); many->Next(), ++row)
        for (std::size_t f = 0; f < fields.size(); ++f)
            held.Item(1).SetCell(row, static_cast<int>(f + 1), QStringLiteral("'") + fields[f].DisplayText());

    const auto sheet = [&](Workbook& book, const char* name) {
        const QString path = folder_.filePath(QString::fromUtf8(name));
        book.SaveAs(path);
        return ArchivePart(path, QStringLiteral("xl/worksheets/sheet1.xml")).value_or(QByteArray());
    };
    const QByteArray expected = sheet(held, "held.xlsx");
    // A part that cannot be read gives an empty array, and two empty arrays would compare as
    // equal; this makes sure that there is content to compare.
    ASSERT_TRUE(expected.contains("12,5"));
    EXPECT_EQ(sheet(app.WorkbookItem(1), "streamed.xlsx"), expected);
}

TEST(WriteWorkbookFile, WritesTheSnapshotWithoutADialog)
{
    StoreFixture store;
    store.AddOneItemSale();
    // Adding a basket row is what turns the basket flag on once the snapshot is loaded, and with
    // it the fourth sheet. Its subtotal fits its figures: 2 x 4.5 = 9.
    store.AddBasketRow({.codprod = 501, .codprodmp = 502, .qtmp = 2, .pvenda = 4.5, .ptabela = 5, .vlsubtotitem = 9});
    TdmDados dados;
    dados.dbLogin.Server = store.ConnectId();
    dados.dbLogin.SetConnected(true);
    const SnapshotLoad load = LoadSaleSnapshot(dados);
    ASSERT_TRUE(load.Loaded()) << load.message.toStdString();
    ASSERT_TRUE(dados.BasketFlag());

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("auditoria.xlsx"));
    WriteWorkbookFile(dados, path);
    const auto sheets = ReadWorkbook(path);
    EXPECT_EQ(SheetNames(sheets),
              (QStringList{QStringLiteral("DadosQXPRESTECF"), QStringLiteral("DadosQXPEDCECF"),
                           QStringLiteral("DadosQXPEDIECF"), QStringLiteral("DadosQXPEDIECFCESTA")}));
    ASSERT_EQ(sheets.size(), 4u);
    EXPECT_EQ(sheets[0].Row(1),
              (QStringList{QStringLiteral("ID"), QStringLiteral("DADOSID"), QStringLiteral("VALOR")}));
    EXPECT_EQ(sheets[0].Row(2).value(2), QStringLiteral("18"));
    EXPECT_EQ(sheets[3].RowCount(), 2);
    // Writing without a window leaves the global application untouched, so a headless run has
    // nothing to close.
    EXPECT_FALSE(ExcelApp);

    QFile::remove(path);
    // A folder now takes the place of the file just removed, which makes the same path unwritable;
    // the error must name it, as no dialog has shown it.
    ASSERT_TRUE(QDir().mkdir(path));
    EXPECT_TRUE(ErrorOf([&] { WriteWorkbookFile(dados, path); }).contains(path));
}
