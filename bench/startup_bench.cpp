// nuvexo-startup-bench: starts as the window program does (window, data module, show), quits at
// the window's first paint and prints, as JSON, the milliseconds since main was entered and,
// when the parent passed NUVEXO_BENCH_SPAWNED_NS (its CLOCK_MONOTONIC when it started us), since
// the process was started.
#include "app/Startup.h"
#include "app/uFrmAssistSQL.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

qint64 monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

class FirstPaint : public QObject {
public:
    explicit FirstPaint(qint64 mainEntered) : mainEntered_(mainEntered) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            const qint64 now = monotonicNanoseconds();
            bool ok = false;
            const qint64 spawned = qEnvironmentVariable("NUVEXO_BENCH_SPAWNED_NS").toLongLong(&ok);
            std::printf("{\"from_main_ms\":%.3f,\"from_spawn_ms\":%.3f}\n", (now - mainEntered_) / 1e6,
                        ok ? (now - spawned) / 1e6 : -1.0);
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    qint64 mainEntered_;
    bool seen_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    const qint64 entered = monotonicNanoseconds();
    FirstPaint watcher(entered);
    return nuvexo::RunNuvexo(argc, argv, [&](nuvexo::TfrmAssistSQL& window) { window.installEventFilter(&watcher); });
}
