# Keychain sources
target_sources(varnokDavezezivCommon PRIVATE sync/Keychain.cpp)
