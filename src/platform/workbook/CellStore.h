#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nuvexo {

// What one cell holds. A literal text is one entered with a leading apostrophe: it stays
// text whatever it looks like, and is written with the text number format.
struct CellValue {
    enum Kind : quint8 { Empty, Text, LiteralText, Number };
    Kind kind = Empty;
    QString text;
    double number = 0;
};

// A cell as the file writer reads it, in place: a text as NUL-terminated UTF-8.
struct StoredCellView {
    CellValue::Kind kind;
    const char* utf8; // Text and LiteralText
    quint32 length;   // bytes of utf8
    double number;    // Number
};

// Told of the rows written so far out of all rows, while a workbook is written.
using WriteProgress = std::function<void(qint64 done, qint64 total)>;

// Rows of literal texts that a worksheet reads where they are kept instead of holding copies of
// their cells (the export's record sets, which may hold a million rows). Rows and columns count
// from 0. The workbook's writer reads a source from several threads at once, so it must not change
// while its worksheet is in use.
class LiteralRows {
public:
    // Reads the cells for one thread, and may keep what it made for the cells after.
    class Reader {
    public:
        virtual ~Reader() = default;
        virtual QString Text(int row, int column) = 0;
    };

    virtual ~LiteralRows() = default;
    virtual int RowCount() const = 0;
    virtual int ColumnCount() const = 0;
    // The cell's text, as it stands after the apostrophe (at most Worksheet::kMaxTextLength
    // characters); empty for an empty text.
    virtual QString Text(int row, int column) const = 0;
    // A reader giving the same texts as Text; the plain one calls it.
    virtual std::unique_ptr<Reader> NewReader() const;
};

class Workbook;

// The cells of one worksheet, kept compactly in memory.
class Worksheet {
public:
    static constexpr int kMaxRows = 1048576;
    static constexpr int kMaxColumns = 16384;
    static constexpr int kMaxTextLength = 32767; // characters a cell holds
    // Throws Error when a text of length characters does not fit the cell at row, column.
    static void CheckTextLength(int row, int column, qsizetype length);

    Worksheet(Workbook& book, QString name) : book_(book), name_(std::move(name)) {}

    const QString& Name() const { return name_; }
    void SetName(const QString& name); // spreadsheet rules; throws Error

    // Reads the value as a spreadsheet reads what is typed into a cell: "'" starts a literal
    // text (the apostrophe is not kept), a number in the user's locale becomes a number, an
    // empty value empties the cell, anything else is text. Rows and columns count from 1.
    void SetCell(int row, int column, const QString& value);
    void SetCell(int row, int column, double value);
    CellValue Cell(int row, int column) const;
    int RowCount() const;       // the last row holding a cell
    int FilledRowCount() const; // rows with at least one cell that is not empty

    // Makes the rows from firstRow on those of source, every cell a literal text, in place of what
    // they held: the worksheet reads them from source whenever it is read or written. A cell set in
    // those rows later copies them into the worksheet first. Throws Error when they do not fit.
    void SetLiteralRows(int firstRow, std::shared_ptr<const LiteralRows> source);
    const LiteralRows* StreamedRows() const { return streamed_.get(); } // null when there are none
    int StreamedFirstRow() const { return streamedFirstRow_; }

    // Calls cell(row, column, view) for every cell held in the worksheet itself (all of them lie
    // above the streamed rows) that is not empty, row by row, counting from 0, and rowEnd() after
    // each row.
    template <typename CellVisitor, typename RowEnd> void ForEachCell(CellVisitor&& cell, RowEnd&& rowEnd) const
    {
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            const auto& cells = rows_[r];
            for (std::size_t c = 0; c < cells.size(); ++c) {
                const StoredCell& stored = cells[c];
                if (stored.kind != CellValue::Empty)
                    cell(static_cast<int>(r), static_cast<int>(c),
                         StoredCellView{stored.kind, stored.kind == CellValue::Number ? nullptr : textAt(stored),
                                        stored.length, stored.kind == CellValue::Number ? stored.number : 0});
            }
            rowEnd();
        }
    }

private:
    // Texts as UTF-8 in one buffer, each NUL-terminated so that the writer reads them in place.
    struct StoredCell {
        CellValue::Kind kind = CellValue::Empty;
        quint32 length = 0;
        union {
            double number;
            quint64 offset;
        };
        StoredCell() : offset(0) {}
    };
    void checkPlace(int row, int column) const;
    StoredCell& cellAt(int row, int column);
    void storeText(StoredCell& cell, CellValue::Kind kind, QStringView text);
    const char* textAt(const StoredCell& cell) const { return texts_.data() + cell.offset; }
    bool streamedRowsHoldCells() const;
    void copyStreamedRows();

    Workbook& book_;
    QString name_;
    std::vector<std::vector<StoredCell>> rows_;
    std::string texts_;
    std::shared_ptr<const LiteralRows> streamed_;
    int streamedFirstRow_ = 0;
};

// Who may read a written file: the user's usual mode for a new file (an existing one keeps
// its own), or the user alone.
enum class FileAccess { Usual, Private };

// A workbook held in memory: its worksheets, and whether and where it was saved.
class Workbook {
public:
    Workbook(QString name, int sheets);

    const QString& Name() const { return name_; }
    int Count() const { return static_cast<int>(sheets_.size()); }
    Worksheet& Item(int index); // from 1; throws Error outside the range
    const Worksheet& Item(int index) const;
    Worksheet& Add(); // appended, named by the next free "PlanilhaN"
    bool NameInUse(const QString& name, const Worksheet* except) const;

    // Writes the workbook as .xlsx (WorkbookFile), so that an existing file is replaced only
    // by a complete one. Throws Error naming the path.
    void SaveAs(const QString& path, const WriteProgress& progress = {});
    // The same, for a copy the user has not saved: mode 0600, and the workbook stays unsaved.
    void WritePrivateCopy(const QString& path, const WriteProgress& progress = {}) const;
    const QString& FullName() const { return savedPath_; } // empty until saved
    bool Saved() const { return !savedPath_.isEmpty() && !modified_; }
    void MarkModified() { modified_ = true; }

private:
    QString name_;
    std::vector<std::unique_ptr<Worksheet>> sheets_;
    int nextSheetNumber_ = 1;
    QString savedPath_;
    bool modified_ = false;
};

} // namespace nuvexo
