// One running program per user: a second launch asks the first to show its window and ends.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "util/result.hpp"

namespace mv::platform {

class SingleInstance {
public:
    enum class Role { Primary, Secondary };

    // Takes the lock "<folder>/<id>.lock". The first process becomes Primary and listens for later
    // launches, calling `onActivate` (on a thread of its own) for each; a later process becomes
    // Secondary after telling the first one to activate.
    static Result<std::unique_ptr<SingleInstance>> acquire(const std::filesystem::path& folder,
                                                           const std::string& id,
                                                           std::function<void()> onActivate);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Role role() const { return role_; }

private:
    SingleInstance() = default;
    void listen();

    Role role_ = Role::Primary;
    int lockFd_ = -1;
    int listenFd_ = -1;
    std::function<void()> onActivate_;
    std::unique_ptr<class std::thread> listener_;
};

}  // namespace mv::platform
