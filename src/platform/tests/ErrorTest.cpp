#include "platform/system/Error.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace nuvexo;

namespace {

// What the last-resort handler prints and returns for the exception that throwing raises.
std::pair<std::string, int> lastResort(const std::function<void()>& throwing)
{
    ::testing::internal::CaptureStderr();
    int status = 0;
    try {
        throwing();
    } catch (...) {
        status = ReportUncaughtError("nuvexo-audit");
    }
    return {::testing::internal::GetCapturedStderr(), status};
}

TEST(ErrorPolicy, OwnErrorsKeepTheirTextAndOthersGetAPortugueseSentence)
{
    EXPECT_EQ(OperatorMessage(Error(QStringLiteral("Conexão aberta!!"))), QStringLiteral("Conexão aberta!!"));
    EXPECT_EQ(OperatorMessage(std::runtime_error("disk I/O error")), QStringLiteral("Erro inesperado: disk I/O error"));
    EXPECT_EQ(OperatorMessage(std::bad_alloc()), QStringLiteral("Erro inesperado: std::bad_alloc"));
}

TEST(ErrorPolicy, StoreValuesAreQuotedWithTheirControlCharactersEscaped)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("PA"), QStringLiteral("PA")},
        {QStringLiteral("Feijão à moda"), QStringLiteral("Feijão à moda")},
        {QStringLiteral("\x1b[2J"), QStringLiteral("\\x1B[2J")},
        {QStringLiteral("\x1b]0;título\x07"), QStringLiteral("\\x1B]0;título\\x07")},
        {QStringLiteral("a\tb\r\nc"), QStringLiteral("a\\tb\\r\\nc")},
        {QString(QChar(0)) + QStringLiteral("\x7f") + QChar(0x9b) + QChar(0xa0),
         QStringLiteral("\\x00\\x7F\\x9B") + QChar(0xa0)},
        {QStringLiteral("C:\\x1B"), QStringLiteral("C:\\\\x1B")}, // a backslash of its own stays tellable
    };
    for (const auto& [value, quoted] : cases)
        EXPECT_EQ(EscapedStoreValue(value), quoted) << value.toStdString();
}

TEST(ErrorPolicy, LastResortPrintsTheProgramAndTheTextAndFails)
{
    using Result = std::pair<std::string, int>;
    EXPECT_EQ(lastResort([] { throw Error(QStringLiteral("Não há memória.")); }),
              Result("nuvexo-audit: Não há memória.\n", 70));
    EXPECT_EQ(lastResort([] { throw std::logic_error("vector::at"); }),
              Result("nuvexo-audit: Erro inesperado: vector::at\n", 70));
    EXPECT_EQ(lastResort([] { throw 42; }), Result("nuvexo-audit: Erro inesperado de tipo desconhecido.\n", 70));
}

} // namespace

namespace {

// This file includes no printers of its own: the test support gives them to every test, so that a
// failed comparison of two messages shows the messages.
TEST(TestPrinters, EveryTestPrintsQtTextsAsText)
{
    EXPECT_EQ(::testing::PrintToString(QStringLiteral("Não\n")), std::string("\"Não\\n\n\""));
    EXPECT_EQ(::testing::PrintToString(QByteArray("a\rb")), std::string("\"a\\rb\""));
}

} // namespace
