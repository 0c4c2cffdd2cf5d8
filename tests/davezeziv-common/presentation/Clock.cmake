kesh_add_test(test_presentation_clock
    SOURCES ClockTest.cpp ${PROJECT_SOURCE_DIR}/tests/support/MainLoopWaiting.cpp
    LIBS varnokDavezezivCommon kesh_runloop Qt6::Core)
