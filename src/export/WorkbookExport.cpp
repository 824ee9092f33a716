// The window's workbook export (Gerar DDT): the sale's record sets, a sheet each, through the spreadsheet application.
#include "export/WorkbookExport.h"

#include "platform/system/DesktopServices.h"
#include "platform/system/Error.h"

#include <bit>

namespace nuvexo {

std::unique_ptr<SpreadsheetApplication> ExcelApp;

namespace {

SpreadsheetFactory installedFactory;

std::unique_ptr<SpreadsheetApplication> createApplication()
{
    return installedFactory ? installedFactory() : std::make_unique<SpreadsheetApplication>();
}

// Ends the progress however the export ends.
class ProgressRun {
public:
    ProgressRun(ExportProgress& progress, qint64 total) : progress_(progress) { progress_.Start(total); }
    ~ProgressRun() { progress_.End(); }
    ProgressRun(const ProgressRun&) = delete;
    ProgressRun& operator=(const ProgressRun&) = delete;

private:
    ExportProgress& progress_;
};

SpreadsheetObject* firstWorkbook(SpreadsheetObject& app)
{
    const SheetValue one[] = {qint32(1)};
    return AsObject(app.Get(u"WorkBooks", one));
}

void checkFits(const std::vector<RecordSet*>& sets)
{
    for (const RecordSet* set : sets) {
        if (set->Fields().size() > static_cast<std::size_t>(Worksheet::kMaxColumns))
            throw Error(QStringLiteral("%1 tem %2 campos, mais que as %3 colunas de uma planilha.")
                            .arg(set->Name())
                            .arg(set->Fields().size())
                            .arg(Worksheet::kMaxColumns));
        if (set->RecordCount() > Worksheet::kMaxRows - 1) // row 1 holds the field names
            throw Error(QStringLiteral("%1 tem %2 registros, mais que as %3 linhas de uma planilha comportam.")
                            .arg(set->Name())
                            .arg(set->RecordCount())
                            .arg(Worksheet::kMaxRows - 1));
    }
}

qint64 totalRecords(const std::vector<RecordSet*>& sets)
{
    qint64 total = 0;
    for (const RecordSet* set : sets)
        total += set->RecordCount();
    return total;
}

// A record set's records as literal texts, read where the set keeps them: the workbook holds no
// copy of a sale's cells, and the texts of its numbers are made as the file is written.
class RecordSetRows final : public LiteralRows {
public:
    explicit RecordSetRows(const RecordSet& set) : set_(set), decimalSeparator_(UserDecimalSeparator()) {}
    int RowCount() const override { return set_.RecordCount(); }
    int ColumnCount() const override { return static_cast<int>(set_.Fields().size()); }
    QString Text(int row, int column) const override
    {
        return set_.Fields()[static_cast<std::size_t>(column)].DisplayTextAt(static_cast<std::size_t>(row),
                                                                             decimalSeparator_);
    }
    std::unique_ptr<Reader> NewReader() const override { return std::make_unique<KeepingReader>(*this); }

private:
    // Keeps the text of the numbers met last in each float column, by their bits: a sale's prices and
    // costs take a few values each, and their texts are then made once instead of on every row.
    class KeepingReader final : public Reader {
    public:
        explicit KeepingReader(const RecordSetRows& rows) : rows_(rows), kept_(rows.set_.Fields().size()) {}
        QString Text(int row, int column) override
        {
            const Field& field = rows_.set_.Fields()[static_cast<std::size_t>(column)];
            const std::optional<double> number = field.FloatAt(static_cast<std::size_t>(row));
            if (!number)
                return rows_.Text(row, column);
            auto& kept = kept_[static_cast<std::size_t>(column)];
            if (kept.empty())
                kept.resize(kKept);
            const auto bits = std::bit_cast<quint64>(*number);
            Kept& place = kept[(bits * 0x9E3779B97F4A7C15ull) >> (64 - kKeptBits)];
            if (place.text.isNull() || place.bits != bits) {
                place.bits = bits;
                place.text = FormatFloatGeneral(*number, rows_.decimalSeparator_);
            }
            return place.text;
        }

    private:
        static constexpr int kKeptBits = 8;
        static constexpr std::size_t kKept = std::size_t{1} << kKeptBits;
        struct Kept {
            quint64 bits = 0;
            QString text; // null while nothing is kept
        };
        const RecordSetRows& rows_;
        std::vector<std::vector<Kept>> kept_; // by column, filled as a float column is first read
    };

    const RecordSet& set_;
    const QString decimalSeparator_;
};

// A text longer than a cell holds is refused as the cell would refuse it. Only a text field declared
// that long can hold one, which the data module's fields are not.
void checkTextLengths(const RecordSet& set)
{
    std::vector<std::size_t> longFields;
    for (std::size_t f = 0; f < set.Fields().size(); ++f)
        if (set.Fields()[f].Size() > Worksheet::kMaxTextLength)
            longFields.push_back(f);
    for (int r = 0; !longFields.empty() && r < set.RecordCount(); ++r) {
        for (const std::size_t f : longFields)
            Worksheet::CheckTextLength(r + 2, static_cast<int>(f + 1),
                                       set.Fields()[f].DisplayTextAt(static_cast<std::size_t>(r), {}).size());
    }
}

// Every record and every header row.
qint64 writtenRows(const std::vector<RecordSet*>& sets)
{
    return totalRecords(sets) + static_cast<qint64>(sets.size());
}

void saveWithProgress(SpreadsheetApplication& app, const QString& path, qint64 rows, ExportProgress& progress)
{
    ProgressRun run(progress, rows);
    app.SetWriteProgress([&progress](qint64 done, qint64) { progress.Update(done); });
    try {
        const SheetValue file[] = {path};
        firstWorkbook(app)->Call(u"SaveAs", file);
    } catch (...) {
        app.SetWriteProgress({});
        throw;
    }
    app.SetWriteProgress({});
}

} // namespace

void SetSpreadsheetFactory(SpreadsheetFactory factory)
{
    installedFactory = std::move(factory);
}

std::vector<RecordSet*> ExportedRecordSets(TdmDados& dados, bool basket)
{
    std::vector<RecordSet*> sets{&dados.cdsQXPRESTECF, &dados.cdsQXPEDCECF, &dados.cdsQXPEDIECF};
    if (basket)
        sets.push_back(&dados.cdsQXPEDIECFCESTA);
    return sets;
}

QString NomePlanilha(const QString& name)
{
    return QString(name).replace(QStringLiteral("cds"), QStringLiteral("Dados"), Qt::CaseSensitive);
}

QString ObterUsuarioSO()
{
    return Desktop().UserName();
}

void FecharExcel(std::unique_ptr<SpreadsheetApplication>& app)
{
    if (!app)
        return;
    // The application lives in this process: once it has quit there is no window or process left to end.
    SpreadsheetObject& object = *app;
    AsObject(object.Get(u"Application"))->Get(u"Hwnd");
    object.Put(u"DisplayAlerts", {}, false);
    AsObject(object.Get(u"Workbooks"))->Call(u"Close");
    object.Call(u"Quit");
    app.reset();
}

void FillWorkbook(SpreadsheetApplication& application, const std::vector<RecordSet*>& sets, ExportProgress& progress)
{
    SpreadsheetObject& app = application;
    const qint32 n = static_cast<qint32>(sets.size());
    app.Put(u"DisplayAlerts", {}, false);
    AsObject(app.Get(u"WorkBooks"))->Call(u"Add");
    qint32 sheetIndex = 1;
    while (AsInteger(AsObject(firstWorkbook(app)->Get(u"WorkSheets"))->Get(u"Count")) < n)
        AsObject(firstWorkbook(app)->Get(u"Sheets"))->Call(u"Add");

    checkFits(sets);
    ProgressRun run(progress, totalRecords(sets));
    // The cells are many: they go in through the typed interface, the workbook looked up once.
    Workbook& book = application.WorkbookItem(1);
    qint64 done = 0;
    for (RecordSet* set : sets) {
        set->First();
        const SheetValue index[] = {sheetIndex};
        AsObject(firstWorkbook(app)->Get(u"WorkSheets", index))->Put(u"Name", {}, NomePlanilha(set->Name()));
        Worksheet& sheet = book.Item(sheetIndex);

        const auto& fields = set->Fields();
        for (std::size_t f = 0; f < fields.size(); ++f)
            sheet.SetCell(1, static_cast<int>(f + 1), fields[f].DisplayName());
        checkTextLengths(*set);
        sheet.SetLiteralRows(2, std::make_shared<RecordSetRows>(*set));
        // The cursor ends where a walk over every record leaves it.
        while (!set->Eof())
            set->Next();
        done += set->RecordCount();
        progress.Update(done);
        ++sheetIndex;
    }
}

void ExportWorkbook(const std::vector<RecordSet*>& sets, ExportHost& host)
{
    ExcelApp = createApplication();
    SpreadsheetApplication& app = *ExcelApp;
    FillWorkbook(app, sets, host.Progress());

    ObterUsuarioSO(); // an unreadable user stops the export before the dialog
    const SaveFileRequest request{Desktop().DesktopFolder(), QStringLiteral("xlsx"),
                                  QStringLiteral("Excel file (*.xlsx)")};
    if (const std::optional<QString> file = host.ChooseSaveFile(request)) {
        saveWithProgress(app, *file, writtenRows(sets), host.Progress());
        host.SetFeedback(QStringLiteral("Arquivo ") + *file + QStringLiteral(" salvo com sucesso."));
    }
    if (host.Ask(QStringLiteral("Deseja abrir o arquivo?")) == QStringLiteral("Sim"))
        app.Put(u"Visible", {}, true);
    else
        FecharExcel(ExcelApp);
}

void WriteWorkbookFile(TdmDados& dados, const QString& path, ExportProgress* progress)
{
    NoProgress none;
    ExportProgress& shown = progress ? *progress : none;
    std::unique_ptr<SpreadsheetApplication> app = createApplication();
    const std::vector<RecordSet*> sets = ExportedRecordSets(dados, dados.BasketFlag());
    FillWorkbook(*app, sets, shown);
    saveWithProgress(*app, path, writtenRows(sets), shown);
    FecharExcel(app);
}

} // namespace nuvexo
