#pragma once
// A test that talks to the stand-in client through the Oracle driver: it opens the driver on the
// stand-in, and at its end checks that no call used a freed or unknown handle and that every
// handle and locator went with its connection.
#include "platform/oracle/OracleConnection.h"
#include "platform/secrets/GuardedSecret.h"
#include "platform/tests/ocistandin/OciStandinControl.h"

#include <gtest/gtest.h>
#include <memory>

namespace nuvexo::testing {

class OciStandinSession : public ::testing::Test {
protected:
    void TearDown() override
    {
        EXPECT_EQ(standin.InvalidCalls(), 0) << "a call used a freed or unknown handle or locator";
        EXPECT_EQ(standin.LiveHandles(), 0) << "every locator and handle is freed with its connection";
    }

    std::unique_ptr<DbConnection> Connect()
    {
        return OpenOracleWithLibrary(QString::fromStdString(OciStandin::Path()), QStringLiteral("XE"),
                                     QStringLiteral("AUDITOR"), GuardedSecret(QStringLiteral("segredo")));
    }

    OciStandin standin;
};

} // namespace nuvexo::testing
