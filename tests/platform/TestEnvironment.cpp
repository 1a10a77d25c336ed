/*
 * Gives tests a private configuration and port folder by pointing environment variables at
 * temporary places, and puts the old values back on destruction. A global environment keeps one
 * such home for the whole run; a test's own home nests inside it and restores to it.
 */
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

TempConfigHome::TempConfigHome()
    : oldConfig_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME") ? qgetenv("XDG_CONFIG_HOME") : QByteArray()),
      oldPortDir_(qEnvironmentVariableIsSet("MX7_PORT_DIR") ? qgetenv("MX7_PORT_DIR") : QByteArray()) {
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path()));
    QDir().mkpath(PortFolder());
    qputenv("MX7_PORT_DIR", QFile::encodeName(PortFolder()));
}

namespace {

void Restore(const char* name, const QByteArray& value) {
    // Null means the variable was not set before, which differs from set but empty.
    if (value.isNull()) qunsetenv(name);
    else qputenv(name, value);
}

}  // namespace

TempConfigHome::~TempConfigHome() {
    Restore("XDG_CONFIG_HOME", oldConfig_);
    Restore("MX7_PORT_DIR", oldPortDir_);
}

void WriteTextFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A failed assertion ends only this helper; the calling test runs on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QByteArray ReadTextFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

namespace {

// Also outside the tests' own folders, nothing of this program may reach the real user's
// configuration.
class SafeConfigEnvironment : public testing::Environment {
public:
    void SetUp() override { home_ = std::make_unique<TempConfigHome>(); }
    void TearDown() override { home_.reset(); }

private:
    std::unique_ptr<TempConfigHome> home_;
};

// Registered during static initialization, before main runs the tests; googletest owns and deletes
// the object.
const auto* const safeConfig = testing::AddGlobalTestEnvironment(new SafeConfigEnvironment);

}  // namespace
