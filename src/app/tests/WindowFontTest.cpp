#include "testsupport/core/QtPrinters.h"
#include "testsupport/gui/WindowHarness.h"

#include "app/Startup.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

const QString kDejaVuSans = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
// A font file of another family, which the font database does not know yet.
const QString kMarlett = QStringLiteral("/usr/share/wine/fonts/marlett.ttf");

// The application of this test sees only the DejaVu fonts, as a system without Tahoma would, also
// where the machine has one installed; and nothing is loaded before the test asks for it.
class FontsWithoutTahoma : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        QFile config(folder_.filePath(QStringLiteral("fonts.conf")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                     "  <dir>/usr/share/fonts/truetype/dejavu</dir>\n  <cachedir>" +
                     folder_.filePath(QStringLiteral("cache")).toUtf8() + "</cachedir>\n</fontconfig>\n");
        config.close();
        qputenv("FONTCONFIG_FILE", config.fileName().toUtf8());
        static int argc = 1;
        static char name[] = "nuvexo-font-test";
        static char* argv[] = {name, nullptr};
        static QApplication* application = new QApplication(argc, argv);
        (void)application;
    }

private:
    QTemporaryDir folder_;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new FontsWithoutTahoma);

QString shownFamily(const QFont& font)
{
    return QFontInfo(font).family();
}

} // namespace

// One test, since fonts loaded into the application stay loaded: from no Tahoma at all to the
// one of fonts-wine, to a Tahoma that is already there.
TEST(WindowFont, TheSystemsTahomaThenWinesThenTheDesktopsSans)
{
    ASSERT_TRUE(QFileInfo::exists(kDejaVuSans)) << "fonts-dejavu-core is missing: run scripts/setup";
    ASSERT_TRUE(QFileInfo::exists(kMarlett)) << "fonts-wine is missing: run scripts/setup";
    ASSERT_FALSE(QFontDatabase::hasFamily(QStringLiteral("Tahoma")));
    const QStringList systemFamilies = QFontDatabase::families();

    // Neither the system nor the files give a Tahoma: a font file of another family is not kept.
    EXPECT_EQ(LoadTahoma({QStringLiteral("/nonexistent/tahoma.ttf"), kMarlett}), TahomaSource::Missing);
    EXPECT_EQ(QFontDatabase::families(), systemFamilies);
    const QFont desktopSans = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    EXPECT_EQ(WindowFont().family(), desktopSans.family());
    EXPECT_EQ(WindowFont().pixelSize(), 11);
    EXPECT_NE(shownFamily(WindowFont()), QStringLiteral("Tahoma"));
    {
        TfrmAssistSQL w;
        EXPECT_EQ(w.font(), WindowFont()) << "the window takes the desktop's sans at 11 pixels";
    }

    // The Tahoma of fonts-wine, from the first of its places that has it.
    EXPECT_EQ(LoadTahoma(QStringList{QStringLiteral("/nonexistent/tahoma.ttf")} + WineTahomaFiles()),
              TahomaSource::ApplicationFont);
    EXPECT_EQ(WindowFont().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(shownFamily(WindowFont()), QStringLiteral("Tahoma"));
    EXPECT_EQ(WindowFont().pixelSize(), 11);
    {
        TfrmAssistSQL w;
        EXPECT_EQ(shownFamily(w.font()), QStringLiteral("Tahoma"));
        EXPECT_EQ(w.font().pixelSize(), 11);
    }

    // A Tahoma the font database has already is used as it is: no file is loaded.
    const QStringList familiesBefore = QFontDatabase::families();
    EXPECT_EQ(LoadTahoma({kMarlett}), TahomaSource::System);
    EXPECT_EQ(QFontDatabase::families(), familiesBefore);
    EXPECT_FALSE(familiesBefore.contains(QStringLiteral("Marlett")));
}
