#include "tests/davezeziv-common/sync/ManagerPeer.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// The binary doubles as the other program of the cross-process tests.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() > 1 && arguments.at(1) == QLatin1String(kesh::test::kManagerPeerFlag)) {
        return kesh::test::managerPeerMain(arguments.mid(2));
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
