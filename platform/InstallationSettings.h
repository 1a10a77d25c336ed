#pragma once
// Values of the installation that a production line or a site sets once for every user (the
// line's manufacturer code, the label part numbers, the gateway's default address): the file
// installation.ini in the user's VAM configuration folder, else in VAM/ of the first folder of
// $XDG_CONFIG_DIRS (default /etc/xdg). The file holds "[Section]" headers and "Key=Value" lines;
// blank lines and lines starting with ';' or '#' are comments. A value is looked up as
// "Section/Key"; a missing or damaged file or value yields nothing and a message that names
// the file and the value, so the caller can go on without the feature that needs it.

#include <QHash>
#include <QString>
#include <optional>

class InstallationSettings {
public:
    // Reads the file in use (FilePath()).
    InstallationSettings();
    // Reads the given file.
    explicit InstallationSettings(const QString& path);

    // The user's file when it exists, otherwise the one for every user (which may be missing).
    static QString FilePath();

    const QString& Path() const { return path_; }

    // A text value, trimmed of surrounding blanks; nullopt and the reason in *problem when the
    // file or the value is missing or the file is damaged.
    std::optional<QString> Text(const QString& key, QString* problem) const;
    // An integer value, decimal or hexadecimal with "0x", within [minimum, maximum].
    std::optional<int> Integer(const QString& key, int minimum, int maximum, QString* problem) const;

private:
    void Read();

    QString path_;
    QString fileProblem_;  // why the file gives no values; empty when it was read
    QHash<QString, QString> values_;
};
