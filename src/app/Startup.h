#pragma once

#include <functional>

namespace nuvexo {

class TfrmAssistSQL;

// The program's start-up: the application object, the window (which centres itself), then the
// data module, then the event loop; returns the loop's status. beforeShow sees the window
// just before it is shown (the start-up benchmark watches its first paint).
int RunNuvexo(int argc, char** argv, const std::function<void(TfrmAssistSQL&)>& beforeShow = {});

} // namespace nuvexo
