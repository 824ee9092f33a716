#pragma once

#include <QObject>

class QWidget;

namespace nuvexo {

// Makes Enter move the focus like Tab in every control of a window, except on buttons and
// check boxes (where Enter keeps its own meaning) and in multi-line text boxes, which take
// Enter themselves. Hidden and disabled controls are skipped, as Tab skips them.
class EnterAsTab : public QObject {
    Q_OBJECT

public:
    // Watches the window and every control it holds now.
    explicit EnterAsTab(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
};

} // namespace nuvexo
