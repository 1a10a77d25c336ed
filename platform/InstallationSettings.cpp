/*
 * The constructor reads an INI file into a map from "section/name" to text, and queries are
 * answered from that map. A failed read is not reported at once: its reason is kept in
 * fileProblem_, and every later query fails with it. Integer builds on Text, adding conversion and
 * a range check; both return nothing and fill problem on failure.
 */
#include "InstallationSettings.h"

#include "ConfigFolder.h"
#include "FieldConversion.h"
#include "RegularFile.h"

#include <QFileInfo>

namespace {

const char* const FileName = "installation.ini";

QString SystemConfigFolder() {
    const QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    // Only the first folder of the list counts: "/a:/b" gives /a, while an unset variable or a
    // leading colon gives /etc/xdg.
    const QString first = dirs.section(':', 0, 0);
    return first.isEmpty() ? QString("/etc/xdg") : first;
}

}  // namespace

InstallationSettings::InstallationSettings() : InstallationSettings(FilePath()) {}

InstallationSettings::InstallationSettings(const QString& path) : path_(path) { Read(); }

QString InstallationSettings::FilePath() {
    const QString user = VamConfigFolder() + "/" + FileName;
    // A user's file replaces the system one as a whole; nothing is merged.
    if (QFileInfo::exists(user)) return user;
    return SystemConfigFolder() + "/VAM/" + FileName;
}

void InstallationSettings::Read() {
    const FileContent file = ReadRegularFile(path_, TextFileLimit);
    if (file.failure == FileFailure::Missing) {
        fileProblem_ = QString("the file %1 does not exist").arg(path_);
        return;
    }
    if (file.failure != FileFailure::None) {
        fileProblem_ = QString("the file %1 cannot be read").arg(path_);
        return;
    }
    QString section;
    int lineNumber = 0;
    for (const QByteArray& bytes : file.bytes.split('\n')) {
        const QString line = QString::fromUtf8(bytes).trimmed();
        ++lineNumber;
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#')) continue;
        // "[]" is too short to be a section and, having no '=', ends up as damage below.
        if (line.startsWith('[') && line.endsWith(']') && line.size() > 2) {
            section = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        // Zero means an empty name, as in "=5", and is refused like a missing '='.
        if (equals <= 0) {
            fileProblem_ = QString("the file %1 is damaged at line %2").arg(path_).arg(lineNumber);
            values_.clear();
            return;
        }
        const QString name = line.left(equals).trimmed();
        // The first '=' splits the line: "a=b=c" under [s] stores "b=c" as "s/a".
        values_.insert(section.isEmpty() ? name : section + "/" + name, line.mid(equals + 1).trimmed());
    }
}

std::optional<QString> InstallationSettings::Text(const QString& key, QString* problem) const {
    if (!fileProblem_.isEmpty()) {
        *problem = QString("The installation value %1 is not set: %2.").arg(key, fileProblem_);
        return std::nullopt;
    }
    const auto found = values_.constFind(key);
    // An empty value, as from "name=", counts as missing.
    if (found == values_.constEnd() || found->isEmpty()) {
        *problem = QString("The installation value %1 is missing in the file %2.").arg(key, path_);
        return std::nullopt;
    }
    return *found;
}

std::optional<int> InstallationSettings::Integer(const QString& key, int minimum, int maximum,
                                                 QString* problem) const {
    const std::optional<QString> text = Text(key, problem);
    if (!text) return std::nullopt;
    try {
        const int value = StrToInt(*text);
        // A number outside the range leaves the try block normally and shares the message below
        // with text that is no number.
        if (value >= minimum && value <= maximum) return value;
    } catch (const ConversionError&) {
    }
    *problem = QString("The installation value %1 in the file %2 is not a number from %3 to %4.")
                   .arg(key, path_)
                   .arg(minimum)
                   .arg(maximum);
    return std::nullopt;
}
