/*
 * Keeps a spreadsheet model in memory (application, workbooks, worksheets, cells), reached by
 * member names and written out through libxlsxwriter. A named Get or Put checks its arguments and
 * then calls the typed methods, so both ways in share the same rules and errors. Cell writes pass
 * through Worksheet::cellAt, which grows the grid and marks the workbook modified; SaveAs clears
 * that mark, and SetVisible reads it to decide whether to write again. Parents own their children
 * and children hold plain references back, so closing the workbooks or quitting ends the life of
 * the workbook and sheet pointers handed out before.
 */
#include "platform/SpreadsheetApplication.h"

#include "platform/DesktopServices.h"
#include "platform/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace nuvexo {

namespace {

// Compared with QString sizes, so it counts UTF-16 units: a character outside the basic plane
// takes two.
constexpr int MaxTextLength = 32767; // characters a cell holds

// Case is ignored, so "cells" and "CELLS" both reach the branch for "Cells".
bool is(QStringView member, QLatin1StringView name)
{
    return member.compare(name, Qt::CaseInsensitive) == 0;
}

// Throws on every call; the attribute lets functions that return a value end with it and no return
// statement.
[[noreturn]] void fail(const QString& message)
{
    throw Error(message);
}

// The count must match exactly: surplus arguments are refused just as missing ones are.
void expectArguments(SheetArgs args, std::size_t count)
{
    if (args.size() != count)
        fail(QStringLiteral("Número de parâmetros inválido."));
}

// An integer index into a collection of count items, counted from 1.
int itemIndex(SheetArgs args, int count)
{
    expectArguments(args, 1);
    // Only a qint32 passes AsInteger, so an item cannot be picked by its name or by a double such
    // as 2.0.
    const qint32 index = AsInteger(args[0]);
    if (index < 1 || index > count)
        fail(QStringLiteral("Índice fora do intervalo."));
    return index;
}

// POSIX has no call that merely reads the mask: umask returns the old one while setting a new one,
// so the second call puts the old one back.
mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace

void SpreadsheetObject::unknownMember(QStringView member)
{
    fail(QStringLiteral("Nome desconhecido: %1.").arg(member));
}

SpreadsheetObject* AsObject(const SheetValue& value)
{
    // A variant that holds a null object pointer is refused like one that holds no object, so
    // callers can use the result without a check.
    if (auto object = std::get_if<SpreadsheetObject*>(&value); object && *object)
        return *object;
    fail(QStringLiteral("Objeto necessário."));
}

namespace {

// Takes the value only when the variant holds exactly T. Nothing is converted: AsInteger refuses a
// double and AsText refuses a number.
template <typename T>
T valueOf(const SheetValue& value)
{
    if (auto typed = std::get_if<T>(&value))
        return *typed;
    fail(QStringLiteral("Tipo incompatível."));
}

} // namespace

qint32 AsInteger(const SheetValue& value) { return valueOf<qint32>(value); }
QString AsText(const SheetValue& value) { return valueOf<QString>(value); }
bool AsBoolean(const SheetValue& value) { return valueOf<bool>(value); }

// ---- Worksheet

void Worksheet::SetName(const QString& name)
{
    // The checks below all come before name_ changes, so a refused name leaves the sheet and the
    // modified mark as they were.
    static const QString forbidden = QStringLiteral("[]:*?/\\");
    if (name.isEmpty())
        fail(QStringLiteral("O nome da planilha não pode ficar vazio."));
    if (name.size() > 31)
        fail(QStringLiteral("O nome da planilha \"%1\" tem mais de 31 caracteres.").arg(name));
    for (QChar c : name) {
        if (forbidden.contains(c))
            fail(QStringLiteral("O nome da planilha \"%1\" contém o caractere %2, que não é permitido em nomes de "
                                "planilhas (: \\ / ? * [ ]).")
                     .arg(name, c));
    }
    if (name.startsWith(u'\'') || name.endsWith(u'\''))
        fail(QStringLiteral("O nome da planilha \"%1\" não pode começar nem terminar com apóstrofo.").arg(name));
    // The sheet itself is left out of the search, so a name can be changed in case alone, such as
    // "dados" to "Dados".
    if (book_.NameInUse(name, this))
        fail(QStringLiteral("Já existe uma planilha com o nome \"%1\" nesta pasta de trabalho.").arg(name));
    name_ = name;
    book_.MarkModified();
}

// Returns the slot for a 1-based position, creating it if needed. The reference holds only until
// the next call, since growing either vector may move the cells.
Worksheet::StoredCell& Worksheet::cellAt(int row, int column)
{
    if (row < 1 || row > MaxRows)
        fail(QStringLiteral("A linha %1 não cabe na planilha \"%2\": uma planilha tem no máximo %3 linhas.")
                 .arg(row)
                 .arg(name_)
                 .arg(MaxRows));
    if (column < 1 || column > MaxColumns)
        fail(QStringLiteral("A coluna %1 não cabe na planilha \"%2\": uma planilha tem no máximo %3 colunas.")
                 .arg(column)
                 .arg(name_)
                 .arg(MaxColumns));
    // Rows grow only as far as needed and each has its own width: a first write to row 5, column 3
    // leaves four rows without cells and a fifth with three. Existing cells are kept, as the
    // vectors never shrink here.
    if (rows_.size() < static_cast<std::size_t>(row))
        rows_.resize(row);
    auto& cells = rows_[row - 1];
    if (cells.size() < static_cast<std::size_t>(column))
        cells.resize(column);
    // Every cell write passes here, emptying included, so this one call covers them all.
    book_.MarkModified();
    return cells[column - 1];
}

void Worksheet::SetCell(int row, int column, const QString& value)
{
    CellValue::Kind kind = CellValue::Text;
    QStringView text = value;
    // The apostrophe is tested before emptiness and numbers: "'007" keeps the text 007 instead of
    // becoming 7, and a lone "'" gives a literal text of length 0, not an empty cell.
    if (text.startsWith(u'\'')) {
        kind = CellValue::LiteralText;
        text = text.mid(1);
    } else if (text.isEmpty()) {
        kind = CellValue::Empty;
    } else {
        bool isNumber = false;
        // Uses the default QLocale: under Brazilian Portuguese, "1.234,5" becomes 1234.5. Blanks
        // are trimmed for this test only, so a text that is no number keeps them.
        const double number = QLocale().toDouble(text.trimmed(), &isNumber);
        // QLocale also reads words such as "inf" and "nan" as numbers; the finite check leaves
        // those as text.
        if (isNumber && std::isfinite(number)) {
            SetCell(row, column, number);
            return;
        }
    }
    // Checked after the apostrophe is removed and before cellAt, so a text that is too long
    // neither grows the grid nor marks the workbook modified.
    if (text.size() > MaxTextLength)
        fail(QStringLiteral("O texto da célula da linha %1, coluna %2 tem mais de %3 caracteres.")
                 .arg(row)
                 .arg(column)
                 .arg(MaxTextLength));
    StoredCell& cell = cellAt(row, column);
    cell.kind = kind;
    cell.length = 0;
    // Number and offset share storage, so this also overwrites the number a cell may have held.
    cell.offset = 0;
    if (kind == CellValue::Empty)
        return;
    const QByteArray utf8 = text.toUtf8();
    // Texts are only ever appended, so offsets held by other cells stay right. Offsets are stored
    // instead of pointers because the buffer may move as it grows. For "ação" in an empty buffer,
    // offset is 0, length is 6 (bytes, not characters), and the next text starts at 7, after the
    // NUL.
    cell.offset = texts_.size();
    cell.length = static_cast<quint32>(utf8.size());
    texts_.append(utf8.constData(), utf8.size());
    texts_.push_back('\0');
}

void Worksheet::SetCell(int row, int column, double value)
{
    StoredCell& cell = cellAt(row, column);
    cell.kind = CellValue::Number;
    cell.length = 0;
    cell.number = value;
}

// Reading never grows the grid: a position outside the stored rows or columns, zero and negatives
// included, gives an empty value instead of an error.
CellValue Worksheet::Cell(int row, int column) const
{
    CellValue value;
    // The signs are tested first because a negative row or column would turn into a huge size in
    // the casts.
    if (row < 1 || column < 1 || static_cast<std::size_t>(row) > rows_.size())
        return value;
    const auto& cells = rows_[row - 1];
    if (static_cast<std::size_t>(column) > cells.size())
        return value;
    const StoredCell& cell = cells[column - 1];
    value.kind = cell.kind;
    if (cell.kind == CellValue::Number)
        value.number = cell.number;
    else if (cell.kind != CellValue::Empty)
        value.text = QString::fromUtf8(TextAt(cell), cell.length);
    return value;
}

SheetValue Worksheet::Get(QStringView member, SheetArgs args)
{
    if (is(member, QLatin1StringView("Name"))) {
        expectArguments(args, 0);
        return name_;
    }
    if (is(member, QLatin1StringView("Cells"))) {
        expectArguments(args, 2);
        // An empty cell comes back as monostate, while a literal text of length 0 comes back as an
        // empty QString, so a caller can tell them apart.
        const CellValue value = Cell(AsInteger(args[0]), AsInteger(args[1]));
        if (value.kind == CellValue::Number)
            return value.number;
        if (value.kind == CellValue::Empty)
            return {};
        return value.text;
    }
    unknownMember(member);
}

void Worksheet::Put(QStringView member, SheetArgs args, const SheetValue& value)
{
    if (is(member, QLatin1StringView("Name"))) {
        expectArguments(args, 0);
        SetName(AsText(value));
        return;
    }
    if (is(member, QLatin1StringView("Cells"))) {
        expectArguments(args, 2);
        const int row = AsInteger(args[0]);
        const int column = AsInteger(args[1]);
        // A QString goes through the typed-entry reading, so the text "12" is stored as a number;
        // a caller who wants it kept as text puts an apostrophe in front. Integers are widened to
        // double, monostate empties the cell, and Booleans and objects are refused.
        if (auto text = std::get_if<QString>(&value))
            SetCell(row, column, *text);
        else if (auto integer = std::get_if<qint32>(&value))
            SetCell(row, column, static_cast<double>(*integer));
        else if (auto number = std::get_if<double>(&value))
            SetCell(row, column, *number);
        else if (std::holds_alternative<std::monostate>(value))
            SetCell(row, column, QString());
        else
            fail(QStringLiteral("Tipo incompatível."));
        return;
    }
    unknownMember(member);
}

// ---- WorksheetCollection

SheetValue WorksheetCollection::Get(QStringView member, SheetArgs args)
{
    if (is(member, QLatin1StringView("Count"))) {
        expectArguments(args, 0);
        return book_.Count();
    }
    if (is(member, QLatin1StringView("Add"))) {
        expectArguments(args, 0);
        // The cast picks the object alternative of the variant; a plain Worksheet pointer would
        // need converting first.
        return static_cast<SpreadsheetObject*>(&book_.Add());
    }
    if (is(member, QLatin1StringView("Item")))
        return static_cast<SpreadsheetObject*>(&book_.Item(itemIndex(args, book_.Count())));
    unknownMember(member);
}

void WorksheetCollection::Put(QStringView member, SheetArgs, const SheetValue&)
{
    unknownMember(member);
}

// ---- Workbook

Workbook::Workbook(SpreadsheetApplication& app, QString name, int sheets) : app_(app), name_(std::move(name))
{
    for (int i = 0; i < sheets; ++i)
        Add();
    // Add marks the workbook modified, so the mark is cleared once the initial sheets exist.
    modified_ = false;
}

Worksheet& Workbook::Item(int index)
{
    if (index < 1 || index > Count())
        fail(QStringLiteral("Índice fora do intervalo."));
    return *sheets_[index - 1];
}

bool Workbook::NameInUse(const QString& name, const Worksheet* except) const
{
    for (const auto& sheet : sheets_) {
        if (sheet.get() != except && sheet->Name().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

Worksheet& Workbook::Add()
{
    // The counter only moves forward and taken names are skipped: if a sheet was renamed to
    // "planilha2" while the counter stands at 2, the new one is Planilha3.
    QString name;
    do
        name = QStringLiteral("Planilha%1").arg(nextSheetNumber_++);
    while (NameInUse(name, nullptr));
    // Each sheet has its own allocation, so references to sheets stay valid when the vector grows.
    sheets_.push_back(std::make_unique<Worksheet>(*this, name));
    modified_ = true;
    return *sheets_.back();
}

// Writes the sheets to file and throws Error on failure, without the path; writeFile adds that and
// removes the partial file.
void Workbook::writeXlsx(const QString& file) const
{
    qint64 total = 0;
    for (const auto& sheet : sheets_)
        total += sheet->RowCount();
    const auto& progress = app_.WriteProgressHandler();

    // Rows go out in order, so the writer can stream each one to disk as it comes.
    lxw_workbook_options options{};
    // In this mode a row is flushed once a later row begins, so cells must be written row by row;
    // swapping the two inner loops would lose data.
    options.constant_memory = LXW_TRUE;
    const QByteArray fileName = QFile::encodeName(file);
    lxw_workbook* book = workbook_new_opt(fileName.constData(), &options);
    if (!book)
        fail(QStringLiteral("Não foi possível criar a pasta de trabalho."));
    // Until workbook_close runs, the handle belongs to this function, so the error exits inside
    // the loops must free it before throwing.
    auto failWith = [book](const QString& message) {
        lxw_workbook_free(book);
        fail(message);
    };
    // Literal texts carry the text number format, so that the spreadsheet keeps them text.
    lxw_format* literal = workbook_add_format(book);
    format_set_num_format(literal, "@");

    qint64 done = 0;
    for (const auto& sheet : sheets_) {
        lxw_worksheet* out = workbook_add_worksheet(book, sheet->Name().toUtf8().constData());
        if (!out)
            failWith(QStringLiteral("A planilha \"%1\" não pôde ser gravada.").arg(sheet->Name()));
        const auto& rows = sheet->Rows();
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const auto& cells = rows[r];
            for (std::size_t c = 0; c < cells.size(); ++c) {
                const auto& cell = cells[c];
                // Stored positions and the library's both count from 0; only the error message
                // adds 1 to match what the user sees.
                const auto row = static_cast<lxw_row_t>(r);
                const auto column = static_cast<lxw_col_t>(c);
                lxw_error result = LXW_NO_ERROR;
                switch (cell.kind) {
                case CellValue::Empty:
                    break;
                case CellValue::Number:
                    result = worksheet_write_number(out, row, column, cell.number, nullptr);
                    break;
                case CellValue::Text:
                    result = worksheet_write_string(out, row, column, sheet->TextAt(cell), nullptr);
                    break;
                case CellValue::LiteralText:
                    // An empty text cannot be stored as a cell value: it stays a blank cell in the text format.
                    result = cell.length == 0 ? worksheet_write_blank(out, row, column, literal)
                                              : worksheet_write_string(out, row, column, sheet->TextAt(cell), literal);
                    break;
                }
                if (result != LXW_NO_ERROR)
                    failWith(QStringLiteral("A célula da linha %1, coluna %2 da planilha \"%3\" não pôde ser gravada: %4")
                                 .arg(r + 1)
                                 .arg(c + 1)
                                 .arg(sheet->Name(), QString::fromUtf8(lxw_strerror(result))));
            }
            // Reports once per 1024 rows, counted across all sheets: 2500 rows give calls at 1024
            // and 2048, and the call after closing reports 2500.
            if (progress && (++done & 0x3ff) == 0)
                progress(done, total);
        }
    }
    // workbook_close assembles the file and frees the handle even when it fails, so failWith must
    // not be used from here on.
    const lxw_error closed = workbook_close(book);
    if (closed != LXW_NO_ERROR)
        fail(QString::fromUtf8(lxw_strerror(closed)));
    if (progress)
        progress(total, total);
}

void Workbook::writeFile(const QString& path, bool privateFile) const
{
    const QString target = QFileInfo(path).absoluteFilePath();
    // Always throws, so the code after each call relies on the step before it having succeeded.
    auto cannotWrite = [&target](const QString& reason) {
        fail(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(QDir::toNativeSeparators(target), reason));
    };
    if (QFileInfo(target).isDir())
        cannotWrite(QStringLiteral("é uma pasta."));

    // The temporary file sits in the target's own folder because rename cannot cross file systems.
    // On any throw below, its destructor deletes it, and the target keeps its old contents.
    QTemporaryFile temporary(QFileInfo(target).absolutePath() + QStringLiteral("/.nuvexo-XXXXXX.xlsx"));
    if (!temporary.open())
        cannotWrite(temporary.errorString());
    // Only the name is needed, as libxlsxwriter opens the path itself; the closed file stays on
    // disk while temporary lives.
    temporary.close();
    try {
        writeXlsx(temporary.fileName());
    } catch (const Error& error) {
        cannotWrite(error.message());
    }
    const QByteArray from = QFile::encodeName(temporary.fileName());
    // Temporary files are private; a saved workbook gets the mode of any new file of the user.
    if (!privateFile)
        ::chmod(from.constData(), 0666 & ~currentUmask());
    // The mode is set before this step, so the target never appears with the temporary one. With a
    // umask of 022 the mode is 0666 & ~022 = 0644.
    if (::rename(from.constData(), QFile::encodeName(target).constData()) != 0)
        cannotWrite(QString::fromLocal8Bit(std::strerror(errno)));
    temporary.setAutoRemove(false); // renamed: nothing is left to remove
}

void Workbook::SaveAs(const QString& path)
{
    writeFile(path, false);
    // Reached only when the write succeeded: after a failure the workbook keeps its earlier path
    // and its modified mark.
    savedPath_ = QFileInfo(path).absoluteFilePath();
    modified_ = false;
}

void Workbook::WritePrivateCopy(const QString& path) const
{
    writeFile(path, true);
}

SheetValue Workbook::Get(QStringView member, SheetArgs args)
{
    if (is(member, QLatin1StringView("Worksheets")) || is(member, QLatin1StringView("Sheets"))) {
        // Without arguments the member is the collection itself; with one it is shorthand for its
        // Item.
        if (args.empty())
            return static_cast<SpreadsheetObject*>(&collection_);
        return static_cast<SpreadsheetObject*>(&Item(itemIndex(args, Count())));
    }
    if (is(member, QLatin1StringView("SaveAs"))) {
        expectArguments(args, 1);
        SaveAs(AsText(args[0]));
        return {};
    }
    if (is(member, QLatin1StringView("Name"))) {
        expectArguments(args, 0);
        return name_;
    }
    if (is(member, QLatin1StringView("FullName"))) {
        expectArguments(args, 0);
        // Scripts get the plain name until the first save, unlike the C++ FullName(), which is
        // empty until then.
        return savedPath_.isEmpty() ? name_ : savedPath_;
    }
    unknownMember(member);
}

void Workbook::Put(QStringView member, SheetArgs, const SheetValue&)
{
    unknownMember(member);
}

// ---- WorkbookCollection

SheetValue WorkbookCollection::Get(QStringView member, SheetArgs args)
{
    if (is(member, QLatin1StringView("Add"))) {
        expectArguments(args, 0);
        return static_cast<SpreadsheetObject*>(&app_.AddWorkbook());
    }
    if (is(member, QLatin1StringView("Count"))) {
        expectArguments(args, 0);
        return app_.WorkbookCount();
    }
    if (is(member, QLatin1StringView("Item")))
        return static_cast<SpreadsheetObject*>(&app_.WorkbookItem(itemIndex(args, app_.WorkbookCount())));
    if (is(member, QLatin1StringView("Close"))) {
        expectArguments(args, 0);
        // Closes every workbook without saving; the application itself stays usable.
        app_.CloseWorkbooks();
        return {};
    }
    unknownMember(member);
}

void WorkbookCollection::Put(QStringView member, SheetArgs, const SheetValue&)
{
    unknownMember(member);
}

// ---- SpreadsheetApplication

SpreadsheetApplication::SpreadsheetApplication() : opener_([](const QString& path) { Desktop().OpenFile(path); }) {}

SpreadsheetApplication::~SpreadsheetApplication() = default;

void SpreadsheetApplication::checkRunning() const
{
    if (quit_)
        fail(QStringLiteral("O aplicativo de planilhas já foi encerrado."));
}

void SpreadsheetApplication::SetSheetsInNewWorkbook(int count)
{
    if (count < 1 || count > 255)
        fail(QStringLiteral("Uma pasta de trabalho nova tem de 1 a 255 planilhas."));
    sheetsInNewWorkbook_ = count;
}

Workbook& SpreadsheetApplication::AddWorkbook()
{
    checkRunning();
    // The number is not reset when workbooks close: after Pasta1 is closed, the next one is
    // Pasta2. Separate allocations keep references to workbooks valid as the vector grows.
    books_.push_back(std::make_unique<Workbook>(*this, QStringLiteral("Pasta%1").arg(nextBookNumber_++),
                                                sheetsInNewWorkbook_));
    return *books_.back();
}

Workbook& SpreadsheetApplication::WorkbookItem(int index)
{
    checkRunning();
    if (index < 1 || index > WorkbookCount())
        fail(QStringLiteral("Índice fora do intervalo."));
    return *books_[index - 1];
}

void SpreadsheetApplication::CloseWorkbooks()
{
    checkRunning();
    books_.clear();
}

// Does not call checkRunning, so calling it directly a second time does no harm; by name, a second
// "Quit" is refused in Get.
void SpreadsheetApplication::Quit()
{
    books_.clear();
    visible_ = false;
    quit_ = true;
}

void SpreadsheetApplication::SetVisible(bool on)
{
    checkRunning();
    // Only the first workbook is shown, and each call with true opens it again. With no workbooks,
    // just the flag changes.
    if (on && !books_.empty()) {
        Workbook& book = *books_.front();
        QString shown;
        // A saved workbook is written again only if it changed since, so the viewer gets the
        // current contents without a needless rewrite.
        if (!book.FullName().isEmpty()) {
            if (!book.Saved())
                book.SaveAs(book.FullName());
            shown = book.FullName();
        } else {
            // The viewer reads the file after we hand it over, so the private folder is kept.
            if (!privateFolder_) {
                privateFolder_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/nuvexo-XXXXXX"));
                // The folder is made once and used for later copies too.
                privateFolder_->setAutoRemove(false);
            }
            if (!privateFolder_->isValid())
                fail(QStringLiteral("Não foi possível criar uma pasta temporária: %1").arg(privateFolder_->errorString()));
            shown = privateFolder_->filePath(book.Name() + QStringLiteral(".xlsx"));
            // The copy leaves savedPath_ empty, so the workbook still counts as unsaved and a
            // later call writes a fresh copy over this one.
            book.WritePrivateCopy(shown);
        }
        opener_(shown);
    }
    // Set last, so an error thrown while writing or opening leaves the flag as it was.
    visible_ = on;
}

SheetValue SpreadsheetApplication::Get(QStringView member, SheetArgs args)
{
    // Checked before the name, so after Quit even reading "Visible" fails.
    checkRunning();
    if (is(member, QLatin1StringView("Workbooks"))) {
        if (args.empty())
            return static_cast<SpreadsheetObject*>(&collection_);
        return static_cast<SpreadsheetObject*>(&WorkbookItem(itemIndex(args, WorkbookCount())));
    }
    if (is(member, QLatin1StringView("DisplayAlerts")))
        return displayAlerts_;
    if (is(member, QLatin1StringView("Visible")))
        return visible_;
    if (is(member, QLatin1StringView("SheetsInNewWorkbook")))
        return sheetsInNewWorkbook_;
    if (is(member, QLatin1StringView("Application")))
        return static_cast<SpreadsheetObject*>(this);
    if (is(member, QLatin1StringView("Hwnd")))
        return Hwnd();
    if (is(member, QLatin1StringView("Quit"))) {
        expectArguments(args, 0);
        Quit();
        return {};
    }
    unknownMember(member);
}

void SpreadsheetApplication::Put(QStringView member, SheetArgs args, const SheetValue& value)
{
    checkRunning();
    // No property here takes an index, so arguments are refused before the name is looked at.
    expectArguments(args, 0);
    if (is(member, QLatin1StringView("DisplayAlerts")))
        SetDisplayAlerts(AsBoolean(value));
    else if (is(member, QLatin1StringView("Visible")))
        SetVisible(AsBoolean(value));
    else if (is(member, QLatin1StringView("SheetsInNewWorkbook")))
        SetSheetsInNewWorkbook(AsInteger(value));
    else
        unknownMember(member);
}

} // namespace nuvexo
