# The progress bar, its display link, and the text-field background.
target_sources(varnokDavezezivCommon PRIVATE
    presentation/OTPDisplayLink.cpp
    presentation/ProgressView.cpp
    presentation/VibrantTextFieldBackgroundView.cpp
)
target_link_libraries(varnokDavezezivCommon PUBLIC kesh_layers Qt6::Gui Qt6::Widgets)
