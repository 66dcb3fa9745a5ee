// Secrets in the desktop's Secret Service through libsecret (see secret_store.h).
#include "app/model/secret_store.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>

namespace {

const SecretSchema& SettingSchema() {
  static const SecretSchema schema = {
      "org.orlenby.Kestrava.Setting",
      SECRET_SCHEMA_NONE,
      {{"setting", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return schema;
}

// A session bus to talk to: its address is set, or the standard socket exists.
bool SessionBusKnown() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && address[0] != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  return runtime != nullptr && runtime[0] == '/' &&
         std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

}  // namespace

bool TSecretServiceStore::Available() {
  if (!Reachable) {
    bool ok = false;
    if (SessionBusKnown()) {
      GError* error = nullptr;
      SecretService* service =
          secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
      ok = service != nullptr && error == nullptr;
      if (error != nullptr) g_error_free(error);
      if (service != nullptr) {
        // The shared session-bus connection ends the whole process with SIGTERM when the bus
        // goes away; an editor with unsaved documents must live on without its secrets.
        g_dbus_connection_set_exit_on_close(g_dbus_proxy_get_connection(G_DBUS_PROXY(service)), FALSE);
        g_object_unref(service);
      }
    }
    Reachable = ok;
  }
  return *Reachable;
}

bool TSecretServiceStore::Store(const std::string& name, const std::string& secret) {
  if (!Available()) return false;
  GError* error = nullptr;
  bool ok;
  if (secret.empty()) {
    secret_password_clear_sync(&SettingSchema(), nullptr, &error, "setting", name.c_str(), nullptr);
    ok = error == nullptr;
  } else {
    const std::string label = "Kestrava " + name;
    ok = secret_password_store_sync(&SettingSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                    secret.c_str(), nullptr, &error, "setting", name.c_str(), nullptr);
  }
  if (error != nullptr) g_error_free(error);
  return ok;
}

std::optional<std::string> TSecretServiceStore::Lookup(const std::string& name) {
  if (!Available()) return std::nullopt;
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(&SettingSchema(), nullptr, &error, "setting", name.c_str(), nullptr);
  if (error != nullptr) g_error_free(error);
  if (secret == nullptr) return std::nullopt;
  std::string value(secret);
  secret_password_free(secret);
  return value;
}
