/*
 * Runs a helper program with posix_spawn, collects what it writes through one or two pipes, and
 * reports how it ended. The parent closes its copies of the write ends right after the start,
 * reads until the pipes close or the time is up, kills a child that was too slow, and then waits
 * for it.
 */
#include "testsupport/core/ChildProcess.h"

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace nuvexo::testing {

namespace {

// This process's environment with the given values set, as the child's envp holds it.
std::vector<QByteArray> childEnvironment(const QMap<QString, QString>& added)
{
    std::vector<QByteArray> entries;
    for (char** entry = environ; *entry; ++entry) {
        const QByteArray text(*entry);
        // An inherited entry with the same name is skipped, so the child does not get the variable
        // twice: with LANG set to C, an inherited LANG=pt_BR is left out and LANG=C is added
        // below.
        if (!added.contains(QString::fromLocal8Bit(text.left(text.indexOf('=')))))
            entries.push_back(text);
    }
    for (auto it = added.begin(); it != added.end(); ++it)
        entries.push_back(QFile::encodeName(it.key()) + '=' + QFile::encodeName(it.value()));
    return entries;
}

// The pointers lead into the given texts, which must stay alive and unchanged while they are used.
// The null at the end marks where argv and envp stop.
std::vector<char*> pointersTo(std::vector<QByteArray>& texts)
{
    std::vector<char*> pointers;
    for (QByteArray& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Reads both pipes until the child closes them or the time is up; true when it closed them in time.
// Either way the pipes are closed on return.
bool gather(int outFd, int errFd, ChildOutcome& outcome, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    pollfd pipes[] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}}; // poll passes over a closed one (-1)
    QByteArray* const into[] = {&outcome.out, &outcome.err};
    while (pipes[0].fd >= 0 || pipes[1].fd >= 0) {
        // The limit covers the whole run, not one wait: of 60000 ms, 15000 are left after 45000.
        // An interrupted poll comes back here and gets only the rest.
        const qint64 left = timeoutMs - clock.elapsed();
        const int ready = left > 0 ? ::poll(pipes, 2, int(left)) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        // Time is up, or poll failed; whichever pipes are still open are closed.
        if (ready <= 0) {
            for (const pollfd& end : pipes)
                if (end.fd >= 0)
                    ::close(end.fd);
            return false;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up is reported here even though only POLLIN was asked for; the read then
            // returns the last bytes or 0. Serving both pipes in one loop keeps a child from
            // blocking on a full one while the other is awaited.
            if (pipes[i].fd < 0 || !pipes[i].revents)
                continue;
            char buffer[65536];
            const ssize_t n = ::read(pipes[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, n);
            } else if (n == 0 || errno != EINTR) {
                ::close(pipes[i].fd);
                // Takes the pipe out of the next poll and lets the loop end once both are closed.
                pipes[i].fd = -1;
            }
        }
    }
    return true;
}

} // namespace

ChildOutcome RunChild(const QStringList& command, const ChildOptions& options)
{
    ChildOutcome outcome;
    // With merged errors the second pair stays at -1, which the checks below and gather() pass
    // over.
    int outPipe[2], errPipe[2] = {-1, -1};
    // Close-on-exec keeps the pipe ends themselves out of the child; the copies made by dup2 below
    // do not inherit that flag.
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        return outcome;
    if (!options.mergeErrors && ::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return outcome;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, options.mergeErrors ? outPipe[1] : errPipe[1], STDERR_FILENO);

    std::vector<QByteArray> arguments;
    for (const QString& argument : command)
        arguments.push_back(QFile::encodeName(argument));
    std::vector<QByteArray> environment = childEnvironment(options.environment);
    pid_t child = 0;
    // An empty command has no program to look up, so it counts as not started. The pointer arrays
    // are temporaries that last until the call returns.
    outcome.started =
        !arguments.empty() && ::posix_spawnp(&child, arguments.front().constData(), &actions, nullptr,
                                             pointersTo(arguments).data(), pointersTo(environment).data()) == 0;
    // While the parent held a write end, reading would never reach the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    if (errPipe[1] >= 0)
        ::close(errPipe[1]);
    if (!outcome.started) {
        ::close(outPipe[0]);
        if (errPipe[0] >= 0)
            ::close(errPipe[0]);
        return outcome;
    }
    outcome.finished = gather(outPipe[0], errPipe[0], outcome, options.timeoutMs);
    if (!outcome.finished)
        ::kill(child, SIGKILL);
    int status = 0;
    // Also done after a kill, so that no zombie process remains.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal or by the time limit keeps the -1.
    if (outcome.finished && WIFEXITED(status))
        outcome.exitCode = WEXITSTATUS(status);
    return outcome;
}

} // namespace nuvexo::testing
