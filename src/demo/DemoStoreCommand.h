#pragma once

#include <QStringList>
#include <QTextStream>

namespace nuvexo::demo {

// nuvexo-demo-store PATH [--seed N] [--items N] [--days N] [--history-items N] [--force];
// returns the exit status.
int RunDemoStore(const QStringList& args, QTextStream& out, QTextStream& err);

} // namespace nuvexo::demo
