# Progress view, display link and field background tests
kesh_add_test(test_presentation_progress
    SOURCES
        ${PROJECT_SOURCE_DIR}/tests/support/WidgetTestMain.cpp
        ProgressViewTest.cpp
        OTPDisplayLinkTest.cpp
        ${PROJECT_SOURCE_DIR}/tests/support/MainLoopWaiting.cpp
        VibrantTextFieldBackgroundViewTest.cpp
    LIBS varnokDavezezivCommon kesh_layers Qt6::Widgets)
