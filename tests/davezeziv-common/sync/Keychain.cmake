# Keychain tests
pkg_check_modules(SYNC_KEYCHAIN_TEST_GIO REQUIRED IMPORTED_TARGET gio-2.0)
kesh_add_test(test_sync_keychain
    SOURCES
        ArchiveReportingErrorsTest.cpp
        KeychainTest.cpp
        KeychainValueCodingTest.cpp
        ${PROJECT_SOURCE_DIR}/tests/platform/keychain/SecretServiceTestSupport.cpp
    LIBS varnokDavezezivCommon kesh_keychain PkgConfig::SYNC_KEYCHAIN_TEST_GIO PkgConfig::PLIST)
