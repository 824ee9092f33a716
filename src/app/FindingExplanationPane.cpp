// The pane that shows how the selected finding's expected value was worked out.
#include "app/FindingExplanationPane.h"

#include "checks/Finding.h"
#include "platform/numbers/NumberText.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace nuvexo {

namespace {

// The table takes its column count and headers from this list, and the copied text its heading
// line, so rowTexts must return one cell for each entry, in this order.
const QStringList kColumns{QStringLiteral("Termo"), QStringLiteral("Origem"), QStringLiteral("Valor"),
                           QStringLiteral("Soma")};

// One row of the table: an input, then the terms.
QStringList rowTexts(const Explanation& explanation, int row, const QString& separator)
{
    // Rows are numbered through the inputs first and the terms after them: with 3 inputs and 5
    // terms, row 4 is terms[1]. The row is not checked against the end, so callers stay below
    // rowCount.
    const int inputs = int(explanation.inputs.size());
    if (row < inputs) {
        const ExplanationInput& input = explanation.inputs[std::size_t(row)];
        // A null input is marked ahead of its source and still shows its value. The empty last
        // cell keeps the row as wide as a term's, since only terms carry a running sum.
        return {input.name, (input.null ? QStringLiteral("NULL, ") : QString()) + SourceText(input.source),
                WithDecimalSeparator(input.value, separator), QString()};
    }
    const ExplanationTerm& term = explanation.terms[std::size_t(row - inputs)];
    return {term.formula, QString(), WithDecimalSeparator(term.value, separator),
            WithDecimalSeparator(term.running, separator)};
}

int rowCount(const Explanation& explanation)
{
    return int(explanation.inputs.size() + explanation.terms.size());
}

} // namespace

// Builds the empty table and its labels once; Show and fill only change their contents afterwards.
// The full-list button sits between the table and the result line.
FindingExplanationPane::FindingExplanationPane(QWidget* parent)
    : QWidget(parent), lblExplicacao(new QLabel(this)), grdExplicacao(new QTableWidget(0, int(kColumns.size()), this)),
      lblResultado(new QLabel(this)), btnExplicacaoCompleta(new QPushButton(this))
{
    setObjectName(QStringLiteral("pnlExplicacao"));
    lblExplicacao->setObjectName(QStringLiteral("lblExplicacao"));
    lblExplicacao->setWordWrap(true);
    grdExplicacao->setObjectName(QStringLiteral("grdExplicacao"));
    grdExplicacao->setAccessibleName(QStringLiteral("Explicação da divergência"));
    grdExplicacao->setHorizontalHeaderLabels(kColumns);
    grdExplicacao->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdExplicacao->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Tab leaves the table for the next control instead of walking through its cells.
    grdExplicacao->setTabKeyNavigation(false);
    grdExplicacao->setWordWrap(false);
    grdExplicacao->verticalHeader()->setVisible(false);
    grdExplicacao->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grdExplicacao->verticalHeader()->setDefaultSectionSize(17);
    grdExplicacao->horizontalHeader()->setStretchLastSection(true);
    // The filter sees the table's keys before the table does, which would otherwise answer Ctrl+C
    // by copying a single cell.
    grdExplicacao->installEventFilter(this);
    lblResultado->setObjectName(QStringLiteral("lblResultado"));
    lblResultado->setTextInteractionFlags(Qt::TextSelectableByMouse);
    btnExplicacaoCompleta->setObjectName(QStringLiteral("btnExplicacaoCompleta"));
    btnExplicacaoCompleta->setVisible(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lblExplicacao);
    layout->addWidget(grdExplicacao, 1);
    layout->addWidget(btnExplicacaoCompleta, 0, Qt::AlignLeft);
    layout->addWidget(lblResultado);

    connect(grdExplicacao, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { activateRow(row); });
    connect(btnExplicacaoCompleta, &QPushButton::clicked, this, [this] {
        // The check guards fill, which reads the explanation without testing it.
        if (shown_)
            fill(rowCount(*shown_));
    });
    // Starts with the hint to select a finding; this comes last because it writes to the widgets
    // set up above.
    Show(nullptr);
}

// Keeps a shared hold on the explanation rather than the finding's pointer, so later copying,
// expanding and activating need nothing from the caller. Each call starts again from the shortened
// list, even for the same finding.
void FindingExplanationPane::Show(const Finding* finding)
{
    shown_ = finding ? finding->explanation : nullptr;
    if (!shown_) {
        // A finding that brings no explanation gets its own text, apart from the one for no
        // selection at all.
        lblExplicacao->setText(finding ? QStringLiteral("Esta divergência não traz a explicação do valor esperado.")
                                       : QStringLiteral("Selecione uma divergência para ver como o valor esperado foi "
                                                        "calculado."));
        lblResultado->clear();
        grdExplicacao->setRowCount(0);
        btnExplicacaoCompleta->setVisible(false);
        return;
    }
    lblExplicacao->setText(shown_->operation);
    lblResultado->setText(ExplanationResultLine(*shown_, UserDecimalSeparator()));
    // An explanation of 120 rows starts with 50 and the button; one of 50 or fewer is complete at
    // once.
    fill(std::min(rowCount(*shown_), kRowsShownFirst));
}

// Writes the first rows of the explanation, replacing what the table held. Needs shown_ set and
// rows no greater than rowCount.
void FindingExplanationPane::fill(int rows)
{
    const QString separator = UserDecimalSeparator();
    grdExplicacao->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        const QStringList texts = rowTexts(*shown_, row, separator);
        for (int column = 0; column < texts.size(); ++column) {
            auto* item = new QTableWidgetItem(texts[column]);
            // Valor and Soma, columns 2 and 3, are aligned right so that their figures can be
            // compared.
            if (column >= 2)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The table takes ownership of the item and deletes the one it replaces, so filling
            // again over the first 50 rows leaks nothing.
            grdExplicacao->setItem(row, column, item);
        }
    }
    grdExplicacao->resizeColumnsToContents();
    const int all = rowCount(*shown_);
    btnExplicacaoCompleta->setText(QStringLiteral("Mostrar todas as %1 linhas").arg(all));
    // The button goes away once every row is in the table; with 50 of 120 rows it stays and names
    // the 120.
    btnExplicacaoCompleta->setVisible(rows < all);
}

QString FindingExplanationPane::CopiedText() const
{
    if (!shown_)
        return {};
    const QString separator = UserDecimalSeparator();
    QString text = shown_->operation + QLatin1Char('\n') + kColumns.join(QLatin1Char('\t')) + QLatin1Char('\n');
    // Runs over the explanation, not the table, so the rows still behind the button are copied
    // too.
    for (int row = 0; row < rowCount(*shown_); ++row)
        text += rowTexts(*shown_, row, separator).join(QLatin1Char('\t')) + QLatin1Char('\n');
    return text + ExplanationResultLine(*shown_, separator) + QLatin1Char('\n');
}

// Returning true keeps the key from the table; every other event goes on to it as usual.
bool FindingExplanationPane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == grdExplicacao && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy)) {
            QApplication::clipboard()->setText(CopiedText());
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // With no current cell the row is -1, which activateRow ignores.
            activateRow(grdExplicacao->currentRow());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Serves both the double-click and Enter. Only input rows have a source: with 3 inputs, rows 0 to
// 2 emit the signal, and row 3, the first term, does nothing.
void FindingExplanationPane::activateRow(int row)
{
    if (shown_ && row >= 0 && std::size_t(row) < shown_->inputs.size())
        emit sourceActivated(shown_->inputs[std::size_t(row)].source);
}

} // namespace nuvexo
