#pragma once

namespace nuvexo {

// Makes a combo box that was given an accessible name tell a screen reader that name, with its
// current item as its value. The toolkit's own description of a combo box on Linux names it by its
// current item and leaves its name to a label beside it, which a filter that stands alone has not.
// Installed once, before the first such combo box is asked for.
void InstallNamedComboBoxAccessible();

} // namespace nuvexo
