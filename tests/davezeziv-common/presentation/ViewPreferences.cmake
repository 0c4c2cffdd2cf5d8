# View preferences tests
kesh_add_test(test_presentation_view_preferences
    SOURCES
        ViewPreferencesTestMain.cpp
        ViewPreferencesManagerTest.cpp
        ${PROJECT_SOURCE_DIR}/tests/support/MainLoopWaiting.cpp
        DefaultsResourceTest.cpp
    LIBS varnokDavezezivCommon kesh_defaults kesh_notify Qt6::Core
    RESOURCE_LOCK kesh_product_bus_names)
