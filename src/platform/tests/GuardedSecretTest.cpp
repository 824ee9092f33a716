#include "platform/secrets/GuardedSecret.h"
#include "testsupport/core/Probes.h"

#include <QString>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

using namespace nuvexo;
using nuvexo::testing::AccessAt;

namespace {

// The guarded bytes may be read only while a use runs, and not even then written; between uses no
// code can touch them.
TEST(GuardedSecret, TheBytesAreReadableOnlyWhileAUseRuns)
{
    const QString secret = QString::fromUtf8("çenha£ de 20 bytes");
    const GuardedSecret kept(secret);
    EXPECT_EQ(AccessAt(kept.Location()), "---");
    kept.WithSecretBytes([&](std::string_view bytes) {
        EXPECT_EQ(bytes, secret.toStdString());
        EXPECT_EQ(static_cast<const void*>(bytes.data()), kept.Location()) << "the guarded bytes themselves";
        EXPECT_EQ(AccessAt(kept.Location()), "r--");
    });
    EXPECT_EQ(AccessAt(kept.Location()), "---");
    EXPECT_THROW(kept.WithSecret([](const QString&) { throw std::runtime_error("falhou"); }), std::runtime_error);
    EXPECT_EQ(AccessAt(kept.Location()), "---");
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
    EXPECT_EQ(AccessAt(kept.Location()), "---") << "closed again once the last use ended";
}

// A stored password cut to the settings' length keeps whole characters, as the file's other values
// do: one, two, three and four bytes of UTF-8 alike.
TEST(GuardedBuffer, ACutKeepsWholeCharacters)
{
    const QString text = QString::fromUtf8("a£€\xF0\x9F\x98\x80"
                                           "b");
    for (std::size_t characters = 0; characters <= 6; ++characters) {
        GuardedBuffer bytes = GuardedBuffer::Utf8Of(text);
        bytes.CutToCharacters(characters);
        const QString kept = QString::fromUtf8(bytes.Data(), static_cast<qsizetype>(bytes.Size()));
        const QString expected = text.left(static_cast<qsizetype>(characters) + (characters >= 4 ? 1 : 0));
        EXPECT_EQ(kept, expected) << characters;
    }
}

} // namespace
