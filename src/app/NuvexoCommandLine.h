#pragma once

#include <QStringList>
#include <QTextStream>

#include <optional>

namespace nuvexo {

// The window program's command line (without the program's name), answered before any window or display
// is needed: the exit status after --help, --version or a usage error; nothing when the window should
// start. Qt's own options (-platform, -style, ...) are accepted and left to the application object.
std::optional<int> AnswerNuvexoCommandLine(const QStringList& args, QTextStream& out, QTextStream& err);

} // namespace nuvexo
