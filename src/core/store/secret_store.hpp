// The secret store: named values (the interface's tokens and remembered passwords) kept through the
// field cipher in "secrets.json" beside the key file.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace mv {

class SecretStore {
public:
    // `locateFolder` answers which folder holds "secrets.json"; asked once, at the first operation.
    explicit SecretStore(std::function<std::optional<std::filesystem::path>()> locateFolder);

    // An empty name does nothing; an empty value removes the entry. A non-empty value needs the field
    // key: without it the call fails and nothing changes.
    Status set(std::string_view name, std::string_view value);
    // The decrypted value, or "" when the name is absent.
    std::string get(std::string_view name);
    Status remove(std::string_view name);

private:
    void loadOnce();
    Status save();

    // One lock serialises load, change and save, so two saves never interleave on the temporary file.
    std::mutex mu_;
    std::function<std::optional<std::filesystem::path>()> locateFolder_;
    bool loaded_ = false;
    std::optional<std::filesystem::path> folder_;
    std::map<std::string, std::string, std::less<>> secrets_;  // name → cipher text
};

// The process's store, in the key folder. The file is read once per process life.
SecretStore& processSecretStore();

Status SetSecret(std::string_view name, std::string_view value);
std::string GetSecret(std::string_view name);
Status DeleteSecret(std::string_view name);

}  // namespace mv
