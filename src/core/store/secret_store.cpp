/*
 * Keeps named secrets as cipher text in a map that mirrors a JSON file. Operations take the lock,
 * then call loadOnce, so the file is read at first use; set and remove then rewrite the whole file
 * through save, while get decrypts just the entry asked for. The free functions share one store.
 */
#include "core/store/secret_store.hpp"

#include <nlohmann/json.hpp>

#include "core/startup/app_paths.hpp"
#include "securecrypto/securecrypto.hpp"
#include "util/file_io.hpp"
#include "util/json_read.hpp"
#include "util/log.hpp"

namespace mv {

SecretStore::SecretStore(std::function<std::optional<std::filesystem::path>()> locateFolder)
    : locateFolder_(std::move(locateFolder)) {}

void SecretStore::loadOnce() {
    if (loaded_) return;
    loaded_ = true;
    folder_ = locateFolder_();
    // With no folder the map starts empty, and save refuses to write.
    if (!folder_) return;
    if (auto made = fileio::makeDirs(*folder_, 0700); !made)
        logLine("[Security] secret folder: {}", made.error().message);
    const auto content = fileio::readFile(*folder_ / "secrets.json");
    if (!content) return;
    const auto parsed = readJsonOrDiscarded(*content);
    if (!parsed.is_object()) return;
    for (const auto& [name, value] : parsed.items()) {
        // An entry whose value is not a string is skipped; the others still load.
        if (value.is_string()) secrets_[name] = value.get<std::string>();
    }
}

Status SecretStore::save() {
    if (!folder_) return fail("home folder unknown");
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [name, value] : secrets_) object[name] = value;
    return fileio::replaceViaTemp(*folder_ / "secrets.json.tmp", *folder_ / "secrets.json", object.dump(),
                                  0600);
}

Status SecretStore::set(std::string_view name, std::string_view value) {
    if (name.empty()) return {};
    std::lock_guard lock(mu_);
    loadOnce();
    if (value.empty()) {
        // The map's transparent comparison finds a string_view without building a std::string.
        if (auto it = secrets_.find(name); it != secrets_.end()) secrets_.erase(it);
    } else {
        // A failed Encrypt returns before the map is touched, so the old entry stays.
        secrets_.insert_or_assign(std::string(name), MV_TRY(securecrypto::Encrypt(value)));
    }
    return save();
}

std::string SecretStore::get(std::string_view name) {
    std::lock_guard lock(mu_);
    loadOnce();
    const auto it = secrets_.find(name);
    return it == secrets_.end() ? std::string() : securecrypto::Decrypt(it->second);
}

Status SecretStore::remove(std::string_view name) {
    std::lock_guard lock(mu_);
    loadOnce();
    if (auto it = secrets_.find(name); it != secrets_.end()) secrets_.erase(it);
    return save();
}

SecretStore& processSecretStore() {
    // Built on the first call, which C++ makes safe between threads; keyDir is asked later, by
    // loadOnce.
    static SecretStore store([] { return paths::keyDir(); });
    return store;
}

Status SetSecret(std::string_view name, std::string_view value) {
    return processSecretStore().set(name, value);
}

std::string GetSecret(std::string_view name) { return processSecretStore().get(name); }

Status DeleteSecret(std::string_view name) { return processSecretStore().remove(name); }

}  // namespace mv
