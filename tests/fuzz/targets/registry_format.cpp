// The settings file: the input is MX7.ini; every value is read, and the settings are written
// back into a second file in the same format and read again.

#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include "FuzzSupport.h"
#include "RegistryFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString input = dir.filePath("MX7.ini");
    const QString output = dir.filePath("copy.ini");
    QFile::remove(output);
    {
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    QSettings settings(input, RegistryIniFormat());
    QSettings copy(output, RegistryIniFormat());
    for (const QString& key : settings.allKeys())
        copy.setValue(key, settings.value(key));
    copy.sync();
    QSettings reread(output, RegistryIniFormat());
    for (const QString& key : reread.allKeys())
        reread.value(key);
    return 0;
}
