#include "platform/secrets/GuardedSecret.h"

#include <QFile>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

using namespace nuvexo;

namespace {

// The access the system gives to the page at address, as /proc/self/maps writes it ("r--", "---").
std::string accessAt(const void* address)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return "unreadable";
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const QList<QByteArray> range = fields.value(0).split('-');
        if (range.size() != 2)
            continue;
        bool ok = false;
        const std::uintptr_t start = range[0].toULongLong(&ok, 16);
        const std::uintptr_t end = range[1].toULongLong(&ok, 16);
        if (at >= start && at < end)
            return fields.value(1).left(3).toStdString();
    }
    return "unmapped";
}

// The guarded bytes may be read only while a use runs, and not even then written; between uses no
// code can touch them.
TEST(GuardedSecret, TheBytesAreReadableOnlyWhileAUseRuns)
{
    const QString secret = QString::fromUtf8("çenha£ de 20 bytes");
    const GuardedSecret kept(secret);
    EXPECT_EQ(accessAt(kept.Location()), "---");
    kept.WithSecretBytes([&](std::string_view bytes) {
        EXPECT_EQ(bytes, secret.toStdString());
        EXPECT_EQ(static_cast<const void*>(bytes.data()), kept.Location()) << "the guarded bytes themselves";
        EXPECT_EQ(accessAt(kept.Location()), "r--");
    });
    EXPECT_EQ(accessAt(kept.Location()), "---");
    EXPECT_THROW(kept.WithSecret([](const QString&) { throw std::runtime_error("falhou"); }), std::runtime_error);
    EXPECT_EQ(accessAt(kept.Location()), "---");
}

// A use that waits (a reconnect whose logon takes long) does not make another thread's use wait:
// the second one runs to its end while the first is still inside.
TEST(GuardedSecret, AUseThatWaitsDoesNotHoldBackAnother)
{
    const GuardedSecret kept(QStringLiteral("segredo"));
    std::mutex mutex;
    std::condition_variable changed;
    bool firstInside = false, secondDone = false;
    std::thread first([&] {
        kept.WithSecretBytes([&](std::string_view) {
            std::unique_lock lock(mutex);
            firstInside = true;
            changed.notify_all();
            // Generous: only a use held back by this one would make it run out.
            EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return secondDone; }))
                << "the other use waited for this one";
        });
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return firstInside; });
    }
    kept.WithSecretBytes([&](std::string_view bytes) { EXPECT_EQ(bytes, "segredo"); });
    {
        const std::lock_guard lock(mutex);
        secondDone = true;
    }
    changed.notify_all();
    first.join();
    EXPECT_EQ(accessAt(kept.Location()), "---") << "closed again once the last use ended";
}

} // namespace
