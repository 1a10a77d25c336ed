#pragma once
// The tool's folder in the user's configuration location (XDG_CONFIG_HOME honoured):
// <config>/VAM. Holds the settings file, the protection key and the port map.

#include <QString>

// <config>/VAM, read anew on each call; the folder is not created.
QString VamConfigFolder();
