// Where secrets (a search service's key) are kept: the system keyring through QtKeychain.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace tolvane {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The secret stored under `name`; an empty text when none is; nullopt when no keyring
  // answered.
  virtual std::optional<std::string> Read(const std::string& name) = 0;
  // False when no keyring took it. An empty value removes the entry.
  virtual bool Write(const std::string& name, const std::string& value) = 0;
};

// The desktop's keyring (Secret Service or KWallet over the session bus). Without a session
// bus nothing is asked and every call says no keyring answered, at once.
std::unique_ptr<SecretStore> SystemKeyring();

}  // namespace tolvane
