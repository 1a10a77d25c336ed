// The production log in the place of which something else stands: the line is refused at
// once, nothing is written anywhere, and whatever stands there stays as it was.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ProductionLog.h"
#include "UnwritableFiles.h"

namespace {

TEST(ProductionLogFile, AnythingButARegularFileIsRefusedWithoutWaiting)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/MX7-Production-Info.csv";
    for (const UnwritableFileCase& c : UnwritableFileCases()) {
        UnwritableTarget target(path, c.kind);
        ASSERT_TRUE(target.Made()) << c.name;
        bool appended = true;
        EXPECT_TRUE(target.RunsWithoutBlocking([&] { appended = AppendLogLine(path, "a;b;\n"); })) << c.name;
        EXPECT_FALSE(appended) << c.name;
        EXPECT_TRUE(target.Untouched()) << c.name;
    }
}

}  // namespace
