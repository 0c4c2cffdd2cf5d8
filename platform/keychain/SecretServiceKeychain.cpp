/*
 * Implements the keychain operations against the Secret Service through libsecret. Each call first
 * checks that its strings can travel as attributes, then connects, builds an attribute table from
 * the query and searches items of this instance's own schema. add searches first and refuses a
 * duplicate before storing. update and both removals go through unlockedItems, and find reads the
 * first unlocked match. GError results become KeychainStatus values through check and statusOf,
 * and an unreachable service drops libsecret's shared connection so a later connect gets a fresh
 * one.
 */
#include "platform/keychain/SecretServiceKeychain.h"

#include "platform/text/Utf8.h"

#include <algorithm>
#include <charconv>
#include <libsecret/secret.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kesh {

namespace {

// Attribute names; they must match the schema built in Impl, because every search, store and
// attribute update passes that schema with tables keyed by these names.
constexpr const char* serviceAttribute = "service";
constexpr const char* accountAttribute = "account";
constexpr const char* accessibleAttribute = "accessible";
constexpr const char* accessDescriptorAttribute = "access-descriptor";
// The trusted programs, one per line (so a path that is empty or holds a line break cannot be
// recorded).
constexpr const char* accessApplicationsAttribute = "access-trusted-applications";
// Content type given to every stored secret; values are kept as raw bytes.
constexpr const char* contentType = "application/octet-stream";

// Deleters so that GLib and libsecret objects are released by unique_ptr when a call returns,
// early returns included.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// The items a search found; they are released with the list.
class ItemList {
public:
    ItemList() = default;
    // Frees the list and drops the one reference it holds on each item.
    ~ItemList() { g_list_free_full(m_list, g_object_unref); }
    ItemList(const ItemList&) = delete;
    ItemList& operator=(const ItemList&) = delete;

    // search assigns the found list through this pointer; each ItemList is filled by one search.
    GList** out() { return &m_list; }
    // Borrowed pointers: the list keeps the references, so the ItemList must outlive any use of
    // them.
    std::vector<SecretItem*> items() const {
        std::vector<SecretItem*> items;
        for (GList* l = m_list; l; l = l->next) {
            items.push_back(SECRET_ITEM(l->data));
        }
        return items;
    }

private:
    GList* m_list = nullptr;
};

AttributesPtr newAttributes() {
    // Keys and values are g_strdup copies owned by the table and freed with g_free when the table
    // is released.
    return AttributesPtr(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
}

// Inserting a name already present replaces its value.
void put(GHashTable* attributes, const char* name, const std::string& value) {
    g_hash_table_insert(attributes, g_strdup(name), g_strdup(value.c_str()));
}

// Null when the attribute is absent; the string belongs to the table.
const char* lookup(GHashTable* attributes, const char* name) {
    return static_cast<const char*>(g_hash_table_lookup(attributes, name));
}

// Copies only attributes that are present, so an item stored without a service stays without one.
void copyAttribute(GHashTable* from, GHashTable* to, const char* name) {
    if (const char* value = lookup(from, name)) {
        g_hash_table_insert(to, g_strdup(name), g_strdup(value));
    }
}

// D-Bus carries attributes as NUL-terminated UTF-8, so anything else would be cut or refused.
bool representable(const std::string& text) {
    return text.find('\0') == std::string::npos && utf8::isValid(text);
}

bool representable(const KeychainItemQuery& query) {
    return representable(query.service) && representable(query.account);
}

bool representable(const std::optional<KeychainAccessList>& access) {
    if (!access) {
        return true;
    }
    if (!representable(access->descriptor)) {
        return false;
    }
    for (const std::string& path : access->trustedApplications) {
        // Paths are joined with '\n' by putAccess and split on it by readAccess, so a path may not
        // hold a line break. An empty path is refused as well: a list of one empty path would be
        // stored as the same empty string as an empty list.
        if (path.empty() || !representable(path) || path.find('\n') != std::string::npos) {
            return false;
        }
    }
    return true;
}

// Example: paths /usr/bin/x and /opt/y are stored as "/usr/bin/x" and "/opt/y" joined by one line
// break; an empty list stores an empty string. The descriptor is stored even when empty, and its
// presence is what marks an access list.
void putAccess(GHashTable* attributes, const KeychainAccessList& access) {
    std::string lines;
    for (const std::string& path : access.trustedApplications) {
        if (!lines.empty()) {
            lines += '\n';
        }
        lines += path;
    }
    put(attributes, accessDescriptorAttribute, access.descriptor);
    put(attributes, accessApplicationsAttribute, lines);
}

std::optional<KeychainAccessList> readAccess(GHashTable* attributes) {
    const char* descriptor = lookup(attributes, accessDescriptorAttribute);
    // An item without the descriptor reads as having no access list, even if the applications
    // attribute is present.
    if (!descriptor) {
        return std::nullopt;
    }
    KeychainAccessList access{descriptor, {}};
    const char* applications = lookup(attributes, accessApplicationsAttribute);
    const std::string_view lines = applications ? applications : "";
    std::size_t start = 0;
    // Splits on '\n', and std::min turns npos into the end of the text. Example: "/a\n/b" gives
    // end 2, then start 3 and end 5, yielding /a and /b; an empty text yields no paths.
    while (start < lines.size()) {
        const std::size_t end = std::min(lines.find('\n', start), lines.size());
        access.trustedApplications.emplace_back(lines.substr(start, end - start));
        start = end + 1;
    }
    return access;
}

int readAccessibility(GHashTable* attributes) {
    const char* found = lookup(attributes, accessibleAttribute);
    const std::string_view text = found ? found : "";
    int value = 0;
    // An absent or unparsable attribute leaves value at 0, because from_chars leaves it untouched
    // on failure; digits followed by other text parse up to the first non-digit.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Errors meaning that the bus or the Secret Service could not be reached or stopped answering, as
// opposed to a refusal or a bad request.
bool isUnavailable(const GError* error) {
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            return true;
        default:
            return false;
        }
    }
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
        case G_IO_ERROR_CLOSED:
        case G_IO_ERROR_NOT_CONNECTED:
        case G_IO_ERROR_CONNECTION_REFUSED:
        case G_IO_ERROR_BROKEN_PIPE:
        case G_IO_ERROR_TIMED_OUT:
            return true;
        default:
            return false;
        }
    }
    return false;
}

// Checked in order: an unreachable service first, then libsecret's own codes, then D-Bus denials;
// any other error is internalComponent.
KeychainStatus statusOf(const GError* error) {
    if (isUnavailable(error)) {
        // The shared service object would keep pointing at a service that went away.
        secret_service_disconnect();
        return keychain_status::notAvailable;
    }
    if (error->domain == SECRET_ERROR) {
        switch (error->code) {
        // A locked item or collection that stayed locked counts as refused.
        case SECRET_ERROR_IS_LOCKED:
            return keychain_status::authorizationFailed;
        case SECRET_ERROR_NO_SUCH_OBJECT:
            return keychain_status::itemNotFound;
        default:
            return keychain_status::internalComponent;
        }
    }
    if (error->domain == G_DBUS_ERROR &&
        (error->code == G_DBUS_ERROR_ACCESS_DENIED || error->code == G_DBUS_ERROR_AUTH_FAILED)) {
        return keychain_status::authorizationFailed;
    }
    return keychain_status::internalComponent;
}

// Gets libsecret's shared service object with a session opened for transferring secrets.
// ServicePtr holds this call's reference and releases it when the caller returns.
KeychainStatus connect(ServicePtr& service) {
    GError* raw = nullptr;
    service.reset(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
    // Owned only so that it is freed; the error detail is not used.
    const ErrorPtr error(raw);
    // Whatever went wrong, there is no Secret Service to talk to.
    return service ? keychain_status::success : keychain_status::notAvailable;
}

// Takes ownership of raw whether or not the call succeeded. A failure that came without an error
// is internalComponent.
KeychainStatus check(gboolean ok, GError* raw) {
    const ErrorPtr error(raw);
    if (ok) {
        return keychain_status::success;
    }
    return error ? statusOf(error.get()) : keychain_status::internalComponent;
}

// An empty value still passes a non-null pointer, to a static byte, with length 0.
ValuePtr secretOf(const Bytes& bytes) {
    static const char empty = 0;
    return ValuePtr(
        secret_value_new(bytes.empty() ? &empty : reinterpret_cast<const gchar*>(bytes.data()),
                         static_cast<gssize>(bytes.size()), contentType));
}

} // namespace

// Holds the schema name and the SecretSchema built from it. schema.name points into name's buffer,
// so the two live and die together.
struct SecretServiceKeychain::Impl {
    explicit Impl(std::string schemaName)
        : name(std::move(schemaName)) {
        schema.name = name.c_str();
        schema.flags = SECRET_SCHEMA_NONE;
        schema.attributes[0] = {serviceAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
        schema.attributes[1] = {accountAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
        // Declared as an integer, so accessibility is stored as its decimal text (std::to_string
        // in add and update).
        schema.attributes[2] = {accessibleAttribute, SECRET_SCHEMA_ATTRIBUTE_INTEGER};
        schema.attributes[3] = {accessDescriptorAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
        schema.attributes[4] = {accessApplicationsAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
    }

    // Every item of our schema matching the query; every item of our schema without one.
    KeychainStatus search(SecretService* service, const KeychainItemQuery* query, int flags,
                          ItemList& items) const {
        // A null query adds no attributes, so every item of the schema matches. An empty service
        // is left out so that items of any service match, while the account is always matched,
        // even when it is empty.
        const AttributesPtr attributes = newAttributes();
        if (query) {
            if (!query->service.empty()) {
                put(attributes.get(), serviceAttribute, query->service);
            }
            put(attributes.get(), accountAttribute, query->account);
        }
        GError* raw = nullptr;
        *items.out() = secret_service_search_sync(
            service, &schema, attributes.get(),
            static_cast<SecretSearchFlags>(flags | SECRET_SEARCH_ALL), nullptr, &raw);
        // SECRET_SEARCH_ALL asks for every match, not only the first. A search that finds nothing
        // succeeds and leaves the list empty.
        return raw ? check(false, raw) : keychain_status::success;
    }

    // The matching items, unlocked so that they can be changed. Nothing is changed unless every
    // match can be.
    KeychainStatus unlockedItems(const KeychainItemQuery* query, ServicePtr& service,
                                 ItemList& list, std::vector<SecretItem*>& items) const {
        // service is an out parameter, so the caller keeps the connection alive while it uses the
        // items.
        if (const KeychainStatus status = connect(service); status != keychain_status::success) {
            return status;
        }
        if (const KeychainStatus status = search(service.get(), query, SECRET_SEARCH_UNLOCK, list);
            status != keychain_status::success) {
            return status;
        }
        // Checked before any change: if one match stays locked because its unlock was refused or
        // dismissed, the call fails with nothing altered.
        items = list.items();
        if (items.empty()) {
            return keychain_status::itemNotFound;
        }
        for (SecretItem* item : items) {
            if (secret_item_get_locked(item)) {
                return keychain_status::authorizationFailed;
            }
        }
        return keychain_status::success;
    }

    // Deletes the items one at a time and stops at the first failure; items deleted before it stay
    // deleted. With a null query, itemNotFound means the schema holds no items at all.
    KeychainStatus removeMatching(const KeychainItemQuery* query) const {
        ServicePtr service;
        ItemList list;
        std::vector<SecretItem*> items;
        if (const KeychainStatus status = unlockedItems(query, service, list, items);
            status != keychain_status::success) {
            return status;
        }
        for (SecretItem* item : items) {
            GError* raw = nullptr;
            const gboolean ok = secret_item_delete_sync(item, nullptr, &raw);
            if (const KeychainStatus status = check(ok, raw); status != keychain_status::success) {
                return status;
            }
        }
        return keychain_status::success;
    }

    std::string name;
    // Value-initialized, so the attribute slots after the five filled ones stay zero and end the
    // list.
    SecretSchema schema{};
};

SecretServiceKeychain::SecretServiceKeychain(std::string schemaName)
    : m_impl(std::make_unique<Impl>(std::move(schemaName))) {}

// Defined here, where Impl is complete, as destroying unique_ptr<Impl> requires.
SecretServiceKeychain::~SecretServiceKeychain() = default;

KeychainStatus SecretServiceKeychain::add(const KeychainItemQuery& query,
                                          const KeychainItem& item) {
    // Checked before connecting, so a string that cannot be represented never reaches the bus.
    if (!representable(query) || !representable(item.access)) {
        return keychain_status::parameterError;
    }
    ServicePtr service;
    if (const KeychainStatus status = connect(service); status != keychain_status::success) {
        return status;
    }
    // The service's own store replaces an item with the same attributes; an add must not.
    ItemList existing;
    // Uses the search rules of a query, so an add with an empty service is a duplicate when any
    // item of the schema has that account.
    if (const KeychainStatus status =
            m_impl->search(service.get(), &query, SECRET_SEARCH_NONE, existing);
        status != keychain_status::success) {
        return status;
    }
    if (!existing.items().empty()) {
        return keychain_status::duplicateItem;
    }

    const AttributesPtr attributes = newAttributes();
    if (!query.service.empty()) {
        put(attributes.get(), serviceAttribute, query.service);
    }
    put(attributes.get(), accountAttribute, query.account);
    // Accessibility is always stored, so every item added here carries it.
    put(attributes.get(), accessibleAttribute, std::to_string(item.accessibility));
    if (item.access) {
        putAccess(attributes.get(), *item.access);
    }
    // Example: service mail and account alice give the label "mail: alice"; with an empty service
    // the label is just the account.
    const std::string label =
        query.service.empty() ? query.account : query.service + ": " + query.account;
    const ValuePtr secret = secretOf(item.value);
    GError* raw = nullptr;
    const gboolean ok = secret_service_store_sync(service.get(), &m_impl->schema, attributes.get(),
                                                  SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                  secret.get(), nullptr, &raw);
    const KeychainStatus status = check(ok, raw);
    // The only object a store names is the default collection.
    return status == keychain_status::itemNotFound ? keychain_status::noDefaultKeychain : status;
}

KeychainStatus SecretServiceKeychain::update(const KeychainItemQuery& query,
                                             const KeychainItem& changes) {
    if (!representable(query) || !representable(changes.access)) {
        return keychain_status::parameterError;
    }
    ServicePtr service;
    ItemList list;
    std::vector<SecretItem*> items;
    if (const KeychainStatus status = m_impl->unlockedItems(&query, service, list, items);
        status != keychain_status::success) {
        return status;
    }
    // One secret value is shared by every match.
    const ValuePtr secret = secretOf(changes.value);
    for (SecretItem* item : items) {
        // The attribute table is rebuilt and set as a whole. Service and account are kept from
        // each item, accessibility is replaced, and the access list is either replaced or carried
        // over.
        const AttributesPtr old(secret_item_get_attributes(item));
        const AttributesPtr attributes = newAttributes();
        copyAttribute(old.get(), attributes.get(), serviceAttribute);
        copyAttribute(old.get(), attributes.get(), accountAttribute);
        put(attributes.get(), accessibleAttribute, std::to_string(changes.accessibility));
        if (changes.access) {
            putAccess(attributes.get(), *changes.access);
        } else {
            copyAttribute(old.get(), attributes.get(), accessDescriptorAttribute);
            copyAttribute(old.get(), attributes.get(), accessApplicationsAttribute);
        }
        GError* raw = nullptr;
        // The secret is set first and the attributes second. A failure stops the loop, so earlier
        // items are fully changed and the failing item may hold the new value with its old
        // attributes.
        gboolean ok = secret_item_set_secret_sync(item, secret.get(), nullptr, &raw);
        if (const KeychainStatus status = check(ok, raw); status != keychain_status::success) {
            return status;
        }
        ok =
            secret_item_set_attributes_sync(item, &m_impl->schema, attributes.get(), nullptr, &raw);
        if (const KeychainStatus status = check(ok, raw); status != keychain_status::success) {
            return status;
        }
    }
    return keychain_status::success;
}

KeychainStatus SecretServiceKeychain::find(const KeychainItemQuery& query, KeychainItem* item) {
    if (!representable(query)) {
        return keychain_status::parameterError;
    }
    ServicePtr service;
    if (const KeychainStatus status = connect(service); status != keychain_status::success) {
        return status;
    }
    ItemList list;
    // UNLOCK may prompt the user; LOAD_SECRETS fetches the values along with the search, so that
    // secret_item_get_secret can return them.
    if (const KeychainStatus status = m_impl->search(
            service.get(), &query, SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS, list);
        status != keychain_status::success) {
        return status;
    }
    const std::vector<SecretItem*> items = list.items();
    if (items.empty()) {
        return keychain_status::itemNotFound;
    }
    // A match that stayed locked is one the user did not let us read.
    KeychainStatus status = keychain_status::authorizationFailed;
    // Answers from the first unlocked match whose secret loaded. An empty service can match items
    // of several services, and which of them comes first follows the search's order.
    for (SecretItem* found : items) {
        if (secret_item_get_locked(found)) {
            continue;
        }
        const ValuePtr secret(secret_item_get_secret(found));
        // A secret that did not load makes the result internalComponent, unless a later match
        // succeeds.
        if (!secret) {
            status = keychain_status::internalComponent;
            continue;
        }
        // A null item only tests for presence: success still means that a readable match exists.
        if (item) {
            gsize length = 0;
            const auto* bytes =
                reinterpret_cast<const std::uint8_t*>(secret_value_get(secret.get(), &length));
            // Copied, because the SecretValue is released when this call returns.
            item->value.assign(bytes, bytes + length);
            const AttributesPtr attributes(secret_item_get_attributes(found));
            item->accessibility = readAccessibility(attributes.get());
            item->access = readAccess(attributes.get());
        }
        return keychain_status::success;
    }
    return status;
}

KeychainStatus SecretServiceKeychain::remove(const KeychainItemQuery& query) {
    if (!representable(query)) {
        return keychain_status::parameterError;
    }
    return m_impl->removeMatching(&query);
}

KeychainStatus SecretServiceKeychain::removeAll() {
    // A null query reaches every item of this schema, whatever its service and account.
    return m_impl->removeMatching(nullptr);
}

} // namespace kesh
