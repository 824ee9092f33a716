#pragma once

#include "export/ExportProgress.h"
#include "platform/database/RecordSet.h"
#include "platform/workbook/SpreadsheetApplication.h"
#include "snapshot/uDmDados.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace nuvexo {

// The spreadsheet application of the last export (empty at start, and after FecharExcel).
extern std::unique_ptr<SpreadsheetApplication> ExcelApp;

// Makes the spreadsheet application of each export; tests install their own.
using SpreadsheetFactory = std::function<std::unique_ptr<SpreadsheetApplication>()>;
void SetSpreadsheetFactory(SpreadsheetFactory factory); // empty restores the plain one

struct SaveFileRequest {
    QString initialFolder;
    QString defaultSuffix; // appended when the chosen name has none
    QString filter;        // Qt filter text
};

// The export shows no box of its own. The window lends it, through this interface, the save
// dialog, the feedback label, the question whether to open the saved file, and the progress bar.
class ExportHost {
public:
    virtual ~ExportHost() = default;
    // The save dialog: no overwrite question; no value when the operator cancels.
    virtual std::optional<QString> ChooseSaveFile(const SaveFileRequest& request) = 0;
    virtual void SetFeedback(const QString& text) = 0;
    // Asks the question with the buttons Yes and No; returns the answer text ("Sim", ...).
    virtual QString Ask(const QString& question) = 0;
    virtual ExportProgress& Progress() = 0;
};

// The record sets a workbook holds, in sheet order: receivables, header, items, and the
// basket components while the basket flag is on.
std::vector<RecordSet*> ExportedRecordSets(TdmDados& dados, bool basket);

// The worksheet name of a record set: every "cds" (exact case) becomes "Dados".
QString NomePlanilha(const QString& name);

// The effective user's name; throws the system's error when it cannot be read.
QString ObterUsuarioSO();

// Closes every workbook unsaved, quits the application and empties the reference. A failure
// leaves the reference set.
void FecharExcel(std::unique_ptr<SpreadsheetApplication>& app);

// Fills a new workbook of app with one named worksheet per record set: a header row of field
// names, then one row of literal texts per record. Each set is read from its first record
// and left at its end. Throws Error, before any cell is written, when a set does not fit a
// worksheet. The records' rows are the sets' own, read when the workbook is read or written (a
// workbook holds no copy of a sale): the sets stay loaded and unchanged while it is in use.
void FillWorkbook(SpreadsheetApplication& app, const std::vector<RecordSet*>& sets, ExportProgress& progress);

// The whole export of the window: a new application in ExcelApp, the filled workbook, the
// save dialog and its save, the feedback text, and the question whether to open the file
// ("Sim" shows it, any other answer closes the application). Errors end it where they happen.
void ExportWorkbook(const std::vector<RecordSet*>& sets, ExportHost& host);

// The same workbook written to path with no dialog (for a headless run after the checks).
// Throws Error naming the path when it cannot be written; an existing file stays intact then.
void WriteWorkbookFile(TdmDados& dados, const QString& path, ExportProgress* progress = nullptr);

} // namespace nuvexo
