#pragma once

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QObject;
class QPlainTextEdit;
class QPushButton;
class QRect;
class QScrollBar;
class QTableWidget;
class QTabWidget;
class QWidget;

namespace nuvexo {

// The main window's controls: created under the window with their names, captions, places and
// tab order, and laid out again whenever the window or one of their panels changes size. The
// window's own unit drives them; nothing outside the window sees them.
struct TfrmAssistSQLControls {
    // Builds every control under window; layoutWatcher is asked to call LayOut when a page or
    // panel is resized or a label asks for a new size.
    TfrmAssistSQLControls(QWidget& window, QObject& layoutWatcher);

    // Places the controls as their alignments and anchors say, for the window's current size.
    void LayOut();
    // Scrolls the client area so that the control is in view, where the window is smaller than
    // its design.
    void ShowControl(QWidget* control);

    QWidget& window;
    QTabWidget* pgcPrincipal = nullptr;
    QWidget* tbsPrincipal = nullptr;
    QFrame* Panel1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* edtServer = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* edtUsuario = nullptr;
    QCheckBox* cbCesta = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* edtSenha = nullptr;
    QPushButton* btnDesconectar = nullptr;
    QPushButton* btnConectar = nullptr;
    QFrame* pnlMemo = nullptr;
    QPlainTextEdit* mmVenda = nullptr; // in pnlMemo: the audited sale's identity and totals
    QFrame* pnlGrid = nullptr;
    QTableWidget* grdItens = nullptr; // in pnlGrid: the sale's items, those a finding names marked
    QFrame* pnlBotoes = nullptr;
    QLabel* lblFeedback = nullptr;
    QPushButton* btnGerarDDT = nullptr;
    QPushButton* btnClear = nullptr;
    QPushButton* btnExecutar = nullptr;
    QPushButton* btnFechar = nullptr;
    QWidget* tbsInconsistencias = nullptr;
    QFrame* Panel3 = nullptr;
    QPlainTextEdit* mmInconsistencias = nullptr;
    QFrame* Panel2 = nullptr;
    QPushButton* btnVoltar = nullptr;
    QScrollBar* sbHorizontal = nullptr; // shown only while the window is narrower than its design
    QScrollBar* sbVertical = nullptr;   // likewise, lower

private:
    void chainTabOrder();
    void placeClient();
    QRect clientView() const; // the part of the window the client area shows through

    bool layingOut_ = false;
    int feedbackFromBottom_ = 0; // lblFeedback's top above its bar's bottom edge, as the design places it
};

} // namespace nuvexo
