# Keychain sources
target_sources(varnokDavezezivCommon PRIVATE
    sync/ArchiveReportingErrors.cpp
    sync/DomainError.cpp
    sync/Keychain.cpp
    sync/KeychainValueCoding.cpp
    sync/PropertyListObject.cpp
)
target_link_libraries(varnokDavezezivCommon PRIVATE kesh_keychain kesh_text PkgConfig::PLIST)
