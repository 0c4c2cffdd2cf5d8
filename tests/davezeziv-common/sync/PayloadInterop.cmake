# A payload written without our code (plistlib, hashlib, hmac, openssl enc) must read back as the
# same records through the manager.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(OPENSSL_PROGRAM openssl REQUIRED)
add_executable(payload_read_tool PayloadReadTool.cpp)
target_link_libraries(payload_read_tool PRIVATE varnokDavezezivCommon kesh_keychain Qt6::Core)
add_test(NAME icloud_payload_interop
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/check_payload_interop.py
            $<TARGET_FILE:payload_read_tool>)
