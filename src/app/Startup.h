#pragma once

#include <QFont>
#include <QStringList>
#include <functional>

class QApplication;

namespace nuvexo {

class TfrmAssistSQL;

// The program's start-up: the application object (prepared below), the window (which centres
// itself), then the data module, then the event loop; returns the loop's status. beforeShow
// sees the window just before it is shown (the start-up benchmark watches its first paint).
int RunNuvexo(int argc, char** argv, const std::function<void(TfrmAssistSQL&)>& beforeShow = {});

// Prepares the application object before any window exists: its name, Qt's own texts (the save
// dialog, the edit boxes' context menus, the standard buttons) in Brazilian Portuguese whatever
// the user's locale, the window's Tahoma, the desktop entry the window belongs to and its icon.
// The window tests prepare theirs the same way.
void PrepareApplication(QApplication& app);

// Where the window's Tahoma comes from, in the order tried.
enum class TahomaSource {
    System,          // the font database has one already: the system's, or one loaded before
    ApplicationFont, // loaded from one of the given files
    Missing,         // neither: the window falls back to the desktop's sans
};
TahomaSource LoadTahoma(const QStringList& fontFiles);

// The Tahoma files of Debian's fonts-wine, in the order tried.
QStringList WineTahomaFiles();

// The window's font: Tahoma at a height of 11 pixels, or the desktop's sans at that height
// where no Tahoma could be had.
QFont WindowFont();

} // namespace nuvexo
