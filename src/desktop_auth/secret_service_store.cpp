// The saved session in the Secret Service, through libsecret's synchronous calls.
#include <mutex>

#include <libsecret/secret.h>

#include "desktop_auth/session_store.hpp"

namespace quillmark {
namespace {

// The schema is static because libsecret is handed a pointer to it on each call. With no flags
// set, its name takes part in matching, so changing the name or an attribute key would leave
// entries already saved impossible to find. The null name ends the attribute list.
const SecretSchema *session_schema() {
    static const SecretSchema schema = {"com.quillmark.TradingJournal.DesktopSession",
                                        SECRET_SCHEMA_NONE,
                                        {
                                            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"entry", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

struct ErrorRelease {
    void operator()(GError *error) const { g_error_free(error); }
};

// Takes ownership of `error` and frees it, so callers must not touch it afterwards. A null error,
// or one without a message, gives `fallback`.
std::string error_text(GError *error, const char *fallback) {
    std::unique_ptr<GError, ErrorRelease> owned(error);
    return owned && owned->message ? std::string(owned->message) : std::string(fallback);
}

class SecretServiceStore final : public SessionStore {
public:
    // Can be called repeatedly: once connected it returns at once, and after a failure m_service
    // is still null, so the next call tries again. The lock is held through the connection
    // attempt, so two threads cannot both make one and lose a reference.
    std::expected<void, Error> open() override {
        std::lock_guard lock(m_lock);
        if (m_service)
            return {};
        GError *error = nullptr;
        m_service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        if (!m_service)
            return reject(ErrorCode::Io, error_text(error, "the Secret Service is not available"));
        if (error)
            g_error_free(error);
        return {};
    }

    // nullopt stands for several cases: the store is not open, the lookup failed, no entry exists,
    // or its content is not UTF-8. The caller cannot tell them apart.
    std::optional<std::string> read() override {
        SecretService *service = opened();
        if (!service)
            return std::nullopt;
        GError *error = nullptr;
        GHashTable *attributes = entry_attributes();
        SecretValue *value =
            secret_service_lookup_sync(service, session_schema(), attributes, nullptr, &error);
        // The lookup is synchronous, so the table is no longer needed once it has returned.
        g_hash_table_unref(attributes);
        if (error)
            g_error_free(error);
        if (!value)
            return std::nullopt;
        gsize length = 0;
        const gchar *text = secret_value_get(value, &length);
        std::optional<std::string> token;
        // The text belongs to `value`, so it is copied into `token` before the unref below. The
        // explicit length makes validation cover the whole secret, and a zero byte within it
        // fails.
        if (text && g_utf8_validate(text, static_cast<gssize>(length), nullptr))
            token = std::string(text, length);
        secret_value_unref(value);
        return token;
    }

    std::expected<void, Error> write(const std::string &token) override {
        SecretService *service = opened();
        if (!service)
            return reject(ErrorCode::Io, "the Secret Service is not open");
        SecretValue *value =
            secret_value_new(token.c_str(), static_cast<gssize>(token.size()), "text/plain");
        GHashTable *attributes = entry_attributes();
        GError *error = nullptr;
        // An entry in the collection with the same attributes is updated, so writing again
        // replaces the saved token instead of adding a second one.
        const gboolean stored = secret_service_store_sync(
            service, session_schema(), attributes, SECRET_COLLECTION_DEFAULT,
            "Quillmark Trading Journal desktop session", value, nullptr, &error);
        // Both are released before the result is examined, so the failure return does not leak
        // them.
        g_hash_table_unref(attributes);
        secret_value_unref(value);
        if (!stored)
            return reject(ErrorCode::Io, error_text(error, "the entry was not stored"));
        if (error)
            g_error_free(error);
        return {};
    }

    std::expected<void, Error> remove() override {
        SecretService *service = opened();
        if (!service)
            return reject(ErrorCode::Io, "the Secret Service is not open");
        GHashTable *attributes = entry_attributes();
        GError *error = nullptr;
        // The return value is ignored on purpose of meaning: it is also false when nothing
        // matched. Success is judged by `error`, so removing an entry that does not exist
        // succeeds.
        secret_service_clear_sync(service, session_schema(), attributes, nullptr, &error);
        g_hash_table_unref(attributes);
        if (error)
            return reject(ErrorCode::Io, error_text(error, "the entry was not removed"));
        return {};
    }

    // Gives back the reference that open() obtained.
    ~SecretServiceStore() override {
        if (m_service)
            g_object_unref(m_service);
    }

private:
    // Returns a borrowed pointer, null before a successful open(). Once set, m_service does not
    // change until the destructor, so callers can use the pointer after the lock is released, and
    // their slow calls do not hold up other threads.
    SecretService *opened() {
        std::lock_guard lock(m_lock);
        return m_service;
    }

    // The table has no free functions, so it stores the pointers without owning them; the strings
    // must outlive it. The keys must match those in session_schema. The caller receives one
    // reference and must release it.
    static GHashTable *entry_attributes() {
        GHashTable *attributes = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(attributes, const_cast<char *>("service"),
                            const_cast<char *>(session_service_name));
        g_hash_table_insert(attributes, const_cast<char *>("entry"),
                            const_cast<char *>(session_entry_name));
        return attributes;
    }

    std::mutex m_lock; // guards m_service
    SecretService *m_service = nullptr;
};

} // namespace

// Nothing is connected yet; open() has to succeed before read, write or remove can reach an entry.
std::shared_ptr<SessionStore> make_secret_service_store() {
    return std::make_shared<SecretServiceStore>();
}

} // namespace quillmark
