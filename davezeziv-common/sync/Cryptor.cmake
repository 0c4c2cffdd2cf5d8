# Container sources
set(KESH_CRYPTOR_SOURCES
    sync/ConsistentTimeComparison.cpp
    sync/Cryptor.cpp
    sync/CryptorEngine.cpp
    sync/CryptorError.cpp
    sync/CryptorType.cpp
    sync/Decryptor.cpp
    sync/DecryptorEngineV3.cpp
    sync/DecryptorV3.cpp
    sync/Encryptor.cpp
    sync/EncryptorV3.cpp
    sync/FormatV3.cpp
    sync/HMACV3.cpp
    sync/OverflowingBuffer.cpp
    sync/Pbkdf2HmacSha1.cpp
    sync/SecurityFailure.cpp
)
target_sources(varnokDavezezivCommon PRIVATE ${KESH_CRYPTOR_SOURCES})
# The fuzz targets compile the same sources with their own instrumentation.
list(TRANSFORM KESH_CRYPTOR_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
set_property(GLOBAL PROPERTY KESH_CRYPTOR_SOURCES ${KESH_CRYPTOR_SOURCES})
