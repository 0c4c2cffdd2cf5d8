# The tick clock.
target_sources(varnokDavezezivCommon PRIVATE presentation/Clock.cpp)
target_link_libraries(varnokDavezezivCommon PUBLIC kesh_runloop)
