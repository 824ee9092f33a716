#pragma once

#include "platform/workbook/CellStore.h"

#include <QString>
#include <QStringView>
#include <QTemporaryDir>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <span>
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

class WorkbookCollection;
class WorkbookObject;

// The spreadsheet application: it lives in this process, holds its workbooks in memory (the
// cell store) and writes them as .xlsx (WorkbookFile). Making it visible writes the first
// workbook (to its saved file, or to a private temporary file when it was never saved) and
// opens that file in the desktop's spreadsheet program; from then on the user handles it
// there. Its members are reached by name (SpreadsheetObject) and through the typed interface.
class SpreadsheetApplication final : public SpreadsheetObject {
public:
    // Opens a written file for the user (the desktop's default application by default).
    using FileOpener = std::function<void(const QString& path)>;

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

    // The late-bound face of workbook index (from 1); throws Error outside the range.
    WorkbookObject& WorkbookObjectItem(int index);

    // Removes what earlier runs left behind and no one needs any more: the private copies
    // shown to the user, the writer's work folders and the files a killed save left in the
    // scratch folder, when the newest of their files is older than maxAge. Only the user's
    // own entries are touched.
    static void RemoveStaleFiles(qint64 maxAgeSeconds = 24 * 60 * 60);
    // Where the private copies of unsaved workbooks are made.
    static QString PrivateCopyPattern();

private:
    void checkRunning() const;

    bool displayAlerts_ = true;
    bool visible_ = false;
    bool quit_ = false;
    int sheetsInNewWorkbook_ = 1;
    int nextBookNumber_ = 1;
    std::vector<std::unique_ptr<WorkbookObject>> books_;
    std::unique_ptr<WorkbookCollection> collection_;
    FileOpener opener_;
    WriteProgress progress_;
    std::unique_ptr<QTemporaryDir> privateFolder_;
};

} // namespace nuvexo
