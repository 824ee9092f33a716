#pragma once

namespace nuvexo {

// Makes the tab bars of the program's page controls tell a screen reader which tab is selected,
// which the toolkit's own description of a tab leaves out: each tab is a page tab, selectable, and
// selected while its page is shown; a change of page is announced. Installed once, before the
// first window is built.
void InstallPageTabsAccessible();

} // namespace nuvexo
