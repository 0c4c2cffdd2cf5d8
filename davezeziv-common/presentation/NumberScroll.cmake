# The scrolling-digit code display: glyph images and their cache, the layer, the view.
target_sources(varnokDavezezivCommon PRIVATE
    presentation/CacheKey.cpp
    presentation/DefaultImageCache.cpp
    presentation/DerivedFonts.cpp
    presentation/NumberScrollLayer.cpp
    presentation/NumberScrollView.cpp
    presentation/TextAttributes.cpp
)
target_link_libraries(varnokDavezezivCommon PUBLIC kesh_layers Qt6::Gui Qt6::Widgets)
