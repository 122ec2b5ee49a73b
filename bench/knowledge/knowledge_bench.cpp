// Knowledge index benchmark over a deterministic corpus of Korean-like Markdown with vectors of 768
// floats, 100k chunks unless told otherwise.
//
// Build: the index written document by document the way indexing writes it, then loaded by a fresh
// engine (open, migrate, cache warm-up); set beside a floor built in the same run from the same
// libraries: the same texts in an FTS5 table alone, plus the vectors as raw float32 BLOBs written and
// read back into one float array. The memory the cache holds is set beside the size of that array.
// Then indexing through the fake model server, and searches split into their keyword, vector-scan and
// fusion parts beside two floors: the full-text query alone and a plain float scan of the same vectors.
//
//   knowledge_bench [--chunks N]... [--rounds N] [--queries N]
//     --rounds: builds of each side, the fastest counting (2); --queries 0: build and memory only
#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include "core/startup/app.hpp"
#include "fakes/fake_model_server.hpp"
#include "knowledge/embeddings.hpp"
#include "knowledge/knowledge_search.hpp"
#include "knowledge/local_rag.hpp"
#include "knowledge/markdown_chunks.hpp"
#include "util/sqlite.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace mv;
using namespace mv::knowledge;

constexpr std::size_t kDim = 768;
constexpr int kTopics = 50;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Processor time of this thread, in seconds: unlike the time on the clock, it does not grow while other
// work on the machine holds the processors or the disk.
double threadCpuS() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Percentiles {
    double p50 = 0, p95 = 0, mean = 0;
};
Percentiles percentiles(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (const double x : v) sum += x;
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)],
            sum / static_cast<double>(v.size())};
}

// Resident and peak resident memory of this process, in MiB.
double statusMiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field))) / 1024.0;
    }
    return 0;
}
void resetPeak() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A deterministic generator (the same corpus on every run).
struct Lcg {
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33);
    }
    std::size_t below(std::size_t n) { return next() % n; }
};

const std::vector<std::string>& syllables() {
    static const std::vector<std::string> list = {
        "학", "교", "생", "수", "업", "평", "가", "기", "록", "상", "담", "출", "결", "근",
        "무", "초", "과", "연", "체", "험", "안", "전", "방", "과", "후", "활", "동", "진",
        "로", "독", "서", "봉", "사", "급", "식", "보", "건", "예", "산", "회", "의", "규",
        "정", "지", "침", "운", "영", "계", "획", "시", "간", "표", "성", "적"};
    return list;
}

// Two- and three-syllable words; the first kTopics are topic words.
std::vector<std::string> vocabulary() {
    Lcg rng{42};
    std::vector<std::string> words;
    while (words.size() < 600) {
        std::string w;
        const std::size_t n = 2 + rng.below(2);
        for (std::size_t i = 0; i < n; ++i) w += syllables()[rng.below(syllables().size())];
        if (std::find(words.begin(), words.end(), w) == words.end()) words.push_back(w);
    }
    return words;
}

std::string sentence(Lcg& rng, const std::vector<std::string>& words, const std::string& topic) {
    std::string s;
    const std::size_t n = 8 + rng.below(8);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) s += ' ';
        s += rng.below(6) == 0 ? topic : words[kTopics + rng.below(words.size() - kTopics)];
        if (i == n - 1) s += "다.";
    }
    return s;
}

// A document of about ten chunks: a title, three sections with sub-sections, lines of a few sentences.
std::string document(Lcg& rng, const std::vector<std::string>& words, const std::string& topic, int number) {
    std::string md = "# " + topic + " 안내 " + std::to_string(number) + "\n";
    for (int s = 0; s < 3; ++s) {
        md += "## " + words[kTopics + rng.below(200)] + " " + topic + "\n";
        for (int p = 0; p < 3; ++p) {
            if (p == 1) md += "### " + words[kTopics + rng.below(200)] + "\n";
            for (int l = 0; l < 3; ++l)
                md += sentence(rng, words, topic) + " " + sentence(rng, words, topic) + "\n";
            md += "\n";
        }
        if (s == 1)
            md += "| 구분 | 내용 |\n|---|---|\n| " + topic + " | " + words[kTopics + rng.below(200)] + " |\n";
    }
    return md;
}

std::vector<double> unit(std::vector<double> v) {
    double n = 0;
    for (const double x : v) n += x * x;
    n = std::sqrt(n);
    for (double& x : v) x /= n;
    return v;
}

// A chunk's vector leans towards its topic's, so a question naming the topic finds it semantically.
std::vector<double> chunkVector(const std::string& topic, const std::string& text) {
    const auto t = unit(test::FakeModelServer::vectorFor(topic, kDim));
    const auto noise = unit(test::FakeModelServer::vectorFor(text, kDim));
    std::vector<double> v(kDim);
    for (std::size_t i = 0; i < kDim; ++i) v[i] = 0.6 * t[i] + 0.8 * noise[i];
    return v;
}

// One document of the corpus, with the vectors the model server would give its chunks.
struct CorpusDocument {
    std::string id, title, hash;
    std::vector<chunkResult> chunks;
    std::vector<std::vector<double>> vectors;
};

// The corpus document by document, the same on every pass, until `chunks` chunks were handed out.
template <class F>
std::size_t forEachDocument(std::size_t chunks, const std::vector<std::string>& words, F&& take) {
    Lcg rng{7};
    std::size_t written = 0;
    std::size_t docs = 0;
    while (written < chunks) {
        const std::string topic = words[docs % kTopics];
        CorpusDocument doc;
        doc.id = "doc" + std::to_string(docs);
        doc.title = topic + " 안내 " + std::to_string(docs);
        const std::string md = document(rng, words, topic, static_cast<int>(docs));
        doc.hash = documentHash(md);
        doc.chunks = splitMarkdownChunks(md, doc.title, kChunkMaxChars, kChunkOverlapChars);
        if (doc.chunks.size() > chunks - written) doc.chunks.resize(chunks - written);
        for (const auto& chunk : doc.chunks) doc.vectors.push_back(chunkVector(topic, chunk.text));
        written += doc.chunks.size();
        take(doc);
        ++docs;
    }
    return docs;
}

void check(int rc, sqlite3* db, const char* what) {
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
    std::fprintf(stderr, "floor: %s failed: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
}

double fileMiB(const fs::path& file) {
    std::error_code ec;
    double bytes = static_cast<double>(fs::file_size(file, ec));
    const fs::path wal = file.string() + "-wal";
    if (fs::exists(wal)) bytes += static_cast<double>(fs::file_size(wal, ec));
    return bytes / (1024 * 1024);
}

struct FloorResult {
    double storeS = 0, loadS = 0, cpuS = 0, arrayMiB = 0, fileMiB = 0;
};

// The floor: the texts in an FTS5 table of the same columns and nothing else, the vectors as plain
// float32 BLOBs keyed by an integer, one transaction per document as indexing does; then a new
// connection reads every BLOB into one float array sized by a count.
FloorResult floorBuild(const fs::path& file, std::size_t chunks, const std::vector<std::string>& words) {
    FloorResult result;
    sqlite3* db = nullptr;
    check(sqlite3_open(file.c_str(), &db), db, "open");
    check(sqlite3_exec(db,
                       "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                       "CREATE VIRTUAL TABLE fts USING fts5(chunk_id UNINDEXED, chunk_text, display_text, "
                       "doc_title);"
                       "CREATE TABLE vectors (id INTEGER PRIMARY KEY, v BLOB NOT NULL);",
                       nullptr, nullptr, nullptr),
          db, "schema");
    sqlite3_stmt* text = nullptr;
    sqlite3_stmt* vector = nullptr;
    check(sqlite3_prepare_v2(
              db, "INSERT INTO fts (chunk_id, chunk_text, display_text, doc_title) VALUES (?, ?, ?, ?)", -1,
              &text, nullptr),
          db, "prepare");
    check(sqlite3_prepare_v2(db, "INSERT INTO vectors (v) VALUES (?)", -1, &vector, nullptr), db, "prepare");
    std::vector<float> floats(kDim);
    Clock::duration spent{};
    double cpu = 0;
    forEachDocument(chunks, words, [&](const CorpusDocument& doc) {
        const auto s = Clock::now();
        const double c0 = threadCpuS();
        check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db, "begin");
        for (std::size_t i = 0; i < doc.chunks.size(); ++i) {
            const auto& chunk = doc.chunks[i];
            const std::string id = doc.id + "_" + std::to_string(chunk.index);
            sqlite3_bind_text(text, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
            sqlite3_bind_text(text, 2, chunk.text.data(), static_cast<int>(chunk.text.size()), SQLITE_STATIC);
            sqlite3_bind_text(text, 3, chunk.displayText.data(), static_cast<int>(chunk.displayText.size()),
                              SQLITE_STATIC);
            sqlite3_bind_text(text, 4, doc.title.data(), static_cast<int>(doc.title.size()), SQLITE_STATIC);
            check(sqlite3_step(text), db, "insert text");
            sqlite3_reset(text);
            for (std::size_t k = 0; k < kDim; ++k) floats[k] = static_cast<float>(doc.vectors[i][k]);
            sqlite3_bind_blob(vector, 1, floats.data(), static_cast<int>(kDim * sizeof(float)),
                              SQLITE_STATIC);
            check(sqlite3_step(vector), db, "insert vector");
            sqlite3_reset(vector);
        }
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
        spent += Clock::now() - s;
        cpu += threadCpuS() - c0;
    });
    sqlite3_finalize(text);
    sqlite3_finalize(vector);
    sqlite3_close(db);
    result.storeS = micros(spent) / 1e6;

    const auto s = Clock::now();
    const double c0 = threadCpuS();
    check(sqlite3_open(file.c_str(), &db), db, "reopen");
    sqlite3_stmt* count = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM vectors", -1, &count, nullptr), db, "prepare");
    check(sqlite3_step(count), db, "count");
    const auto n = static_cast<std::size_t>(sqlite3_column_int64(count, 0));
    sqlite3_finalize(count);
    std::vector<float> array(n * kDim);
    sqlite3_stmt* rows = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT v FROM vectors", -1, &rows, nullptr), db, "prepare");
    std::size_t at = 0;
    while (sqlite3_step(rows) == SQLITE_ROW) {
        const auto bytes = static_cast<std::size_t>(sqlite3_column_bytes(rows, 0));
        if (bytes != kDim * sizeof(float) || at + kDim > array.size()) continue;
        std::memcpy(array.data() + at, sqlite3_column_blob(rows, 0), bytes);
        at += kDim;
    }
    sqlite3_finalize(rows);
    sqlite3_close(db);
    result.loadS = micros(Clock::now() - s) / 1e6;
    result.cpuS = cpu + threadCpuS() - c0;
    result.arrayMiB = static_cast<double>(array.size() * sizeof(float)) / (1024 * 1024);
    result.fileMiB = fileMiB(file);
    return result;
}

void row(const char* name, const Percentiles& p) {
    std::printf("  %-34s p50 %9.1f us   p95 %9.1f us   mean %9.1f us\n", name, p.p50, p.p95, p.mean);
}

// Writes the corpus into a new knowledge store under `appdata` the way indexing writes it, one
// transaction per document; the time spent in the transactions, in seconds.
double projectStore(const fs::path& appdata, std::size_t chunks, const std::vector<std::string>& words,
                    std::size_t& docs, double& cpu) {
    setenv("APPDATA", appdata.c_str(), 1);
    App seed;
    if (!initLocalRAG(seed)) std::exit(1);
    Clock::duration spent{};
    cpu = 0;
    docs = forEachDocument(chunks, words, [&](const CorpusDocument& doc) {
        const auto s = Clock::now();
        const double c0 = threadCpuS();
        const auto written =
            seed.rag->writer.replace({doc.id, doc.title, "text", doc.hash, doc.chunks, doc.vectors});
        spent += Clock::now() - s;
        cpu += threadCpuS() - c0;
        if (!written) {
            std::fprintf(stderr, "store failed: %s\n", written.error().message.c_str());
            std::exit(1);
        }
    });
    return micros(spent) / 1e6;
}

void runSize(const fs::path& root, std::size_t chunks, int queryCount, int rounds,
             test::FakeModelServer& server) {
    const auto words = vocabulary();
    // Other work on the machine only ever slows a build down: each side is built `rounds` times,
    // alternately, and its fastest build counts.
    FloorResult floor;
    double storeS = 0, loadS = 0, cpuS = 0, floorCpuS = 0;
    std::size_t docs = 0;
    std::unique_ptr<App> app;
    double held = 0, peak = 0;
    for (int round = 0; round < rounds; ++round) {
        const fs::path appdata = root / ("appdata-" + std::to_string(chunks) + "-" + std::to_string(round));
        fs::create_directories(appdata);
        const FloorResult f = floorBuild(appdata / "floor.db", chunks, words);
        floorCpuS = round == 0 ? f.cpuS : std::min(floorCpuS, f.cpuS);
        if (round == 0 || f.storeS + f.loadS < floor.storeS + floor.loadS) floor = f;

        double cpu = 0;
        const double store = projectStore(appdata, chunks, words, docs, cpu);
        // Load: a fresh engine opens the store and reads every chunk and vector; the last round's
        // engine stays for the searches below.
        resetPeak();
        const double rssBefore = statusMiB("VmRSS:");
        auto loaded = std::make_unique<App>();
        const auto t0 = Clock::now();
        const double c0 = threadCpuS();
        if (!initLocalRAG(*loaded)) std::exit(1);
        const double load = micros(Clock::now() - t0) / 1e6;
        cpu += threadCpuS() - c0;
        peak = statusMiB("VmHWM:") - rssBefore;
        malloc_trim(0);  // what the cache keeps, without memory freed during the load
        held = statusMiB("VmRSS:") - rssBefore;
        if (round == 0 || store + load < storeS + loadS) {
            storeS = store;
            loadS = load;
        }
        cpuS = round == 0 ? cpu : std::min(cpuS, cpu);
        if (round + 1 == rounds) {
            app = std::move(loaded);
        } else {
            loaded.reset();
            std::error_code ec;
            fs::remove_all(appdata, ec);
        }
    }
    const auto t0 = Clock::now();
    warmUpRAGCache(*app);
    const double reloadMs = micros(Clock::now() - t0) / 1000;
    const auto cache = app->rag->cachedChunks();
    const double vectorMiB = static_cast<double>(cache->liveFloats()) * 4 / (1024 * 1024);

    const double buildS = storeS + loadS;
    const double floorS = floor.storeS + floor.loadS;
    std::printf("\n== %zu chunks (%zu documents), %zu-d vectors; builds: best of %d\n", chunks, docs, kDim,
                rounds);
    std::printf("  build   project %6.2f s (store %6.2f s + load %5.2f s)   floor %6.2f s (store %6.2f s + "
                "load %5.2f s)   ratio %.2fx\n",
                buildS, storeS, loadS, floorS, floor.storeS, floor.loadS, buildS / floorS);
    std::printf("          processor time: project %6.2f s, floor %6.2f s   ratio %.2fx\n", cpuS, floorCpuS,
                cpuS / floorCpuS);
    std::printf("  memory  cache holds %6.1f MiB (vectors %.1f MiB)   floor: float32 array %6.1f MiB   "
                "ratio %.2fx   (peak during load +%.1f MiB)\n",
                held, vectorMiB, floor.arrayMiB, held / floor.arrayMiB, peak);
    std::printf("  files   project %.1f MiB, floor %.1f MiB; full cache reload %.1f ms\n",
                fileMiB(app->rag->db->path()), floor.fileMiB, reloadMs);
    if (queryCount == 0) return;

    // Indexing new documents into the corpus, embedded by the fake server over HTTP.
    {
        Lcg rng{99};
        std::vector<double> perDoc, embedOnly;
        for (int i = 0; i < 20; ++i) {
            const std::string topic = words[static_cast<std::size_t>(i) % kTopics];
            const std::string title = topic + " 새 문서";
            const std::string md = document(rng, words, topic, 100000 + i);
            // The same batch request on its own: the fake server's share (it compresses its answers).
            std::vector<std::string> texts;
            for (const auto& c : splitMarkdownChunks(md, title, kChunkMaxChars, kChunkOverlapChars))
                texts.push_back(c.text);
            auto s = Clock::now();
            (void)getLocalEmbeddingsBatch(nullptr, texts);
            embedOnly.push_back(micros(Clock::now() - s));
            s = Clock::now();
            if (!IndexDocument(*app, "new" + std::to_string(i), title, "text", md)) std::exit(1);
            perDoc.push_back(micros(Clock::now() - s));
        }
        const auto p = percentiles(perDoc);
        const auto e = percentiles(embedOnly);
        std::printf(
            "  IndexDocument (about 10 chunks): p50 %.1f ms, mean %.1f ms per document;\n"
            "    of which the embedding request to the fake server alone: p50 %.1f ms, mean %.1f ms\n",
            p.p50 / 1000, p.mean / 1000, e.p50 / 1000, e.mean / 1000);
        // The same documents again, unchanged: the hash test alone.
        Lcg again{99};
        std::vector<double> unchanged;
        for (int i = 0; i < 20; ++i) {
            const std::string topic = words[static_cast<std::size_t>(i) % kTopics];
            const std::string md = document(again, words, topic, 100000 + i);
            const auto s = Clock::now();
            (void)IndexDocument(*app, "new" + std::to_string(i), topic + " 새 문서", "text", md);
            unchanged.push_back(micros(Clock::now() - s));
        }
        std::printf("  IndexDocument of unchanged content: p50 %.1f us\n", percentiles(unchanged).p50);
        // The cache's share of indexing: one document's rows read and a new generation made.
        std::vector<double> update;
        for (int i = 0; i < 20; ++i) {
            const auto s = Clock::now();
            (void)app->rag->reloadDocument("new" + std::to_string(i));
            update.push_back(micros(Clock::now() - s));
        }
        std::printf("  chunk cache update for one document: p50 %.1f us\n", percentiles(update).p50);
    }

    // Questions: a topic word, a topic with another word, or two plain words.
    Lcg rng{1234};
    std::vector<std::string> questions;
    for (int i = 0; i < queryCount; ++i) {
        const std::string topic = words[rng.below(kTopics)];
        switch (i % 3) {
        case 0: questions.push_back(topic); break;
        case 1: questions.push_back(topic + " " + words[kTopics + rng.below(200)]); break;
        default: questions.push_back(words[kTopics + rng.below(200)] + " " + words[kTopics + rng.below(200)]);
        }
    }
    // Every question's vector once, from the fake server (it fills the question cache too).
    std::map<std::string, std::vector<float>> vectors;
    std::size_t semanticHits = 0, keywordHits = 0;
    for (const auto& q : questions) {
        (void)SearchKnowledge(*app, q, 5);
        vectors[q] = app->rag->embCache.get(queryCacheKey(q)).value_or(std::vector<float>{});
    }

    const auto current = app->rag->cachedChunks();
    std::vector<double> keywordT, scanT, fusionT, totalT, ftsT, bruteT;
    for (const auto& q : questions) {
        auto s = Clock::now();
        const auto keyword = keywordCandidates(*app->rag->db, *current, buildMatchExpression(q));
        auto e = Clock::now();
        keywordT.push_back(micros(e - s));
        s = e;
        const auto semantic = semanticCandidates(*current, vectors[q]);
        e = Clock::now();
        scanT.push_back(micros(e - s));
        s = e;
        const auto results = selectResults(*current, fuseRankings(keyword, semantic), 5, true,
                                           storedChunkTexts(*app->rag->db));
        e = Clock::now();
        fusionT.push_back(micros(e - s));
        keywordHits += keyword.size();
        semanticHits += semantic.size();

        s = Clock::now();
        (void)SearchKnowledge(*app, q, 5);
        totalT.push_back(micros(Clock::now() - s));
    }

    // Floor 1: the full-text query alone, rows read and dropped.
    for (const auto& q : questions) {
        const auto s = Clock::now();
        auto rows = app->rag->db->prepare(
            "SELECT chunk_id, rank FROM rag_fts WHERE rag_fts MATCH ? ORDER BY rank LIMIT 100",
            buildMatchExpression(q));
        if (rows) {
            while (rows->step().value_or(false)) {
                volatile auto id = rows->text(0).size();
                (void)id;
            }
        }
        ftsT.push_back(micros(Clock::now() - s));
    }
    // Floor 2: a plain loop over the same vectors in one flat array, cosine of each.
    std::vector<float> flat;
    flat.reserve(current->size() * kDim);
    for (std::size_t i = 0; i < current->size(); ++i) {
        const auto v = current->embedding(i);
        if (v.size() == kDim) flat.insert(flat.end(), v.begin(), v.end());
    }
    const std::size_t n = flat.size() / kDim;
    std::size_t bruteHits = 0;
    for (const auto& q : questions) {
        const auto& v = vectors[q];
        if (v.size() != kDim) continue;
        const auto s = Clock::now();
        for (std::size_t i = 0; i < n; ++i) {
            const float* x = flat.data() + i * kDim;
            float dot = 0, xx = 0, qq = 0;
            for (std::size_t k = 0; k < kDim; ++k) {
                dot += x[k] * v[k];
                xx += x[k] * x[k];
                qq += v[k] * v[k];
            }
            if (dot / (std::sqrt(xx) * std::sqrt(qq)) >= 0.45f) ++bruteHits;
        }
        bruteT.push_back(micros(Clock::now() - s));
    }

    std::printf("  %d questions; keyword hits %.1f, semantic hits %.1f per question (reference scan %.1f)\n",
                queryCount, static_cast<double>(keywordHits) / queryCount,
                static_cast<double>(semanticHits) / queryCount, static_cast<double>(bruteHits) / queryCount);
    row("SearchKnowledge (vector cached)", percentiles(totalT));
    row("  keyword part (FTS5 + lookup)", percentiles(keywordT));
    row("  vector scan", percentiles(scanT));
    row("  fusion, choice and hit texts", percentiles(fusionT));
    row("floor: FTS5 query alone", percentiles(ftsT));
    row("floor: plain float scan", percentiles(bruteT));
    (void)server;
}

}  // namespace

int main(int argc, char** argv) {
    int queries = 200;
    int rounds = 2;
    std::vector<std::size_t> sizes;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--queries") == 0 && i + 1 < argc) {
            queries = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--chunks") == 0 && i + 1 < argc) {
            sizes.push_back(std::strtoul(argv[++i], nullptr, 10));
        } else {
            std::fprintf(stderr, "usage: knowledge_bench [--chunks N]... [--rounds N] [--queries N]\n");
            return 2;
        }
    }
    if (sizes.empty()) sizes.push_back(100000);

    // A throw-away home: the benchmark never touches the real one.
    std::string pattern = (fs::temp_directory_path() / "mv-knowledge-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path root = pattern;
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "home" / ".config").c_str(), 1);
    setenv("TMPDIR", root.c_str(), 1);

    test::FakeModelServer server;
    server.setEmbeddingDimensions(kDim);
    server.start();
    setenv("OLLAMA_HOST", server.hostValue().c_str(), 1);
    // The model server's own log lines would drown the table.
    spdlog::set_level(spdlog::level::warn);

    // More distinct questions than the question cache holds would time model-server requests too.
    queries = std::clamp(queries, 0, 200);
    for (const std::size_t size : sizes) runSize(root, size, queries, rounds, server);

    server.stop();
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
