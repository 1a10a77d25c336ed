#include "PortMap.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QSet>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "ConfigFolder.h"

namespace {

const char* const ByIdFolder = "/dev/serial/by-id";

// The device a path finally names; the path itself when it names nothing (yet).
QString CanonicalDevice(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// Pseudo-terminals are serial devices that the system's device list leaves out; a link to one
// (a simulated peer, a port forwarded over the network) counts as present while it exists.
bool IsPseudoTerminal(const QString& device) {
    struct stat status {};
    if (::stat(device.toLocal8Bit().constData(), &status) != 0 || !S_ISCHR(status.st_mode)) return false;
    const unsigned int deviceMajor = major(status.st_rdev);
    // The Unix 98 pseudo-terminal slaves: majors 136 to 143.
    return deviceMajor >= 136 && deviceMajor <= 143;
}

// COM number → entry path, for the entries of the port map.
QMap<int, QString> PortMapEntries(const QString& folder) {
    QMap<int, QString> entries;
    const QDir dir(folder);
    for (const QFileInfo& entry : dir.entryInfoList({"COM*", "com*"}, QDir::AllEntries | QDir::System)) {
        const int number = ComPortNumber(entry.fileName());
        if (number > 0) entries.insert(number, entry.filePath());
    }
    return entries;
}

}  // namespace

QString PortMapFolder() {
    const QString folder = qEnvironmentVariable("MX7_PORT_DIR");
    return folder.isEmpty() ? VamConfigFolder() + "/ports" : folder;
}

int ComPortNumber(const QString& name) {
    static const QRegularExpression pattern("^COM([1-9][0-9]{0,2})$", QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(name);
    const int number = match.hasMatch() ? match.captured(1).toInt() : 0;
    return number <= 254 ? number : 0;
}

QString ResolvePortDevice(const QString& nameOrPath) {
    if (nameOrPath.startsWith('/')) return nameOrPath;
    const int number = ComPortNumber(nameOrPath);
    if (number == 0) return QString();
    const QFileInfo entry(PortMapFolder() + "/COM" + QString::number(number));
    if (entry.isSymLink()) return entry.symLinkTarget();
    if (entry.exists()) return entry.filePath();
    return "/dev/ttyS" + QString::number(number - 1);
}

QStringList PresentSerialDevices() {
    QMap<QString, QString> byId;  // device → its by-id path
    for (const QFileInfo& link : QDir(ByIdFolder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        byId.insert(CanonicalDevice(link.filePath()), link.filePath());
    QStringList devices;
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
        const QString device = port.systemLocation();
        devices << byId.value(CanonicalDevice(device), device);
    }
    return devices;
}

QStringList RefreshPortMap() { return RefreshPortMap(PresentSerialDevices()); }

QStringList RefreshPortMap(const QStringList& presentDevices) {
    const QString folder = PortMapFolder();
    QDir().mkpath(folder);
    QMap<int, QString> entries = PortMapEntries(folder);
    QSet<QString> linked;
    for (const QString& entry : entries) linked.insert(CanonicalDevice(entry));

    QStringList devices = presentDevices;
    devices.sort();  // the same devices get the same numbers whatever order they were listed in
    QSet<QString> present;
    for (const QString& device : devices) {
        const QString canonical = CanonicalDevice(device);
        present.insert(canonical);
        if (linked.contains(canonical)) continue;
        int number = 1;
        while (entries.contains(number)) ++number;
        if (number > 254) break;
        const QString link = folder + "/COM" + QString::number(number);
        if (!QFile::link(device, link)) continue;
        entries.insert(number, link);
        linked.insert(canonical);
    }

    QStringList names;
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        const QString device = CanonicalDevice(it.value());
        if (present.contains(device) || IsPseudoTerminal(device)) names << "COM" + QString::number(it.key());
    }
    return names;
}
