#pragma once

#include <QString>
#include <QStringView>
#include <QTemporaryDir>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace nuvexo {

class SpreadsheetObject;

// A value passed to or returned by a member: nothing, a Boolean, an integer, a text or an
// object of the model (owned by the application, valid until the workbook is released).
using SheetValue = std::variant<std::monostate, bool, qint32, double, QString, SpreadsheetObject*>;
using SheetArgs = std::span<const SheetValue>;

// The late-bound face of every object of the model: members are reached by name, without
// regard to case, as an automation client reaches them. Unknown members, missing or
// mistyped arguments and refused values throw Error with the application's description.
class SpreadsheetObject {
public:
    virtual ~SpreadsheetObject() = default;
    // A property get or a method call (the two are one call, as for automation).
    virtual SheetValue Get(QStringView member, SheetArgs args = {}) = 0;
    virtual void Put(QStringView member, SheetArgs args, const SheetValue& value) = 0;
    SheetValue Call(QStringView member, SheetArgs args = {}) { return Get(member, args); }

protected:
    [[noreturn]] static void unknownMember(QStringView member);
};

SpreadsheetObject* AsObject(const SheetValue& value);
qint32 AsInteger(const SheetValue& value);
QString AsText(const SheetValue& value);
bool AsBoolean(const SheetValue& value);

// What one cell holds. A literal text is one entered with a leading apostrophe: it stays
// text whatever it looks like, and is written with the text number format.
struct CellValue {
    enum Kind : quint8 { Empty, Text, LiteralText, Number };
    Kind kind = Empty;
    QString text;
    double number = 0;
};

class Workbook;

class Worksheet final : public SpreadsheetObject {
public:
    static constexpr int MaxRows = 1048576;
    static constexpr int MaxColumns = 16384;

    Worksheet(Workbook& book, QString name) : book_(book), name_(std::move(name)) {}

    const QString& Name() const { return name_; }
    void SetName(const QString& name); // spreadsheet rules; throws Error

    // Reads the value as a spreadsheet reads what is typed into a cell: "'" starts a literal
    // text (the apostrophe is not kept), a number in the user's locale becomes a number, an
    // empty value empties the cell, anything else is text. Rows and columns count from 1.
    void SetCell(int row, int column, const QString& value);
    void SetCell(int row, int column, double value);
    CellValue Cell(int row, int column) const;
    int RowCount() const { return static_cast<int>(rows_.size()); } // the last row holding a cell

    SheetValue Get(QStringView member, SheetArgs args) override;
    void Put(QStringView member, SheetArgs args, const SheetValue& value) override;

    // Cells are kept compactly: texts as UTF-8 in one buffer, each NUL-terminated so that the
    // writer reads them in place.
    struct StoredCell {
        CellValue::Kind kind = CellValue::Empty;
        quint32 length = 0;
        union {
            double number;
            quint64 offset;
        };
        StoredCell() : offset(0) {}
    };
    const std::vector<std::vector<StoredCell>>& Rows() const { return rows_; }
    const char* TextAt(const StoredCell& cell) const { return texts_.data() + cell.offset; }

private:
    StoredCell& cellAt(int row, int column);

    Workbook& book_;
    QString name_;
    std::vector<std::vector<StoredCell>> rows_;
    std::string texts_;
};

// The worksheets of a workbook (its Worksheets and Sheets, which are one collection here).
class WorksheetCollection final : public SpreadsheetObject {
public:
    explicit WorksheetCollection(Workbook& book) : book_(book) {}
    SheetValue Get(QStringView member, SheetArgs args) override;
    void Put(QStringView member, SheetArgs args, const SheetValue& value) override;

private:
    Workbook& book_;
};

class SpreadsheetApplication;

class Workbook final : public SpreadsheetObject {
public:
    Workbook(SpreadsheetApplication& app, QString name, int sheets);

    const QString& Name() const { return name_; }
    int Count() const { return static_cast<int>(sheets_.size()); }
    Worksheet& Item(int index); // from 1; throws Error outside the range
    Worksheet& Add();           // appended, named by the next free "PlanilhaN"
    bool NameInUse(const QString& name, const Worksheet* except) const;

    // Writes the workbook as .xlsx to a new file beside path, then renames it over path, so
    // that an existing file is replaced only by a complete one. Throws Error naming the path.
    void SaveAs(const QString& path);
    // The same, for a copy the user has not saved: mode 0600, and the workbook stays unsaved.
    void WritePrivateCopy(const QString& path) const;
    const QString& FullName() const { return savedPath_; } // empty until saved
    bool Saved() const { return !savedPath_.isEmpty() && !modified_; }
    void MarkModified() { modified_ = true; }

    SheetValue Get(QStringView member, SheetArgs args) override;
    void Put(QStringView member, SheetArgs args, const SheetValue& value) override;

private:
    void writeFile(const QString& path, bool privateFile) const;
    void writeXlsx(const QString& file) const;

    SpreadsheetApplication& app_;
    QString name_;
    std::vector<std::unique_ptr<Worksheet>> sheets_;
    WorksheetCollection collection_{*this};
    int nextSheetNumber_ = 1;
    QString savedPath_;
    bool modified_ = false;
};

class WorkbookCollection final : public SpreadsheetObject {
public:
    explicit WorkbookCollection(SpreadsheetApplication& app) : app_(app) {}
    SheetValue Get(QStringView member, SheetArgs args) override;
    void Put(QStringView member, SheetArgs args, const SheetValue& value) override;

private:
    SpreadsheetApplication& app_;
};

// The spreadsheet application: it lives in this process, holds its workbooks in memory and
// writes them as .xlsx. Making it visible writes the first workbook (to its saved file, or
// to a private temporary file when it was never saved) and opens that file in the desktop's
// spreadsheet program; from then on the user handles it there.
class SpreadsheetApplication final : public SpreadsheetObject {
public:
    // Opens a written file for the user (the desktop's default application by default).
    using FileOpener = std::function<void(const QString& path)>;
    // Told of the rows written so far out of all rows, while a workbook is written.
    using WriteProgress = std::function<void(qint64 done, qint64 total)>;

    SpreadsheetApplication();
    ~SpreadsheetApplication() override;

    bool DisplayAlerts() const { return displayAlerts_; }
    void SetDisplayAlerts(bool on) { displayAlerts_ = on; }
    bool Visible() const { return visible_; }
    void SetVisible(bool on);
    int SheetsInNewWorkbook() const { return sheetsInNewWorkbook_; }
    void SetSheetsInNewWorkbook(int count); // 1 to 255, as spreadsheet programs allow

    Workbook& AddWorkbook();
    int WorkbookCount() const { return static_cast<int>(books_.size()); }
    Workbook& WorkbookItem(int index); // from 1; throws Error outside the range
    void CloseWorkbooks();             // no question is ever asked: nothing is saved
    void Quit();                       // releases every workbook; later calls fail
    // No window of its own: the handle is always 0, and no process is left to end.
    qint32 Hwnd() const { return 0; }

    void SetFileOpener(FileOpener opener) { opener_ = std::move(opener); }
    void SetWriteProgress(WriteProgress progress) { progress_ = std::move(progress); }
    const WriteProgress& WriteProgressHandler() const { return progress_; }

    SheetValue Get(QStringView member, SheetArgs args) override;
    void Put(QStringView member, SheetArgs args, const SheetValue& value) override;

private:
    void checkRunning() const;

    bool displayAlerts_ = true;
    bool visible_ = false;
    bool quit_ = false;
    int sheetsInNewWorkbook_ = 1;
    int nextBookNumber_ = 1;
    std::vector<std::unique_ptr<Workbook>> books_;
    WorkbookCollection collection_{*this};
    FileOpener opener_;
    WriteProgress progress_;
    std::unique_ptr<QTemporaryDir> privateFolder_;
};

} // namespace nuvexo
