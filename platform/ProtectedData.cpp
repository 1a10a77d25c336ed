/*
 * Seals a text with libsodium's secret box and opens it again; both directions fetch the key from
 * disk through LoadKey on each call. Sealing may create or replace the key file, while opening
 * only reads it, since a new key could open nothing sealed earlier. The nonce travels in front of
 * the sealed bytes, so opening needs just the value and the key file.
 */
#include "ProtectedData.h"

#include <QDir>
#include <QFile>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include "ConfigFolder.h"
#include "RegularFile.h"

namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// The length must match exactly, and key is filled only after both checks, so a failed read leaves
// it unchanged.
bool ReadKeyFile(const QString& path, Key& key) {
    const FileContent file = ReadRegularFile(path, static_cast<std::int64_t>(key.size()));
    const QByteArray& data = file.bytes;
    if (file.failure != FileFailure::None || static_cast<std::size_t>(data.size()) != key.size()) return false;
    std::copy(data.begin(), data.end(), key.begin());
    return true;
}

// Creates the key file with a fresh random key, readable by its owner only. When another
// process created it first, that key is used.
bool CreateKeyFile(const QString& path, Key& key) {
    QDir().mkpath(QFileInfo(path).path());
    const QByteArray name = QFile::encodeName(path);
    int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno == EEXIST && ReadKeyFile(path, key);
    randombytes_buf(key.data(), key.size());
    const bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
    ::close(fd);
    // A partly written key would fail the length check of ReadKeyFile, so it is not left behind.
    if (!written) ::unlink(name.constData());
    return written;
}

bool LoadKey(Key& key, bool create) {
    // sodium_init gives 1 when the library is already set up; only a negative result is a failure.
    if (sodium_init() < 0) return false;
    const QString path = ProtectionKeyPath();
    if (ReadKeyFile(path, key)) return true;
    if (!create) return false;
    // A key file of the wrong size opens nothing that was sealed before: start a new key.
    QFile::remove(path);
    return CreateKeyFile(path, key);
}

}  // namespace

QString ProtectionKeyPath() { return VamConfigFolder() + "/protection.key"; }

QByteArray ProtectText(const QString& text) {
    Key key;
    if (!LoadKey(key, true)) return QByteArray();
    const QByteArray plain = text.toUtf8();
    // Nonce (24 bytes), tag (16), then the text: "abcde" gives 24 + 16 + 5 = 45 bytes.
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(out, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.constData()),
                          plain.size(), out, key.data());
    sodium_memzero(key.data(), key.size());
    return sealed;
}

std::optional<QString> UnprotectText(const QByteArray& data) {
    const qsizetype header = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // Fewer than 40 bytes cannot hold nonce and tag, and would make the size of plain below
    // negative.
    if (data.size() < header) return std::nullopt;
    Key key;
    if (!LoadKey(key, false)) return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(data.constData());
    QByteArray plain(data.size() - header, '\0');
    const int result = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                                  in + crypto_secretbox_NONCEBYTES,
                                                  data.size() - crypto_secretbox_NONCEBYTES, in, key.data());
    // Wiped before the result is looked at, so that both outcomes pass here.
    sodium_memzero(key.data(), key.size());
    if (result != 0) return std::nullopt;
    return QString::fromUtf8(plain);
}
