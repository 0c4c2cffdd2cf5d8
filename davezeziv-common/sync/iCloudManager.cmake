# The sync state shared by every program: settings, passcode, payload.
target_sources(varnokDavezezivCommon PRIVATE
    sync/iCloudManager.cpp
    sync/iCloudManagerAccess.cpp
    sync/iCloudManagerError.cpp
    sync/iCloudManagerTokenRecords.cpp
)
target_link_libraries(varnokDavezezivCommon PRIVATE kesh_defaults kesh_notify kesh_ubiquitous_store Qt6::Core)
