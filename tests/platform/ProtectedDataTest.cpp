/*
 * Checks that a text sealed by ProtectText opens again through UnprotectText, and that other bytes
 * or a changed key give no value. Both functions depend on the key file at ProtectionKeyPath():
 * sealing creates it when it is missing or damaged, while opening never does. The tests start from
 * a fresh TempConfigHome without a key, so some of them remove or overwrite the file between two
 * calls to change the outcome.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <sys/stat.h>

#include "ProtectedData.h"
#include "TestEnvironment.h"

namespace {

class ProtectedDataTest : public testing::Test {
protected:
    TempConfigHome home_;
};

TEST_F(ProtectedDataTest, ProtectedTextsComeBack) {
    for (const QString& text : {QString("secret"), QString(), QString::fromUtf8("pässwörd ☎ with blanks ")}) {
        const QByteArray sealed = ProtectText(text);
        ASSERT_FALSE(sealed.isEmpty());
        // The empty text is left out because contains() finds an empty array in every array.
        EXPECT_FALSE(sealed.contains(text.toUtf8()) && !text.isEmpty());
        EXPECT_EQ(UnprotectText(sealed), std::optional<QString>(text));
    }
}

TEST_F(ProtectedDataTest, TheSameTextIsSealedDifferentlyEachTime) {
    EXPECT_NE(ProtectText("secret"), ProtectText("secret"));
}

TEST_F(ProtectedDataTest, KeyFileIsCreatedForItsOwnerOnly) {
    const QString keyPath = home_.VamFolder() + "/protection.key";
    EXPECT_EQ(ProtectionKeyPath(), keyPath);
    EXPECT_FALSE(QFile::exists(keyPath));
    ProtectText("secret");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(keyPath).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);
}

TEST_F(ProtectedDataTest, AnotherUsersValueDoesNotOpen) {
    const QByteArray sealed = ProtectText("secret");
    // With the key file gone, the next ProtectText has to make a new key; otherwise the old one
    // would still open the value.
    QFile::remove(ProtectionKeyPath());
    ProtectText("other");  // this user's new key
    EXPECT_EQ(UnprotectText(sealed), std::nullopt);
}

TEST_F(ProtectedDataTest, DamagedOrForeignDataDoesNotOpen) {
    const QByteArray sealed = ProtectText("secret");
    QByteArray tampered = sealed;
    // Flips one bit and keeps the length, unlike the shortened copy below.
    tampered[tampered.size() - 1] = static_cast<char>(tampered[tampered.size() - 1] ^ 1);
    for (const QByteArray& data : {QByteArray(), QByteArray("secret"), sealed.left(sealed.size() - 1), tampered,
                                   QByteArray(64, '\x55')})
        EXPECT_EQ(UnprotectText(data), std::nullopt);
}

TEST_F(ProtectedDataTest, UnprotectingWithoutAKeyCreatesNone) {
    EXPECT_EQ(UnprotectText(QByteArray(64, '\x01')), std::nullopt);
    EXPECT_FALSE(QFile::exists(ProtectionKeyPath()));
}

TEST_F(ProtectedDataTest, ADamagedKeyFileIsReplacedByANewKey) {
    WriteTextFile(ProtectionKeyPath(), "short");
    const QByteArray sealed = ProtectText("secret");
    EXPECT_EQ(UnprotectText(sealed), std::optional<QString>("secret"));
    EXPECT_EQ(QFile(ProtectionKeyPath()).size(), 32);
}

}  // namespace
