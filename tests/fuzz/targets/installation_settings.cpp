// The installation settings file (installation.ini): the input is the file. Every key that
// its own lines name is looked up, as text and as integer, besides the keys the tool uses.

#include <QString>
#include <QStringList>
#include <climits>
#include <cstdlib>

#include "FuzzSupport.h"
#include "InstallationSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::MemoryFile file(data, size);
    const InstallationSettings settings(QString::fromStdString(file.path()));
    QStringList keys = {"Factory/ProductionEmc", "Labels/PartNumber12002", "Gateway/Address", "", "/", "a/b/c"};
    QString section;
    for (const QString& raw : QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)).split('\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith('[') && line.endsWith(']'))
            section = line.mid(1, line.size() - 2).trimmed();
        else if (line.contains('='))
            keys << (section.isEmpty() ? QString() : section + "/") + line.left(line.indexOf('=')).trimmed();
    }
    for (const QString& key : keys) {
        QString problem;
        const auto text = settings.Text(key, &problem);
        // Either a value or the reason why there is none.
        if (!text && problem.isEmpty())
            std::abort();
        QString integerProblem;
        const auto number = settings.Integer(key, 0, 0xFFFF, &integerProblem);
        if (number && (*number < 0 || *number > 0xFFFF))
            std::abort();
        if (!number && integerProblem.isEmpty())
            std::abort();
        settings.Integer(key, INT_MIN, INT_MAX, &integerProblem);
    }
    return 0;
}
