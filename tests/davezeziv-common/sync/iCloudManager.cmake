# Sync state tests: the binary runs again as the other program for the cross-process cases.
kesh_add_test(test_sync_icloud_manager
    SOURCES
        iCloudManagerTestMain.cpp
        iCloudManagerTestSupport.cpp
        iCloudManagerTest.cpp
        iCloudManagerCrossProcessTest.cpp
        ManagerPeer.cpp
        ${PROJECT_SOURCE_DIR}/tests/platform/notify/NotifyTestSupport.cpp
        ${PROJECT_SOURCE_DIR}/tests/support/MainLoopWaiting.cpp
    LIBS varnokDavezezivCommon kesh_defaults kesh_keychain kesh_notify kesh_ubiquitous_store Qt6::Core
    RESOURCE_LOCK kesh_product_bus_names)
