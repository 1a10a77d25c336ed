#pragma once
// Keeps the tests away from the user's own settings and port map: each test gets a fresh
// configuration folder (XDG_CONFIG_HOME) and a fresh port map folder (MX7_PORT_DIR).

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <ostream>

// Readable texts in test failures.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& texts, std::ostream* out) { *out << '(' << texts.join(", ").toStdString() << ')'; }

class TempConfigHome {
public:
    TempConfigHome();
    ~TempConfigHome();
    TempConfigHome(const TempConfigHome&) = delete;
    TempConfigHome& operator=(const TempConfigHome&) = delete;

    QString Path() const { return dir_.path(); }
    // <temp>/VAM, where the tool keeps its files.
    QString VamFolder() const { return dir_.path() + "/VAM"; }
    // The port map folder (MX7_PORT_DIR), created.
    QString PortFolder() const { return dir_.path() + "/ports"; }

private:
    QTemporaryDir dir_;
    QByteArray oldConfig_;
    QByteArray oldPortDir_;
};

// Writes a text file, creating its folder.
void WriteTextFile(const QString& path, const QByteArray& content);
// Reads a whole file; empty when it does not exist.
QByteArray ReadTextFile(const QString& path);
