/*
 * Checks DataProtection with key files in a temporary folder: a text goes through Protect into a
 * stored value that begins with nvx1: and comes back through Unprotect. The two fail differently,
 * and the tests rely on it: Protect throws an error with the reason when the key cannot be used,
 * while Unprotect gives an empty text. The first Protect makes the key, so a test that changes a
 * key's permissions or a stored value calls it beforehand.
 */
#include "platform/secrets/DataProtection.h"
#include "testsupport/core/Probes.h"
#include "testsupport/core/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using nuvexo::DataProtection;
using nuvexo::testing::Entries;
using nuvexo::testing::ErrorOf;
using nuvexo::testing::Mode;
using nuvexo::testing::ReadBytes;
using nuvexo::testing::WriteBytes;

namespace {

QString protectError(const DataProtection& protection, const QString& text)
{
    return ErrorOf([&] { protection.Protect(text); });
}

class DataProtectionTest : public ::testing::Test {
protected:
    // The default lies two folders deep in an empty home, so the first Protect has to make both
    // folders as well as the key.
    QString KeyPath(const QString& name = QStringLiteral("data/Nuvexo/settings.key")) const
    {
        return home.filePath(name);
    }
    QTemporaryDir home;
};

TEST_F(DataProtectionTest, TheSameKeyReadsBackWhatItProtected)
{
    const DataProtection protection(KeyPath());
    // An empty text, a plain one, one with a character that takes two QChars, and one of 3000
    // characters.
    const QString texts[] = {QString(), QStringLiteral("segredo"), QString::fromUtf8("S\xC3\xA9nh@ \xF0\x9F\x98\x80 ="),
                             QString(3000, QLatin1Char('p'))};
    for (const QString& text : texts) {
        const QString stored = protection.Protect(text);
        EXPECT_TRUE(DataProtection::IsProtected(stored));
        EXPECT_TRUE(stored.startsWith(QStringLiteral("nvx1:")));
        // Every string contains the empty one, so the check would fail for the empty text.
        if (!text.isEmpty()) {
            EXPECT_FALSE(stored.contains(text));
        }
        EXPECT_EQ(protection.Unprotect(stored), text);
        // A fresh nonce each time: equal passwords do not show as equal values.
        EXPECT_NE(protection.Protect(text), stored);
    }
}

TEST_F(DataProtectionTest, KeyIsMadeOnFirstProtectAsAPrivateFileAndKept)
{
    const DataProtection protection(KeyPath());
    EXPECT_EQ(protection.Unprotect(QStringLiteral("nvx1:AAAA")), QString());
    EXPECT_FALSE(QFileInfo::exists(KeyPath())) << "reading never makes a key";

    const QString stored = protection.Protect(QStringLiteral("segredo"));
    EXPECT_EQ(Mode(KeyPath()), 0600u);
    EXPECT_EQ(Mode(KeyPath(QStringLiteral("data"))), 0700u);
    EXPECT_EQ(Mode(KeyPath(QStringLiteral("data/Nuvexo"))), 0700u);
    const QByteArray key = ReadBytes(KeyPath());
    EXPECT_EQ(key.size(), 32);
    EXPECT_EQ(Entries(KeyPath(QStringLiteral("data/Nuvexo"))), QStringList{QStringLiteral("settings.key")});

    // New objects on the same path stand for later runs of the program: they must find the key on
    // the disk, and neither reading nor protecting may write it anew.
    EXPECT_EQ(DataProtection(KeyPath()).Unprotect(stored), QStringLiteral("segredo"));
    DataProtection(KeyPath()).Protect(QStringLiteral("outro"));
    EXPECT_EQ(ReadBytes(KeyPath()), key);
}

TEST_F(DataProtectionTest, ValuesThatCannotBeTurnedBackReadAsEmptyText)
{
    const DataProtection protection(KeyPath());
    const QString stored = protection.Protect(QStringLiteral("segredo"));
    // The marker nvx1: takes five characters, so the base64 starts at index 5.
    const QString body = stored.mid(5);
    // Puts another base64 letter at one place: an A becomes B and anything else becomes A, so the
    // value differs from the stored one whatever was there.
    auto changedAt = [&](qsizetype at) {
        QString changed = stored;
        changed[at] = changed[at] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        return changed;
    };
    // Same bytes, other spelling: bits of the last character that base64 does not use.
    const QString oneLetter = protection.Protect(QStringLiteral("p"));
    // A single = means that the last group carries two bytes in three letters: 18 bits for 16, so
    // the lowest two bits of the third letter go unused.
    ASSERT_TRUE(oneLetter.endsWith(QLatin1Char('=')) && !oneLetter.endsWith(QStringLiteral("==")));
    const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    QString unusedBitsSet = oneLetter;
    // The letter before the = is the one with unused bits. Flipping the lowest bit of its index
    // turns E, index 4, into F, index 5.
    unusedBitsSet[oneLetter.size() - 2] =
        QLatin1Char(alphabet.at(alphabet.indexOf(oneLetter.at(oneLetter.size() - 2).toLatin1()) ^ 1));
    // Qt's decoder ignores those bits and gives equal bytes for both, so the refusal below rests
    // on the spelling alone.
    ASSERT_EQ(QByteArray::fromBase64(unusedBitsSet.mid(5).toLatin1()),
              QByteArray::fromBase64(oneLetter.mid(5).toLatin1()));

    // A second key file gets a key of its own, so this value is well formed and only the key is
    // wrong for it.
    const QString otherKeys = DataProtection(KeyPath(QStringLiteral("other.key"))).Protect(QStringLiteral("segredo"));
    // The offsets count characters of the stored value. After the marker, four letters carry three
    // bytes: index 6 is letter 1 of the base64 and touches bytes 0 and 1, 5 + 34 touches bytes 25
    // and 26, and size - 4 starts the last group. Cutting eight characters removes two whole
    // groups, so what is left is still valid base64 and merely too short.
    const struct {
        const char* what;
        QString value;
    } cases[] = {
        {"nonce changed", changedAt(6)},
        {"sealed text changed", changedAt(5 + 34)},
        {"tag changed", changedAt(stored.size() - 4)},
        {"cut short", stored.left(stored.size() - 8)},
        {"unused bits set", unusedBitsSet},
        {"only the marker", QStringLiteral("nvx1:")},
        {"not base64", QStringLiteral("nvx1:!!!*") + body},
        {"not Latin-1", QStringLiteral("nvx1:") + QString::fromUtf8("\xC3\xA7") + body},
        {"another user's key", otherKeys},
        {"plain text", QStringLiteral("segredo")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(protection.Unprotect(c.value), QString()) << c.what;
    EXPECT_EQ(DataProtection(KeyPath(QStringLiteral("missing.key"))).Unprotect(stored), QString()) << "lost key";
}

TEST_F(DataProtectionTest, KeyThatOthersCanReadIsRefused)
{
    const DataProtection protection(KeyPath());
    const QString stored = protection.Protect(QStringLiteral("segredo"));
    // 0644 opens the key to the group and to others, 0640 to the group alone and 0604 to others
    // alone.
    for (const mode_t mode : {0644u, 0640u, 0604u}) {
        ASSERT_EQ(::chmod(QFile::encodeName(KeyPath()).constData(), mode), 0);
        // The mode is written in octal after a literal 0, so 0640 appears in the message as 0640
        // and not as 416.
        EXPECT_EQ(protectError(protection, QStringLiteral("segredo")),
                  QStringLiteral("A chave %1 não pode ser usada: permissões 0%2, mas só o dono pode ter acesso a ela "
                                 "(0600).")
                      .arg(KeyPath())
                      .arg(mode, 3, 8, QLatin1Char('0')));
        EXPECT_EQ(protection.Unprotect(stored), QString());
    }
    // The same value reads again once the mode is right, so the refusals did not touch the key.
    ASSERT_EQ(::chmod(QFile::encodeName(KeyPath()).constData(), 0600), 0);
    EXPECT_EQ(protection.Unprotect(stored), QStringLiteral("segredo"));
}

TEST_F(DataProtectionTest, DamagedOrLinkedKeyIsRefusedWithTheReasonAndLeftAlone)
{
    const DataProtection real(KeyPath());
    const QString stored = real.Protect(QStringLiteral("segredo"));
    const QString shorter = KeyPath(QStringLiteral("short.key"));
    WriteBytes(shorter, QByteArray(31, 'k'));
    const QString longer = KeyPath(QStringLiteral("long.key"));
    WriteBytes(longer, QByteArray(33, 'k'));
    const QString folder = KeyPath(QStringLiteral("folder.key"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString linked = KeyPath(QStringLiteral("linked.key"));
    ASSERT_TRUE(QFile::link(KeyPath(), linked));
    // The mode is set right so that only the size or the kind of file is left to refuse. The link
    // is not in this list, as chmod would follow it to the real key.
    for (const QString& key : {shorter, longer, folder})
        ::chmod(QFile::encodeName(key).constData(), 0600);
    ::chmod(QFile::encodeName(folder).constData(), 0700);

    const std::pair<QString, const char*> cases[] = {{shorter, "tamanho 31, esperado 32"},
                                                     {longer, "tamanho 33, esperado 32"},
                                                     {folder, "é uma pasta"},
                                                     {linked, "é um link simbólico"}};
    for (const auto& [key, reason] : cases) {
        EXPECT_EQ(protectError(DataProtection(key), QStringLiteral("p")),
                  QStringLiteral("A chave %1 não pode ser usada: %2.").arg(key, QString::fromUtf8(reason)));
        EXPECT_EQ(DataProtection(key).Unprotect(stored), QString());
    }
    // A refused key must not be replaced by a new one: whatever was protected with it could then
    // never be read again.
    EXPECT_EQ(ReadBytes(shorter), QByteArray(31, 'k'));
    EXPECT_TRUE(QFileInfo(linked).isSymLink());
}

TEST_F(DataProtectionTest, KeyFolderThatCannotBeMadeSaysWhy)
{
    // A plain file stands where the path needs a folder, so nothing can be made below it.
    QFile file(home.filePath(QStringLiteral("file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QString path = home.filePath(QStringLiteral("file/Nuvexo/settings.key"));
    EXPECT_EQ(protectError(DataProtection(path), QStringLiteral("p")),
              QStringLiteral("A chave %1 não pode ser criada: uma parte do caminho não é uma pasta.").arg(path));
}

} // namespace
