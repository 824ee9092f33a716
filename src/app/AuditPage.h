#pragma once

#include "app/AuditCharts.h"
#include "app/AuditResults.h"
#include "app/BackgroundAudit.h"
#include "checks/Explanation.h"

#include <QDate>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>

class QChartView;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QSplitter;
class QPushButton;
class QTabWidget;
class QTableView;
class QTimer;

namespace nuvexo {

class DateField;
class FindingExplanationPane;

// What the page keeps from one start of the window to the next: the kind of audit, its period,
// and the folder its last report was saved in.
struct AuditPageState {
    int mode = 0; // the index of AuditChoice::Kind; -1 where none was kept
    QDate from;
    QDate to;
    QString reportFolder;
};

// The page "Auditoria": what to audit, the run's progress, its summary, its filters, its two charts
// and its two tables, with the results they show and the run under way. The window starts and
// stops its runs and saves its report through the few calls below, and learns from its signals
// what the auditor asked for.
class AuditPage final : public QWidget {
    Q_OBJECT

public:
    explicit AuditPage(QWidget* parent = nullptr);
    ~AuditPage() override; // cancels a run under way and waits for it

    // Audits the choice of the fields over session (nullptr: the window is not connected), with
    // that many jobs on a SQLite copy. A choice that cannot be audited is told beside the fields.
    void Audit(DbSession* session, int jobs);
    // The run stops before its next sale.
    void Cancel();
    // Stops a run under way and waits for it, before anything else uses the session.
    void CancelAndWait();
    bool Running() const { return run_ != nullptr; }
    // Asks for a file and saves the audit workbook of the sales and findings shown, their store
    // named by server. Throws Error when the workbook cannot be written.
    void SaveReport(const QString& server);

    AuditPageState State() const;
    // A mode outside the kinds or an invalid date leaves its field as it is.
    void Restore(const AuditPageState& state);

signals:
    void auditAsked();      // Auditar, or Enter in the fields of the choice
    void cancelAsked();     // Cancelar
    void saveReportAsked(); // Salvar relatório…
    void saleChosen(qint64 numpedecf);
    // An input of the selected finding's explanation was double-clicked: the sale, and where in it.
    void sourceChosen(qint64 numpedecf, const nuvexo::ExplanationSource& source);
    void runningChanged(bool running);
    void reportSaved(const QString& file);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // How often a run's sales are taken into the tables while none wait: often enough that they
    // appear at once, seldom enough that the window's thread does little else than paint them.
    static constexpr int kPollMilliseconds = 50;
    // The page of pgcResultados_ that holds the charts.
    static constexpr int kChartsPage = 1;
    // The width from which a chart names a month's days flat, its legend beside it: the charts
    // stand side by side once each has that much.
    static constexpr int kChartWidthSideBySide = 800;

    QLayout* buildChoice();
    QLayout* buildState();
    QLayout* buildFilters();
    QWidget* buildTables();
    QLayout* buildBottom(); // the counts shown and Salvar relatório…
    void connectControls();

    void showFieldsOfChoice();
    // Why the fields' choice cannot be audited, with the field to fix focused; none when it can.
    std::optional<QString> refusal(AuditChoice& choice);
    void clearResults();
    void listNewTills(std::size_t first);
    void applyFilter();
    void showCounts();
    void showCharts();
    // The one place the two charts are drawn: findings per day and check, and per till and check.
    void drawCharts(const std::map<QDate, FindingsPerCheck>& perDay, const std::map<qint64, FindingsPerCheck>& perTill);
    QString choiceShown() const;
    QString suggestedReportName() const;
    void fitColumns();
    void openSaleOf(QTableView& view, const QModelIndex& index);
    void showTableMenu(QTableView& view, const QPoint& at);
    void takeResults();
    void endRun();

    QComboBox* cbxSelecao_ = nullptr; // one sale, the latest sale of a day, every sale of a period
    QLineEdit* edtVenda_ = nullptr;
    DateField* edtDe_ = nullptr;
    DateField* edtAte_ = nullptr;
    QPushButton* btnAuditar_ = nullptr;
    QPushButton* btnCancelar_ = nullptr;
    QLabel* lblAuditoria_ = nullptr; // what went wrong with the choice, or how the run ended
    QProgressBar* prgAuditoria_ = nullptr;
    QLabel* lblResumo_ = nullptr;
    QComboBox* cbxVerificacao_ = nullptr;
    QComboBox* cbxCaixa_ = nullptr;
    QComboBox* cbxSituacao_ = nullptr;
    QLineEdit* edtFiltro_ = nullptr;
    QLabel* lblMostradas_ = nullptr; // "N de M" of each table, beside Salvar relatório…
    QTableView* grdVendas_ = nullptr;
    QTableView* grdDivergencias_ = nullptr;
    QTabWidget* pgcResultados_ = nullptr; // the tables on one page, the charts on the next
    QSplitter* splAuditoria_ = nullptr;   // the two tables and the explanation, one above the other
    QWidget* pnlGraficos_ = nullptr;      // the page of the two charts
    QSplitter* splGraficos_ = nullptr;    // the two charts, one above the other or side by side
    QChartView* chtPorDia_ = nullptr;     // findings per day, stacked by check
    QChartView* chtPorCaixa_ = nullptr;   // findings per till, stacked by check
    QPushButton* btnSalvarRelatorio_ = nullptr;
    FindingExplanationPane* pnlExplicacao_ = nullptr;
    QString readMoment_; // how the results' Oracle period read its database, for the report

    AuditResults results_;
    AuditSalesModel* sales_ = nullptr;
    AuditFindingsModel* findings_ = nullptr;
    AuditFilterModel* shownSales_ = nullptr;
    AuditFilterModel* shownFindings_ = nullptr;

    std::unique_ptr<BackgroundAudit> run_;
    std::optional<AuditChoice> shownChoice_; // what the results shown were audited for
    QTimer* poll_ = nullptr;                 // takes the run's sales into the tables while it runs
    QString reportFolder_;                   // where the last report was saved
};

} // namespace nuvexo
