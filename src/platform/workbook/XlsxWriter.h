#pragma once

#include "platform/workbook/CellStore.h"

#include <QDate>
#include <QString>

#include <memory>
#include <vector>

namespace nuvexo {

// An .xlsx file written sheet by sheet and row by row, and put in the target's place whole or not at
// all: the one unit that drives libxlsxwriter and libzip. The library works in a private folder
// (0700) on the target's file system, removed afterwards; at Save the archive is read back and must
// hold every part complete and each sheet every row written to it, before AtomicFile puts it in the
// target's place. Every failure throws Error "Não foi possível gravar o arquivo <path>: <reason>"
// ("sem espaço em disco" when the disk is full); the target is then as it was, and a writer that
// goes away unsaved leaves nothing behind.
//
// Cells of one sheet come row after row, the rows in increasing order (each row is on disk once the
// next begins, so a long workbook needs little memory); sheets may take turns. Rows and columns count
// from 0. The library prints numbers with printf: every call runs under the "C" numbers, whatever
// the user's locale.
class XlsxWriter {
public:
    // A cell format, made by AddFormat; kNoFormat is the library's default.
    using Format = int;
    static constexpr Format kNoFormat = 0;

    // Private: mode 0600 for a file that holds data of the store; Usual: the mode the umask gives.
    XlsxWriter(const QString& path, FileAccess access);
    ~XlsxWriter();
    XlsxWriter(const XlsxWriter&) = delete;
    XlsxWriter& operator=(const XlsxWriter&) = delete;

    // numberFormat as the spreadsheet writes it ("@" for text, "0", "dd/mm/yyyy"), or empty.
    Format AddFormat(const char* numberFormat, bool bold = false);
    // A format laid out in its cell: at the top, wrapped within its width (and at the top), or turned
    // to read upwards.
    enum class Layout { Plain, Top, Wrapped, Upwards };
    Format AddFormat(const char* numberFormat, bool bold, Layout layout);
    // Returns the sheet's number for the calls below.
    int AddSheet(const QString& name);

    void Number(int sheet, int row, int column, double value, Format format = kNoFormat);
    void Text(int sheet, int row, int column, const char* utf8, Format format = kNoFormat);
    void Text(int sheet, int row, int column, const QString& text, Format format = kNoFormat);
    // A cell without a value that keeps its format (an empty text in the text format).
    void Blank(int sheet, int row, int column, Format format);
    void Date(int sheet, int row, int column, const QDate& date, Format format);

    // A text over the cells of its row from firstColumn to lastColumn, as one cell.
    void MergedText(int sheet, int row, int firstColumn, int lastColumn, const QString& text, Format format);

    void SetColumnWidth(int sheet, int column, double width);
    // A row's height in points, or hidden (neither shown nor printed): before any of its cells, and
    // after the rows before it; the archive holds it then, with or without a cell.
    void SetRowHeight(int sheet, int row, double points);
    void HideRow(int sheet, int row);
    // A row's height in points (the default at 0) and its place in the sheet's outline: neighbouring
    // rows of level 1 are a group that the spreadsheet opens and closes with the button on the row
    // after it, hidden (neither shown nor printed) while closed; that row is then marked collapsed.
    // As SetRowHeight, before the row's cells.
    struct RowLayout {
        double points = 0;
        int level = 0;
        bool hidden = false;
        bool collapsed = false;
    };
    void SetRow(int sheet, int row, const RowLayout& layout);
    void FreezeTopRow(int sheet);
    void Filter(int sheet, int lastRow, int lastColumn); // from the first row and column
    // The filter of a column set to leave out the rows that hold text there; the rows it leaves out
    // must be hidden with HideRow as they are written, as the spreadsheet does not filter on opening.
    void FilterOut(int sheet, int column, const QString& text);

    // How a sheet prints: landscape on A4, one page wide and as many tall as it takes, its first row
    // repeated on every page when repeatTopRow is set, and a page header and footer in the
    // spreadsheet's codes (&L, &C, &R the three parts, &P the page, &N the pages; && an ampersand).
    // Narrow margins leave the width to the cells, so that a wide sheet is scaled down less.
    struct PrintLayout {
        QString header;
        QString footer;
        bool repeatTopRow = true;
        bool narrowMargins = false;
    };
    void SetPrintLayout(int sheet, const PrintLayout& layout);

    // A chart of columns stacked one on another, drawn by the spreadsheet from the sheet's own cells:
    // one series per value column, named by its cell in nameRow, with the values of the rows firstRow
    // to lastRow; the categories are categoryColumn's cells of those rows. Placed at row, column,
    // width by height pixels. Categories that are dates show in dateFormat ("dd/mm/yyyy") where it
    // is given, else in their cells' format (the spreadsheet's serial numbers, for dates); the
    // spreadsheets place dates on a time scale of their own choosing, days, months or years. A chart
    // of one category names it in oneCategory under its axis instead, as LibreOffice scales a single
    // date by its year and labels it with the year's first day.
    struct StackedColumnChart {
        QString title;
        int nameRow = 0;
        int firstRow = 0;
        int lastRow = 0;
        int categoryColumn = 0;
        std::vector<int> valueColumns;
        QString dateFormat = {};
        int width = 480;
        int height = 288;
        int valueStep = 0; // the value axis's gridlines every so many, whole numbers; 0 for the spreadsheet's choice
        QString oneCategory = {};
    };
    void InsertStackedColumnChart(int sheet, int row, int column, const StackedColumnChart& chart);

    // Closes the archive, reads it back and puts it in the target's place.
    void Save();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The prefix of the library's work folders, which a killed program may leave behind.
inline constexpr char kWorkFolderPrefix[] = ".nuvexo-work-";

} // namespace nuvexo
