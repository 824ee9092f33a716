// The spreadsheet application the export drives: workbooks, sheets and cells reached by name, held in memory.
#include "platform/workbook/SpreadsheetApplication.h"

#include "platform/files/AtomicFile.h"
#include "platform/system/DesktopServices.h"
#include "platform/system/Error.h"
#include "platform/workbook/WorkbookFile.h"
#include "platform/workbook/XlsxWriter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace nuvexo {

namespace {

// Compares without regard to case, so "cells" and "CELLS" reach the same member.
bool is(QStringView member, QLatin1StringView name)
{
    return member.compare(name, Qt::CaseInsensitive) == 0;
}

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
    // Only a value held as qint32 passes as an index; a double 1.0 is refused as a mistyped
    // argument.
    const qint32 index = AsInteger(args[0]);
    if (index < 1 || index > count)
        fail(QStringLiteral("Índice fora do intervalo."));
    return index;
}

// Gives the value only when the variant holds exactly T. Nothing is converted, so neither the text
// "5" nor the double 5.0 passes for an integer.
template <typename T> T valueOf(const SheetValue& value)
{
    if (auto typed = std::get_if<T>(&value))
        return *typed;
    fail(QStringLiteral("Tipo incompatível."));
}

} // namespace

// It does not return, which is why the Get methods can end with it and need no value after it.
void SpreadsheetObject::unknownMember(QStringView member)
{
    fail(QStringLiteral("Nome desconhecido: %1.").arg(member));
}

// A null object pointer is refused like a value of another type, so callers can use the result
// without testing it.
SpreadsheetObject* AsObject(const SheetValue& value)
{
    if (auto object = std::get_if<SpreadsheetObject*>(&value); object && *object)
        return *object;
    fail(QStringLiteral("Objeto necessário."));
}

qint32 AsInteger(const SheetValue& value)
{
    return valueOf<qint32>(value);
}
QString AsText(const SheetValue& value)
{
    return valueOf<QString>(value);
}
bool AsBoolean(const SheetValue& value)
{
    return valueOf<bool>(value);
}

// ---- The late-bound faces of the cell store

class WorksheetObject final : public SpreadsheetObject {
public:
    // The face only refers to its sheet, so it must not be used once the workbook that owns both
    // is released.
    explicit WorksheetObject(Worksheet& sheet) : sheet_(sheet) {}

    SheetValue Get(QStringView member, SheetArgs args) override
    {
        if (is(member, QLatin1StringView("Name"))) {
            expectArguments(args, 0);
            return sheet_.Name();
        }
        if (is(member, QLatin1StringView("Cells"))) {
            expectArguments(args, 2);
            // Numbers and empty cells are told apart first; what remains is handed back as text,
            // whether it is plain or literal text.
            const CellValue value = sheet_.Cell(AsInteger(args[0]), AsInteger(args[1]));
            if (value.kind == CellValue::Number)
                return value.number;
            if (value.kind == CellValue::Empty)
                return {};
            return value.text;
        }
        unknownMember(member);
    }

    void Put(QStringView member, SheetArgs args, const SheetValue& value) override
    {
        if (is(member, QLatin1StringView("Name"))) {
            expectArguments(args, 0);
            sheet_.SetName(AsText(value));
            return;
        }
        if (is(member, QLatin1StringView("Cells"))) {
            expectArguments(args, 2);
            const int row = AsInteger(args[0]);
            const int column = AsInteger(args[1]);
            // Integers are widened to double before they are stored, and a value of nothing is
            // written as an empty text. Booleans and objects match no branch and are refused.
            if (auto text = std::get_if<QString>(&value))
                sheet_.SetCell(row, column, *text);
            else if (auto integer = std::get_if<qint32>(&value))
                sheet_.SetCell(row, column, static_cast<double>(*integer));
            else if (auto number = std::get_if<double>(&value))
                sheet_.SetCell(row, column, *number);
            else if (std::holds_alternative<std::monostate>(value))
                sheet_.SetCell(row, column, QString());
            else
                fail(QStringLiteral("Tipo incompatível."));
            return;
        }
        unknownMember(member);
    }

private:
    Worksheet& sheet_;
};

// A workbook and the faces of its worksheets, made as they are first reached.
class WorkbookObject final : public SpreadsheetObject {
public:
    WorkbookObject(SpreadsheetApplication& app, QString name, int sheets) : app_(app), book_(std::move(name), sheets) {}

    Workbook& Book() { return book_; }

    // Takes an index from 1, which late-bound callers have checked through itemIndex. The list is
    // first padded with nulls up to the sheet count, then the face asked for is made: reaching
    // sheet 3 of 3 first leaves entries 0 and 1 null. The faces live on the heap, so pointers
    // already handed out stay valid when the list grows.
    SpreadsheetObject* Sheet(int index)
    {
        Worksheet& sheet = book_.Item(index);
        while (static_cast<int>(sheets_.size()) < book_.Count())
            sheets_.push_back(nullptr);
        auto& face = sheets_[index - 1];
        if (!face)
            face = std::make_unique<WorksheetObject>(sheet);
        return face.get();
    }

    SheetValue Get(QStringView member, SheetArgs args) override
    {
        if (is(member, QLatin1StringView("Worksheets")) || is(member, QLatin1StringView("Sheets"))) {
            // Without arguments the caller gets the collection itself; with one index it gets that
            // sheet directly, as through Item.
            if (args.empty())
                return static_cast<SpreadsheetObject*>(&collection_);
            return Sheet(itemIndex(args, book_.Count()));
        }
        if (is(member, QLatin1StringView("SaveAs"))) {
            expectArguments(args, 1);
            // The progress handler is fetched at the time of saving, so one set after the workbook
            // was made is used too.
            book_.SaveAs(AsText(args[0]), app_.WriteProgressHandler());
            return {};
        }
        if (is(member, QLatin1StringView("Name"))) {
            expectArguments(args, 0);
            return book_.Name();
        }
        if (is(member, QLatin1StringView("FullName"))) {
            expectArguments(args, 0);
            // A workbook that has no full name yet answers with its plain name instead.
            return book_.FullName().isEmpty() ? book_.Name() : book_.FullName();
        }
        unknownMember(member);
    }

    // No property of a workbook can be set by name, so every put is refused.
    void Put(QStringView member, SheetArgs, const SheetValue&) override { unknownMember(member); }

private:
    // The worksheets of a workbook (its Worksheets and Sheets, which are one collection here).
    class Collection final : public SpreadsheetObject {
    public:
        explicit Collection(WorkbookObject& book) : book_(book) {}
        SheetValue Get(QStringView member, SheetArgs args) override
        {
            if (is(member, QLatin1StringView("Count"))) {
                expectArguments(args, 0);
                return book_.book_.Count();
            }
            if (is(member, QLatin1StringView("Add"))) {
                expectArguments(args, 0);
                book_.book_.Add();
                // The new sheet is reached as the last one, at the index the raised count gives.
                return book_.Sheet(book_.book_.Count());
            }
            if (is(member, QLatin1StringView("Item")))
                return book_.Sheet(itemIndex(args, book_.book_.Count()));
            unknownMember(member);
        }
        void Put(QStringView member, SheetArgs, const SheetValue&) override { unknownMember(member); }

    private:
        WorkbookObject& book_;
    };

    SpreadsheetApplication& app_;
    Workbook book_;
    // Entry i holds the face of sheet i + 1, or null until it is reached. Declared after book_,
    // the faces are destroyed before the sheets they refer to.
    std::vector<std::unique_ptr<WorksheetObject>> sheets_;
    // It is built while the workbook object is still under construction, which works because it
    // only stores the reference.
    Collection collection_{*this};
};

// Holds no workbooks itself: each call goes to the application, so the collection stays usable
// after the workbooks are closed.
class WorkbookCollection final : public SpreadsheetObject {
public:
    explicit WorkbookCollection(SpreadsheetApplication& app) : app_(app) {}

    SheetValue Get(QStringView member, SheetArgs args) override
    {
        if (is(member, QLatin1StringView("Add"))) {
            expectArguments(args, 0);
            app_.AddWorkbook();
            // AddWorkbook returns the typed workbook, so its late-bound face is looked up as the
            // last item.
            return static_cast<SpreadsheetObject*>(&app_.WorkbookObjectItem(app_.WorkbookCount()));
        }
        if (is(member, QLatin1StringView("Count"))) {
            expectArguments(args, 0);
            return app_.WorkbookCount();
        }
        if (is(member, QLatin1StringView("Item")))
            return static_cast<SpreadsheetObject*>(&app_.WorkbookObjectItem(itemIndex(args, app_.WorkbookCount())));
        if (is(member, QLatin1StringView("Close"))) {
            expectArguments(args, 0);
            // This releases all the workbooks at once, and with them the sheet and collection
            // objects handed out from them.
            app_.CloseWorkbooks();
            return {};
        }
        unknownMember(member);
    }

    void Put(QStringView member, SheetArgs, const SheetValue&) override { unknownMember(member); }

private:
    SpreadsheetApplication& app_;
};

// ---- SpreadsheetApplication

SpreadsheetApplication::SpreadsheetApplication()
    : collection_(std::make_unique<WorkbookCollection>(*this)),
      opener_([](const QString& path) { Desktop().OpenFile(path); })
{}

// Defined here because the header only declares WorkbookObject and WorkbookCollection, and
// unique_ptr needs the complete types to delete them.
SpreadsheetApplication::~SpreadsheetApplication() = default;

// Quitting is final: nothing sets quit_ back to false.
void SpreadsheetApplication::checkRunning() const
{
    if (quit_)
        fail(QStringLiteral("O aplicativo de planilhas já foi encerrado."));
}

void SpreadsheetApplication::SetSheetsInNewWorkbook(int count)
{
    if (count < 1 || count > 255)
        fail(QStringLiteral("Uma pasta de trabalho nova tem de 1 a 255 planilhas."));
    // The count is used when a workbook is added; those already open keep their sheets.
    sheetsInNewWorkbook_ = count;
}

Workbook& SpreadsheetApplication::AddWorkbook()
{
    checkRunning();
    // Numbers are not reused: when Pasta1 and Pasta2 have been closed, the next workbook is
    // Pasta3.
    books_.push_back(std::make_unique<WorkbookObject>(*this, QStringLiteral("Pasta%1").arg(nextBookNumber_++),
                                                      sheetsInNewWorkbook_));
    return books_.back()->Book();
}

WorkbookObject& SpreadsheetApplication::WorkbookObjectItem(int index)
{
    checkRunning();
    if (index < 1 || index > WorkbookCount())
        fail(QStringLiteral("Índice fora do intervalo."));
    // The workbooks live on the heap, so this reference stays valid while others are added, until
    // CloseWorkbooks or Quit.
    return *books_[index - 1];
}

Workbook& SpreadsheetApplication::WorkbookItem(int index)
{
    return WorkbookObjectItem(index).Book();
}

// Unlike Quit, this leaves the application running, with its visibility and the workbook numbering
// as they were.
void SpreadsheetApplication::CloseWorkbooks()
{
    checkRunning();
    books_.clear();
}

// There is no running check here, so a second direct call passes; reached by name, it fails in Get
// like any other member.
void SpreadsheetApplication::Quit()
{
    books_.clear();
    visible_ = false;
    quit_ = true;
}

QString SpreadsheetApplication::PrivateCopyPattern()
{
    // QTemporaryDir replaces the six X's with characters of its own. RemoveStaleFiles looks for
    // this prefix and a suffix of 6, so the two must change together.
    return QDir::tempPath() + QStringLiteral("/nuvexo-XXXXXX");
}

// Every call with true writes what is needed and opens the first workbook again, even when the
// application is already visible. Hiding only changes the flag, and so does showing with no
// workbook open.
void SpreadsheetApplication::SetVisible(bool on)
{
    checkRunning();
    if (on && !books_.empty()) {
        Workbook& book = books_.front()->Book();
        QString shown;
        if (!book.FullName().isEmpty()) {
            // The viewer reads the file and not the memory, so changes not yet saved have to be
            // written before it opens.
            if (!book.Saved())
                book.SaveAs(book.FullName(), progress_);
            shown = book.FullName();
        } else {
            // The viewer reads the file after we hand it over, so the private folder is kept
            // (RemoveStaleFiles removes it at a later start).
            if (!privateFolder_) {
                // The folder is made once and reused, so showing the same unsaved workbook again
                // writes to the same path, such as Pasta1.xlsx in that folder.
                privateFolder_ = std::make_unique<QTemporaryDir>(PrivateCopyPattern());
                privateFolder_->setAutoRemove(false);
            }
            if (!privateFolder_->isValid())
                fail(QStringLiteral("Não foi possível criar uma pasta temporária: %1")
                         .arg(privateFolder_->errorString()));
            shown = privateFolder_->filePath(book.Name() + QStringLiteral(".xlsx"));
            book.WritePrivateCopy(shown, progress_);
        }
        opener_(shown);
    }
    // Set last, so that a failed write or a failed opening leaves the flag as it was.
    visible_ = on;
}

namespace {

// The newest modification time of the folder and of the entries in it (no links followed).
std::time_t newestChange(const QString& folder, const struct stat& own)
{
    // The entry's own time is the starting point, and for a plain file it alone decides.
    std::time_t newest = own.st_mtime;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        struct stat st {};
        // An entry that vanishes between listing and lstat is passed over. For a link, lstat gives
        // the time of the link itself.
        if (::lstat(QFile::encodeName(it.next()).constData(), &st) == 0)
            newest = std::max(newest, st.st_mtime);
    }
    return newest;
}

// The user's own entries of parent named prefix and a suffix of suffixLength characters whose
// newest change is older than maxAgeSeconds; folders go with what they hold.
void removeStale(const QString& parent, const QString& prefix, int suffixLength, qint64 maxAgeSeconds)
{
    const std::time_t now = std::time(nullptr);
    // Each ? stands for exactly one character: "nuvexo-" with 6 matches nuvexo-a1B2c3 but not
    // nuvexo-log.
    const QStringList names = QDir(parent).entryList({prefix + QString(suffixLength, u'?')},
                                                     QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString path = parent + u'/' + name;
        struct stat st {};
        // lstat does not follow links, so a symbolic link is neither a folder nor a regular file
        // here and is left alone, as are entries of other users.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || st.st_uid != ::geteuid() ||
            !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)))
            continue;
        // The limit itself still counts as fresh: with 86400 seconds, an entry of exactly that age
        // stays and one of 86401 goes. A time in the future gives a negative age and stays too.
        if (now - newestChange(path, st) <= maxAgeSeconds)
            continue;
        if (S_ISDIR(st.st_mode))
            QDir(path).removeRecursively();
        else
            ::unlink(QFile::encodeName(path).constData());
    }
}

} // namespace

void SpreadsheetApplication::RemoveStaleFiles(qint64 maxAgeSeconds)
{
    removeStale(QDir::tempPath(), QStringLiteral("nuvexo-"), 6, maxAgeSeconds);
    const QString scratch =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Nuvexo");
    // The suffix lengths must equal those of the names the writer makes; with another length the
    // pattern would match none of them.
    removeStale(scratch, QLatin1StringView(kWorkFolderPrefix), 6, maxAgeSeconds);
    removeStale(scratch, QLatin1StringView(kStagedFilePrefix), 8, maxAgeSeconds);
}

SheetValue SpreadsheetApplication::Get(QStringView member, SheetArgs args)
{
    // This comes before the name is looked at, so after Quit even reading Visible fails.
    checkRunning();
    if (is(member, QLatin1StringView("Workbooks"))) {
        if (args.empty())
            return static_cast<SpreadsheetObject*>(collection_.get());
        return static_cast<SpreadsheetObject*>(&WorkbookObjectItem(itemIndex(args, WorkbookCount())));
    }
    if (is(member, QLatin1StringView("DisplayAlerts")))
        return displayAlerts_;
    if (is(member, QLatin1StringView("Visible")))
        return visible_;
    if (is(member, QLatin1StringView("SheetsInNewWorkbook")))
        return sheetsInNewWorkbook_;
    // The application is its own Application object, so the pointer stays usable after the
    // workbooks are closed.
    if (is(member, QLatin1StringView("Application")))
        return static_cast<SpreadsheetObject*>(this);
    if (is(member, QLatin1StringView("Hwnd")))
        return Hwnd();
    if (is(member, QLatin1StringView("Quit"))) {
        expectArguments(args, 0);
        // Object pointers to workbooks and sheets that the client still holds are no longer valid
        // after this.
        Quit();
        return {};
    }
    unknownMember(member);
}

void SpreadsheetApplication::Put(QStringView member, SheetArgs args, const SheetValue& value)
{
    checkRunning();
    // None of the properties set here takes an index. The check comes before the name is compared,
    // so an unknown name with arguments is reported as a wrong argument count.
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
