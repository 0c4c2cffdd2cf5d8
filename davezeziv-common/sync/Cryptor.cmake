# Container sources
target_sources(varnokDavezezivCommon PRIVATE sync/Cryptor.cpp)
