# Container tests
kesh_add_test(test_sync_cryptor
    SOURCES CryptorTest.cpp OverflowingBufferTest.cpp ConsistentTimeComparisonTest.cpp
            Pbkdf2HmacSha1Test.cpp SecurityFailureTest.cpp
    LIBS varnokDavezezivCommon OpenSSL::Crypto)

# What we write must open in an independent implementation, and the reverse: Python's hashlib
# and hmac with the openssl command line.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(OPENSSL_PROGRAM openssl REQUIRED)
add_executable(cryptor_interop_tool CryptorInteropTool.cpp)
target_link_libraries(cryptor_interop_tool PRIVATE varnokDavezezivCommon)
add_test(NAME cryptor_interop_python_openssl
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/check_cryptor_interop.py
            $<TARGET_FILE:cryptor_interop_tool>)
