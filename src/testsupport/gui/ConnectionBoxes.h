#pragma once

#include "app/uFrmAssistSQL.h"

#include <QStringList>

namespace nuvexo::testing {

// The texts of edtServer, edtUsuario and edtSenha, in that order.
QStringList ConnectionBoxes(TfrmAssistSQL& window);

// The three boxes of another start of the program over the same settings home.
QStringList ConnectionBoxesOfANewWindow();

} // namespace nuvexo::testing
