# View preferences sources
target_sources(varnokDavezezivCommon PRIVATE
    presentation/DefaultsResource.cpp
    presentation/ViewPreferencesManager.cpp
)
target_link_libraries(varnokDavezezivCommon PRIVATE kesh_defaults kesh_notify Qt6::Core ${CMAKE_DL_LIBS})
# Found next to the installed library; the source copy serves the build tree.
target_compile_definitions(varnokDavezezivCommon PRIVATE
    KESH_DEFAULTS_PLIST_SOURCE="${PROJECT_SOURCE_DIR}/resources/defaults.plist")
install(FILES ${PROJECT_SOURCE_DIR}/resources/defaults.plist DESTINATION share/kesh-davezeziv)
