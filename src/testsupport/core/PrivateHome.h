#pragma once

#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>
#include <gtest/gtest.h>

namespace nuvexo::testing {

// A home of its own for each test: the stores file, the settings and the protection key all in a
// temporary folder, through the XDG folders that Qt's standard locations honour.
class PrivateHomeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    }
    void TearDown() override
    {
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CONFIG_HOME");
    }
    // The stores file of this home.
    QString StoresPath() const { return home.filePath(QStringLiteral("config/Nuvexo/Lojas.ini")); }

    QTemporaryDir home;
};

} // namespace nuvexo::testing
