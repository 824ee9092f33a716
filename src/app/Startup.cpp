// The window program's start: the application object, the window, the data module and the event loop.
#include "app/Startup.h"

#include "app/uFrmAssistSQL.h"
#include "snapshot/uDmDados.h"

#include <QApplication>
#include <QFontDatabase>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

namespace nuvexo {

namespace {

const QString kTahoma = QStringLiteral("Tahoma");

// Qt's own Brazilian Portuguese texts, from Qt's translations folder; without them installed
// (qt6-translations-l10n) Qt's texts stay English.
void loadQtTranslations(QApplication& app)
{
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

} // namespace

TahomaSource LoadTahoma(const QStringList& fontFiles)
{
    if (QFontDatabase::hasFamily(kTahoma))
        return TahomaSource::System;
    for (const QString& file : fontFiles) {
        const int id = QFontDatabase::addApplicationFont(file);
        if (id < 0)
            continue;
        if (QFontDatabase::applicationFontFamilies(id).contains(kTahoma))
            return TahomaSource::ApplicationFont;
        QFontDatabase::removeApplicationFont(id);
    }
    return TahomaSource::Missing;
}

QStringList WineTahomaFiles()
{
    // Debian 12 keeps Wine's fonts in Wine's own folder; later releases under the font tree.
    return {QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"),
            QStringLiteral("/usr/share/fonts/truetype/wine/tahoma.ttf")};
}

QFont WindowFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (QFontDatabase::hasFamily(kTahoma))
        font.setFamily(kTahoma);
    font.setPixelSize(11);
    return font;
}

void PrepareApplication(QApplication& app)
{
    QApplication::setApplicationName(QStringLiteral("Nuvexo"));
    // The boxes carry the title "Gerador de DDT" themselves; a display name would be appended to
    // the window's caption as well.
    loadQtTranslations(app);
    LoadTahoma(WineTahomaFiles());
    // One font in every window of the program: the boxes, the save dialog and the menus are drawn
    // in the main window's, not in the desktop's, also where the platform gives them fonts of their own.
    const QFont font = WindowFont();
    QApplication::setFont(font);
    for (const char* kind : {"QMessageBox", "QFileDialog", "QMenu", "QMenuBar", "QToolTip", "QHeaderView"})
        QApplication::setFont(font, kind);
    // The desktop matches the window to the installed desktop entry (the Wayland application id;
    // on X11 the entry names the window class, "Nuvexo"), and the window carries the installed
    // icon from the icon theme rather than the window manager's generic one.
    QGuiApplication::setDesktopFileName(QStringLiteral(NUVEXO_APP_ID));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("nuvexo")));
}

int RunNuvexo(int argc, char** argv, const std::function<void(TfrmAssistSQL&)>& beforeShow)
{
    QApplication app(argc, argv);
    PrepareApplication(app);

    auto window = std::make_unique<TfrmAssistSQL>();
    auto dados = std::make_unique<TdmDados>();
    window->SetDataModule(dados.get());
    if (beforeShow)
        beforeShow(*window);
    window->show();
    const int status = QApplication::exec();

    window.reset();
    return status;
}

} // namespace nuvexo
