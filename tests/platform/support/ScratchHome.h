#pragma once
// The settings folder, port map and current directory of a first run, in a temporary folder
// away from the user's own, for the programs that start the tool's windows by themselves (the
// README's pictures, benchmarks). Made before the application object, as it sets the
// environment that the tool and Qt read at start; the current directory is the work folder.

#include <QString>
#include <QTemporaryDir>

class ScratchHome {
public:
    ScratchHome();
    // False when the folders could not be made.
    bool IsValid() const { return valid_; }
    // The port map: link COM names here.
    QString PortDir() const { return home_.path() + "/ports"; }
    // The tool's current directory.
    QString WorkDir() const { return home_.path() + "/cwd"; }

private:
    QTemporaryDir home_;
    bool valid_ = false;
};
