#pragma once
// Per-user protection of a secret text (the gateway password kept in the settings):
// libsodium secret box under a random key that lives in <config>/VAM/protection.key
// (mode 0600, created on first use, replaced when damaged). A value protected by another
// user or machine, or garbage, does not open.

#include <QByteArray>
#include <QString>
#include <optional>

// The protected form: a random nonce followed by the sealed UTF-8 text. Empty when no
// key can be kept (the configuration folder cannot be written).
QByteArray ProtectText(const QString& text);
// The text back, or nullopt when the value was not protected with this user's key.
std::optional<QString> UnprotectText(const QByteArray& data);
// Path of the key file.
QString ProtectionKeyPath();
