#pragma once

#include "app/AuditResults.h"
#include "app/BackgroundAudit.h"

#include <QList>
#include <memory>

class QChartView;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QSplitter;
class QPushButton;
class QTableView;
class QTabWidget;
class QTimer;
class QWidget;

namespace nuvexo {

// The page "Auditoria": what to audit, the run's progress, its summary and its two tables, with the
// results they show and the run under way. Built after the two pages of the form, behind them.
struct AuditTab {
    AuditTab(QTabWidget& pages, QObject& keyWatcher);
    ~AuditTab();

    // The chosen kind of audit enables the fields it reads.
    void ShowFieldsOfChoice();
    // The tills of the sales from `first` on in cbxCaixa, after those already listed.
    void ListNewTills(std::size_t first);
    // The two charts drawn anew from the results; shown only for sales of more than one day.
    void ShowCharts();
    // What the results shown were audited for, as the audit workbook's pages name it.
    QString ChoiceShown() const;
    // The columns as wide as the texts of the first rows.
    void FitColumns();

    QWidget* tbsAuditoria = nullptr;
    QComboBox* cbxSelecao = nullptr; // one sale, the latest sale of a day, every sale of a period
    QLineEdit* edtVenda = nullptr;
    QDateEdit* edtDe = nullptr;
    QDateEdit* edtAte = nullptr;
    QPushButton* btnAuditar = nullptr;
    QPushButton* btnCancelar = nullptr;
    QLabel* lblAuditoria = nullptr; // what went wrong with the choice, or how the run ended
    QProgressBar* prgAuditoria = nullptr;
    QLabel* lblResumo = nullptr;
    QComboBox* cbxVerificacao = nullptr;
    QComboBox* cbxCaixa = nullptr;
    QComboBox* cbxSituacao = nullptr;
    QLineEdit* edtFiltro = nullptr;
    QTableView* grdVendas = nullptr;
    QTableView* grdDivergencias = nullptr;
    QSplitter* splAuditoria = nullptr; // the charts and the two tables, one above the other
    QWidget* pnlGraficos = nullptr;    // the two charts side by side, above the tables
    QChartView* chtPorDia = nullptr;   // findings per day, stacked by check
    QChartView* chtPorCaixa = nullptr; // findings per till, stacked by check
    QPushButton* btnSalvarRelatorio = nullptr;

    AuditResults results;
    AuditSalesModel* sales = nullptr;
    AuditFindingsModel* findings = nullptr;
    AuditFilterModel* shownSales = nullptr;
    AuditFilterModel* shownFindings = nullptr;

    std::unique_ptr<BackgroundAudit> run;
    AuditChoice shownChoice;            // what the results shown were audited for
    QTimer* poll = nullptr;             // takes the run's sales into the tables while it runs
    QList<QPushButton*> waitingButtons; // the window's buttons disabled while a run goes on
    QList<bool> waitingButtonsWereEnabled;
};

} // namespace nuvexo
