#include "records/neis/neis_answer_cache.hpp"

#include "util/sqlite.hpp"

namespace mv {

namespace {

// The same store object: compared by ownership, not by address, which a closed store's successor may reuse.
bool sameStore(const std::weak_ptr<Database>& kept, const std::shared_ptr<Database>& store) {
    return !kept.owner_before(store) && !store.owner_before(kept);
}

}  // namespace

bool NeisAnswerCache::keeps(const std::shared_ptr<Database>& store, std::uint64_t generation) const {
    return generation_ == generation && sameStore(store_, store);
}

void NeisAnswerCache::catchUp(const std::shared_ptr<Database>& store, std::uint64_t generation) {
    // A request that noted its generation before a newer one was seen may use the newer answers.
    if (sameStore(store_, store) && generation <= generation_) return;
    answers_.clear();
    origins_.reset();
    store_ = store;
    generation_ = generation;
}

NeisAnswerCache::Body NeisAnswerCache::answer(const std::shared_ptr<Database>& store, std::string_view type,
                                              std::string_view area, const std::function<std::string()>& build) {
    const std::uint64_t generation = store->writeGeneration();  // before the store is read
    std::pair<std::string, std::string> key{type, area};
    {
        std::lock_guard lock(mu_);
        catchUp(store, generation);
        if (const auto kept = answers_.find(key); kept != answers_.end()) return kept->second;
    }
    auto body = std::make_shared<const std::string>(build());
    std::lock_guard lock(mu_);
    if (keeps(store, generation)) {
        if (answers_.size() >= kMaxAnswers) answers_.clear();
        answers_.insert_or_assign(std::move(key), body);
    }
    return body;
}

NeisAnswerCache::Origins NeisAnswerCache::origins(const std::shared_ptr<Database>& store,
                                                  const std::function<std::vector<std::string>()>& read) {
    const std::uint64_t generation = store->writeGeneration();
    {
        std::lock_guard lock(mu_);
        catchUp(store, generation);
        if (origins_) return origins_;
    }
    auto list = std::make_shared<const std::vector<std::string>>(read());
    std::lock_guard lock(mu_);
    if (keeps(store, generation)) origins_ = list;
    return list;
}

}  // namespace mv
