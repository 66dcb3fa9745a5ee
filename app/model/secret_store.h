// Where secrets of the settings (the mail password) are kept: the desktop's Secret Service
// through libsecret when one runs. Without one a secret is not stored at all; it lives only
// in memory for the session.
#pragma once

#include <optional>
#include <string>

class TSecretStore {
 public:
  virtual ~TSecretStore() = default;
  // True when secrets can be stored and looked up.
  virtual bool Available() = 0;
  // Stores the secret under the name; an empty secret removes it. False on failure.
  virtual bool Store(const std::string& name, const std::string& secret) = 0;
  // The stored secret, or nothing when there is none or the store cannot be reached.
  virtual std::optional<std::string> Lookup(const std::string& name) = 0;
};

// The Secret Service of the user's session bus. Available only when a session bus address is
// known and the service answers; nothing is started or prompted for otherwise.
class TSecretServiceStore : public TSecretStore {
 public:
  bool Available() override;
  bool Store(const std::string& name, const std::string& secret) override;
  std::optional<std::string> Lookup(const std::string& name) override;

 private:
  std::optional<bool> Reachable;
};
