// nuvexo-window-bench STORE FROM TO: the window's Auditoria tab audits every sale of the period on the
// store, driven as an operator drives it (offscreen), and prints as JSON: the seconds until the run
// ended and until the first sales were in the table, the longest gap between two events the window's
// thread processed meanwhile, the process's peak resident memory with the results loaded, the
// seconds that sorting the sales table by its till column took, and the number of sales.
#include "app/Startup.h"
#include "app/uFrmAssistSQL.h"
#include "snapshot/uDmDados.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// The peak resident memory of this process, from /proc.
qint64 peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Measures the longest gap between two events that the window's thread processed.
class EventGaps : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const qint64 now = clock_.nsecsElapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
        return QObject::eventFilter(watched, event);
    }
    void Start()
    {
        clock_.start();
        last_ = 0;
        longest_ = 0;
    }
    double LongestMs() const { return longest_ / 1e6; }

private:
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

template <class T> T* control(QWidget& window, const char* name)
{
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (!found) {
        std::fprintf(stderr, "nuvexo-window-bench: no control %s\n", name);
        std::exit(1);
    }
    return found;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc != 4) {
        std::fprintf(stderr, "Uso: nuvexo-window-bench LOJA DE ATE (datas AAAA-MM-DD)\n");
        return 64;
    }
    QApplication app(argc, argv);
    nuvexo::PrepareApplication(app);
    const QString store = QString::fromLocal8Bit(argv[1]);
    const QDate from = QDate::fromString(QString::fromLatin1(argv[2]), Qt::ISODate);
    const QDate to = QDate::fromString(QString::fromLatin1(argv[3]), Qt::ISODate);

    auto window = std::make_unique<nuvexo::TfrmAssistSQL>();
    auto dados = std::make_unique<nuvexo::TdmDados>();
    window->SetDataModule(dados.get());
    window->show();
    QWidget& w = *window;
    control<QLineEdit>(w, "edtServer")->setText(QStringLiteral("sqlite:") + store);
    control<QPushButton>(w, "btnConectar")->click();
    if (!dados->dbLogin.Connected()) {
        std::fprintf(stderr, "nuvexo-window-bench: could not connect\n");
        return 1;
    }
    control<QTabWidget>(w, "pgcPrincipal")->setCurrentWidget(control<QWidget>(w, "tbsAuditoria"));
    control<QComboBox>(w, "cbxSelecao")->setCurrentIndex(2);
    control<QDateEdit>(w, "edtDe")->setDate(from);
    control<QDateEdit>(w, "edtAte")->setDate(to);
    QAbstractItemModel* sales = control<QTableView>(w, "grdVendas")->model();

    EventGaps gaps;
    app.installEventFilter(&gaps);
    // A timer that fires every few milliseconds, so that a busy thread shows as a long gap.
    QTimer tick;
    tick.start(5);
    QElapsedTimer clock;
    double firstResults = -1;
    clock.start();
    gaps.Start();
    control<QPushButton>(w, "btnAuditar")->click();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (firstResults < 0 && sales->rowCount() > 0)
            firstResults = clock.nsecsElapsed() / 1e9;
        if (!window->AuditRunning())
            app.quit();
    });
    watch.start(1);
    app.exec();
    const double total = clock.nsecsElapsed() / 1e9;
    const double longestGap = gaps.LongestMs();
    app.removeEventFilter(&gaps);
    const qint64 peak = peakKiB();

    QElapsedTimer sorting;
    sorting.start();
    control<QTableView>(w, "grdVendas")->sortByColumn(2, Qt::DescendingOrder);
    const double sortSeconds = sorting.nsecsElapsed() / 1e9;

    std::printf("{\"total_s\":%.3f,\"first_results_s\":%.3f,\"longest_gap_ms\":%.1f,\"peak_kib\":%lld,"
                "\"sort_s\":%.3f,\"sales\":%d}\n",
                total, firstResults, longestGap, static_cast<long long>(peak), sortSeconds, sales->rowCount());
    window.reset();
    return 0;
}
