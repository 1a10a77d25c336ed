/*
 * Appends a fixed folder name to Qt's generic configuration location.
 */
#include "ConfigFolder.h"

#include <QStandardPaths>

QString VamConfigFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/VAM";
}
