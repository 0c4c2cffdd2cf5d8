#include "tests/platform/notify/NotifyTestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// One application for the whole run: the bus connection belongs to it. The binary doubles as the
// second process of the cross-process tests.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() > 1 && arguments.at(1) == QLatin1String(kesh::test::kHelperFlag)) {
        return kesh::test::helperMain(arguments.mid(2));
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
