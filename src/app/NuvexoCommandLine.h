#pragma once

#include <QStringList>
#include <QTextStream>

#include <functional>

#include <optional>

namespace nuvexo {

// The window program's command line (without the program's name), answered before any window or display
// is needed: the exit status after --help, --version or a usage error; nothing when the window should
// start. Qt's own options (-platform, -style, ...) are accepted and left to the application object.
std::optional<int> AnswerNuvexoCommandLine(const QStringList& args, QTextStream& out, QTextStream& err);

// The exit status when the window has no display to open on (sysexits' EX_UNAVAILABLE).
constexpr int kExitNoDisplay = 69;

// Before the window starts: when neither the command line (-platform) nor the environment
// (QT_QPA_PLATFORM, DISPLAY, WAYLAND_DISPLAY, as environment gives them) names a display, says so
// on err after the program's name and returns kExitNoDisplay, instead of the toolkit's abort.
std::optional<int> RefuseWithoutDisplay(const QStringList& args, const std::function<QString(const char*)>& environment,
                                        QTextStream& err);

} // namespace nuvexo
