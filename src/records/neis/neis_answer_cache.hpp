// The NEIS bridge's answers, kept while the store is unchanged. A class's texts change a few times a day
// and the NEIS pages ask for them again and again, so each answer body is built once per (record type,
// area) and served from memory until any write is committed to the store, which drops every answer at
// once: a text adopted a moment ago is served at the next request, exactly as if read afresh.
//
// The store's write generation is noted before an answer is built; an answer built while a write
// committed is therefore already stale when it is kept, and dropped at the next request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mv {

class Database;

class NeisAnswerCache {
public:
    using Body = std::shared_ptr<const std::string>;
    using Origins = std::shared_ptr<const std::vector<std::string>>;

    // More distinct requests than this (any type text reaches the drafts) drop the answers kept so far.
    static constexpr std::size_t kMaxAnswers = 64;

    // The answer body for (type, area) of `store`: the kept one while nothing was written, else `build()`.
    Body answer(const std::shared_ptr<Database>& store, std::string_view type, std::string_view area,
                const std::function<std::string()>& build);

    // The NEIS origins setting of `store`, read again through `read` only after a write.
    Origins origins(const std::shared_ptr<Database>& store, const std::function<std::vector<std::string>()>& read);

private:
    // Under `mu_`: forgets everything kept from another store or an older generation.
    void catchUp(const std::shared_ptr<Database>& store, std::uint64_t generation);
    bool keeps(const std::shared_ptr<Database>& store, std::uint64_t generation) const;

    std::mutex mu_;
    std::weak_ptr<Database> store_;
    std::uint64_t generation_ = 0;
    std::map<std::pair<std::string, std::string>, Body, std::less<>> answers_;
    Origins origins_;
};

}  // namespace mv
