kesh_add_test(test_presentation_clock
    SOURCES ClockTest.cpp
    LIBS varnokDavezezivCommon kesh_runloop Qt6::Core)
