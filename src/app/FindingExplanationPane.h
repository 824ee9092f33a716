#pragma once

#include "checks/Explanation.h"

#include <QWidget>
#include <memory>

class QLabel;
class QPushButton;
class QTableWidget;

namespace nuvexo {

struct Finding;

// The pane below the Auditoria page's findings: how the selected finding's expected value was worked
// out. A small table lists the inputs (name, where the check read it, value) and then the terms in
// their order, in the user's decimals; the line below gives the result. A long sum shows its first
// rows and a button to show them all. Ctrl+C copies the whole explanation as tab-separated text, and
// a double-click on an input asks for the record it was read from.
class FindingExplanationPane final : public QWidget {
    Q_OBJECT
public:
    // How many rows a long explanation shows before "Mostrar todos" is pressed.
    static constexpr int kRowsShownFirst = 50;

    explicit FindingExplanationPane(QWidget* parent = nullptr);

    // The finding to explain; a finding without an explanation (or none) empties the pane.
    void Show(const Finding* finding);
    // The explanation as the clipboard receives it: a header row, then one row per input and term,
    // then the result, columns separated by tabs.
    QString CopiedText() const;

signals:
    // An input's source was double-clicked (or Enter pressed on it).
    void sourceActivated(const nuvexo::ExplanationSource& source);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fill(int rows);
    void activateRow(int row);

    QLabel* lblExplicacao; // the operation
    QTableWidget* grdExplicacao;
    QLabel* lblResultado; // expected, found, difference and tolerance
    QPushButton* btnExplicacaoCompleta;
    std::shared_ptr<const Explanation> shown_;
};

} // namespace nuvexo
