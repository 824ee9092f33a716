#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace nuvexo::testing {

// How a helper program is run: what its environment adds to this process's, whether its standard
// error joins its standard output, and how long it may take before it is killed.
struct ChildOptions {
    QMap<QString, QString> environment = {};
    bool mergeErrors = false;
    int timeoutMs = 60000;
};

// What a helper program did. exitCode is -1 when it did not exit by itself (a signal ended it,
// or it was killed for taking too long).
struct ChildOutcome {
    bool started = false;
    bool finished = false; // within the time allowed
    int exitCode = -1;
    QByteArray out;
    QByteArray err; // empty when merged into out
    bool Succeeded() const { return finished && exitCode == 0; }
};

// Runs command (the program, looked up in PATH, then its arguments) to its end with standard input
// from /dev/null, and gathers what it writes. The child is started with posix_spawn, never QProcess:
// Qt starts its children with clone(CLONE_VM|CLONE_VFORK), whose fork hooks ThreadSanitizer runs
// twice on the parent thread's counters, so that it stops seeing that thread's mutexes and reports
// races in whatever the test runs on threads afterwards.
ChildOutcome RunChild(const QStringList& command, const ChildOptions& options = {});

} // namespace nuvexo::testing
