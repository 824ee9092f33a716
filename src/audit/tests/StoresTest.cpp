#include "audit/AuditCommand.h"
#include "platform/settings/StoresFile.h"
#include "testsupport/audit/AuditSupport.h"
#include "testsupport/core/Probes.h"
#include "testsupport/core/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

// A home of its own: the stores file, the settings and the protection key all in a temporary folder.
class StoresTest : public ::testing::Test {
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
    QString StoresPath() const { return home.filePath(QStringLiteral("config/Nuvexo/Lojas.ini")); }
    QTemporaryDir home;
};

TEST_F(StoresTest, TheCommandKeepsTheStoresFileAndNeverShowsAPassword)
{
    const AuditRun saved = Audit({QStringLiteral("--save-store"), QStringLiteral("Loja 1"), QStringLiteral("--server"),
                                  QStringLiteral("LOJA1"), QStringLiteral("--user"), QStringLiteral("auditor"),
                                  QStringLiteral("--password-stdin"), QStringLiteral("--jobs"), QStringLiteral("3")},
                                 QStringLiteral("segredo\n"));
    EXPECT_EQ(saved.status, AuditClean) << saved.err.toStdString();
    EXPECT_EQ(saved.out + saved.err, QString());
    const QString other = home.filePath(QStringLiteral("outras.ini"));
    EXPECT_EQ(Audit({QStringLiteral("--save-store=Loja 2"), QStringLiteral("--server=sqlite:/srv/l2.sqlite"),
                     QStringLiteral("--stores-file"), other})
                  .status,
              AuditClean);
    EXPECT_FALSE(ReadBytes(StoresPath()).contains("segredo"));
    const StoreEntry first = *StoresFile(StoresPath()).Find(QStringLiteral("Loja 1"));
    EXPECT_EQ(first.connection.senha, QStringLiteral("segredo"));
    EXPECT_EQ(first.jobs, 3);

    const AuditRun listed = Audit({QStringLiteral("--list-stores")});
    EXPECT_EQ(listed.status, AuditClean);
    EXPECT_EQ(listed.out, QStringLiteral("Loja 1\tLOJA1\tauditor\n"));
    EXPECT_EQ(Audit({QStringLiteral("--list-stores"), QStringLiteral("--stores-file"), other}).out,
              QStringLiteral("Loja 2\tsqlite:/srv/l2.sqlite\t\n"));

    const AuditRun unknown = Audit({QStringLiteral("--remove-store"), QStringLiteral("Loja 2")});
    EXPECT_EQ(unknown.status, AuditStoresFileFailed);
    EXPECT_EQ(unknown.err, QStringLiteral("nuvexo-audit: a loja Loja 2 não está em %1\n").arg(StoresPath()));
    EXPECT_EQ(Audit({QStringLiteral("--remove-store"), QStringLiteral("loja 1")}).status, AuditClean);
    EXPECT_EQ(Audit({QStringLiteral("--list-stores")}).out, QString());
}

TEST(StoreOptions, WhatCannotGoTogetherIsAUsageError)
{
    const std::pair<QStringList, const char*> cases[] = {
        {{"--save-store", "Loja"}, "--save-store precisa de --server"},
        {{"--save-store", "Loja", "--server", "X", "--all", "--date", "2026-12-20"},
         "--save-store grava uma loja; vai só com --server, --user, --password-stdin, --jobs e --stores-file"},
        {{"--save-store", "[Loja]", "--server", "X"},
         "--save-store precisa de um nome de loja: até 64 caracteres, sem colchetes, sem quebras de linha e sem "
         "espaços nas pontas"},
        {{"--remove-store", "Loja", "--list-stores"},
         "--save-store, --remove-store e --list-stores vão um de cada vez"},
        {{"--list-stores", "--format", "json"}, "--remove-store e --list-stores vão só com --stores-file"},
        {{"--stores", "--store", "Loja"}, "--stores audita todas as lojas; não vai com --store"},
        {{"--store", "Loja", "--store", "LOJA"}, "--store repete uma loja"},
        {{"--stores", "--server", "X"},
         "com lojas, conexão e senha vêm do arquivo de lojas; --server, --user, --password-stdin, --snapshot e "
         "--export não vão com --stores e --store"},
        {{"--store-jobs", "2"}, "--store-jobs vai com --stores ou --store"},
        {{"--stores", "--store-jobs", "65"}, "--store-jobs precisa de um número de lojas inteiro de 1 a 64"},
        {{"--stores-file", "x.ini"},
         "--stores-file vai com --stores, --store, --save-store, --remove-store ou --list-stores"},
        {{"--merge"}, "--merge precisa dos arquivos de linhas JSON, depois das opções"},
        {{"--merge", "a.jsonl", "--date", "2026-12-20"},
         "--merge junta relatórios já feitos; vai só com --format e --report"},
        {{"a.jsonl"}, "argumento inesperado (argumento 1); as opções começam com --"},
        {{"--merge", "a.jsonl", "--bogus"}, "opção desconhecida (argumento 3)"},
    };
    for (const auto& [args, fault] : cases) {
        const AuditRun run = Audit(args);
        EXPECT_EQ(run.status, AuditUsageError) << args.join(u' ').toStdString();
        EXPECT_EQ(run.err,
                  QStringLiteral("nuvexo-audit: %1\nTente 'nuvexo-audit --help'.\n").arg(QString::fromUtf8(fault)))
            << args.join(u' ').toStdString();
    }
}

} // namespace
