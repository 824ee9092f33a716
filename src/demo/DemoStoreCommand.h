#pragma once

#include <QStringList>
#include <QTextStream>

namespace nuvexo::demo {

// nuvexo-demo-store [--seed N] [--items N] [--days N] [--history-items N | --sales-per-day N] [--force]
// [--help] [--version] [--] PATH, with the standard output and error streams given;
// returns the exit status.
int RunDemoStore(const QStringList& args, QTextStream& out, QTextStream& err);

} // namespace nuvexo::demo
