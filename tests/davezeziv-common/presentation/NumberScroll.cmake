# Number scroll layer, its glyph images and cache, and the view.
kesh_add_test(test_presentation_number_scroll
    SOURCES
        ${PROJECT_SOURCE_DIR}/tests/support/WidgetTestMain.cpp
        NumberScrollImageCacheTest.cpp
        NumberScrollLayerTest.cpp
        NumberScrollViewTest.cpp
    LIBS varnokDavezezivCommon kesh_layers Qt6::Gui Qt6::Widgets)
