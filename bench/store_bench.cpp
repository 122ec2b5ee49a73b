// The field cipher against plain OpenSSL on the same input, and a bulk write and read of encrypted rows.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "securecrypto/securecrypto.hpp"
#include "util/sqlite.hpp"

namespace {

namespace fs = std::filesystem;

// A throw-away key folder for the whole run; the benchmark never touches the real home.
struct BenchHome {
    BenchHome() {
        // mkdtemp replaces the six X characters in place, so root may only be taken from pattern
        // after the call has succeeded.
        std::string pattern = (fs::temp_directory_path() / "mvbench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        root = pattern;
        // Set ahead of InitKey, so that the key is set up with APPDATA already pointing at the
        // temporary folder. setenv changes the environment of the whole process, not just of this
        // object.
        setenv("APPDATA", root.c_str(), 1);
        if (!mv::securecrypto::InitKey() || !mv::securecrypto::KeyLoaded()) std::abort();
    }
    ~BenchHome() {
        // The error_code overload keeps a failed removal from throwing out of the destructor;
        // leftovers are then simply left in the temporary directory.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
};

// Built on the first call and destroyed at normal process exit, so the benchmarks that call it
// share one folder and one key. Callers reach it before their timing loop, which keeps key setup
// out of the measurement.
BenchHome& benchHome() {
    static BenchHome home;
    return home;
}

// 200 bytes of Korean record text (UTF-8: 3 bytes per syllable, 1 per blank or full stop).
std::string koreanText200() {
    // One sentence is 80 bytes: 24 syllables at 3 bytes, plus 7 blanks and a full stop. Two copies
    // make 160, a third would pass 200, so 40 blanks fill the rest and no syllable is cut in half.
    const std::string sentence = "학생은 수업 시간에 적극적으로 참여하며 친구들과 협력함. ";
    std::string out;
    while (out.size() + sentence.size() <= 200) out += sentence;
    while (out.size() < 200) out += ' ';
    return out;
}

void BM_FieldCipher_EncryptDecrypt(benchmark::State& state) {
    benchHome();
    const std::string plain = koreanText200();
    for (auto _ : state) {
        const auto sealed = mv::securecrypto::Encrypt(plain);
        benchmark::DoNotOptimize(mv::securecrypto::Decrypt(*sealed));
    }
    // The 200 bytes count once per iteration although they are both encrypted and decrypted; the
    // raw OpenSSL benchmark counts the same way, so the two rates compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
}
BENCHMARK(BM_FieldCipher_EncryptDecrypt);

// The floor: AES-256-GCM seal and open with a fresh nonce, no Base64, no key lookup.
void BM_RawOpenSSL_Aes256Gcm(benchmark::State& state) {
    const std::string plain = koreanText200();
    std::array<unsigned char, 32> key{};
    RAND_bytes(key.data(), key.size());
    // Laid out as 12 bytes of nonce, the ciphertext and 16 bytes of tag: 228 bytes for the
    // 200-byte text. GCM adds no padding, so the ciphertext is as long as the plaintext.
    std::string sealed(12 + plain.size() + 16, '\0');
    std::string opened(plain.size(), '\0');
    auto* s = reinterpret_cast<unsigned char*>(sealed.data());
    auto* o = reinterpret_cast<unsigned char*>(opened.data());
    const int n = static_cast<int>(plain.size());
    for (auto _ : state) {
        int len = 0;
        RAND_bytes(s, 12);
        EVP_CIPHER_CTX* enc = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(enc, EVP_aes_256_gcm(), nullptr, key.data(), s);
        EVP_EncryptUpdate(enc, s + 12, &len, reinterpret_cast<const unsigned char*>(plain.data()), n);
        EVP_EncryptFinal_ex(enc, s + 12 + len, &len);
        // The tag exists only once EncryptFinal has run, so it is fetched after that and stored
        // right behind the ciphertext.
        EVP_CIPHER_CTX_ctrl(enc, EVP_CTRL_GCM_GET_TAG, 16, s + 12 + n);
        EVP_CIPHER_CTX_free(enc);

        EVP_CIPHER_CTX* dec = EVP_CIPHER_CTX_new();
        EVP_DecryptInit_ex(dec, EVP_aes_256_gcm(), nullptr, key.data(), s);
        EVP_DecryptUpdate(dec, o, &len, s + 12, n);
        // The expected tag has to be set before DecryptFinal, which is the call that compares it.
        EVP_CIPHER_CTX_ctrl(dec, EVP_CTRL_GCM_SET_TAG, 16, s + 12 + n);
        benchmark::DoNotOptimize(EVP_DecryptFinal_ex(dec, o + len, &len));
        EVP_CIPHER_CTX_free(dec);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
}
BENCHMARK(BM_RawOpenSSL_Aes256Gcm);

// The floor of the field cipher as stored: raw OpenSSL AES-256-GCM (the cipher fetched once, a context per
// call) and OpenSSL's own Base64 on both sides.
const EVP_CIPHER* floorCipher() {
    // Fetched once and kept for the life of the process, so the floor does not pay for an
    // algorithm lookup on each call, as EVP_aes_256_gcm() would at init in OpenSSL 3.
    static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return cipher;
}

std::string floorSeal(const unsigned char* key, const std::string& plain) {
    const int n = static_cast<int>(plain.size());
    // Fixed stack buffer for nonce, ciphertext and tag: plain must not exceed 256 bytes.
    unsigned char sealed[12 + 256 + 16];
    int len = 0;
    RAND_bytes(sealed, 12);
    EVP_CIPHER_CTX* enc = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex2(enc, floorCipher(), key, sealed, nullptr);
    EVP_EncryptUpdate(enc, sealed + 12, &len, reinterpret_cast<const unsigned char*>(plain.data()), n);
    EVP_EncryptFinal_ex(enc, sealed + 12 + len, &len);
    EVP_CIPHER_CTX_ctrl(enc, EVP_CTRL_GCM_GET_TAG, 16, sealed + 12 + n);
    EVP_CIPHER_CTX_free(enc);
    // Base64 turns each started group of 3 bytes into 4 characters: 12 + 200 + 16 = 228 bytes give
    // 76 groups, so 304 characters. EVP_EncodeBlock also writes a closing NUL, which lands on the
    // string's own terminator.
    std::string text(4 * ((12 + n + 16 + 2) / 3), '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), sealed, 12 + n + 16);
    return text;
}

std::string floorOpen(const unsigned char* key, const std::string& text) {
    // The spare bytes take the zero bytes that EVP_DecodeBlock writes in place of Base64 padding.
    unsigned char sealed[12 + 256 + 16 + 3];
    const int decoded = EVP_DecodeBlock(sealed, reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    // EVP_DecodeBlock counts padding as decoded bytes, so it is subtracted here. A 201-byte text
    // seals to 229 bytes and 308 characters ending in "=="; decoding reports 231, and 231 - 2 - 28
    // gives 201 again.
    const int padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    const int n = decoded - padding - 12 - 16;
    std::string plain(static_cast<std::size_t>(n), '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    int len = 0;
    EVP_CIPHER_CTX* dec = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex2(dec, floorCipher(), key, sealed, nullptr);
    EVP_DecryptUpdate(dec, out, &len, sealed + 12, n);
    EVP_CIPHER_CTX_ctrl(dec, EVP_CTRL_GCM_SET_TAG, 16, sealed + 12 + n);
    const bool ok = EVP_DecryptFinal_ex(dec, out + len, &len) == 1;
    EVP_CIPHER_CTX_free(dec);
    // A tag mismatch hands back the Base64 input instead of the unauthenticated plaintext, so the
    // round-trip check in the benchmark below sees a difference.
    return ok ? plain : text;
}

// The field cipher and its floor in one run, in alternating blocks so both see the same machine: the
// time of one encrypt + decrypt of 200 bytes of Korean text, Base64 on both sides, and the ratio.
void BM_FieldCipher_VsOpenSSLFloor(benchmark::State& state) {
    benchHome();
    const std::string plain = koreanText200();
    std::array<unsigned char, 32> key{};
    RAND_bytes(key.data(), key.size());
    // Besides proving the round trip, this first call fetches the floor's cipher before any timing
    // starts.
    if (floorOpen(key.data(), floorSeal(key.data(), plain)) != plain) state.SkipWithError("floor is wrong");
    using Clock = std::chrono::steady_clock;
    constexpr int kBlock = 2000;
    double project = 0, floor = 0;
    long calls = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < kBlock; ++i) {
            const auto sealed = mv::securecrypto::Encrypt(plain);
            benchmark::DoNotOptimize(mv::securecrypto::Decrypt(*sealed));
        }
        auto t1 = Clock::now();
        for (int i = 0; i < kBlock; ++i) benchmark::DoNotOptimize(floorOpen(key.data(), floorSeal(key.data(), plain)));
        auto t2 = Clock::now();
        project += std::chrono::duration<double, std::micro>(t1 - t0).count();
        floor += std::chrono::duration<double, std::micro>(t2 - t1).count();
        calls += kBlock;
        // Only the project's block becomes the reported time, so one iteration stands for 2,000
        // round trips: at 2 µs each it would show 4 ms. The floor appears only in the counters,
        // which are per call.
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["project_us"] = project / static_cast<double>(calls);
    state.counters["floor_us"] = floor / static_cast<double>(calls);
    state.counters["ratio"] = project / floor;
}
BENCHMARK(BM_FieldCipher_VsOpenSSLFloor)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

// 10,000 rows with an encrypted column written in one transaction, then read back and decrypted.
void BM_Store_InsertAndRead10kEncryptedRows(benchmark::State& state) {
    const fs::path root = benchHome().root;
    const std::string plain = koreanText200();
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path file = root / ("rows-" + std::to_string(run++) + ".db");
        mv::OpenOptions options;
        // In WAL mode with synchronous NORMAL, SQLite does not sync the log on each commit, so
        // disk syncs weigh less in the result.
        options.pragmas = {"PRAGMA journal_mode = WAL;", "PRAGMA synchronous = NORMAL;"};
        auto db = mv::Database::open(file, options).value();
        (void)db->exec(
            "CREATE TABLE notes (id INTEGER PRIMARY KEY, student_id TEXT NOT NULL, content TEXT NOT NULL)");
        state.ResumeTiming();

        const auto written = db->withTransaction([&](mv::Connection& c) -> mv::Status {
            auto insert = MV_TRY(c.prepare("INSERT INTO notes (student_id, content) VALUES (?, ?)"));
            for (int i = 0; i < 10000; ++i) {
                const std::string sealed = MV_TRY(mv::securecrypto::Encrypt(plain));
                // SQLite refuses new bindings on a statement that has been stepped and not reset,
                // so the reset comes before bindAll; on the first pass it changes nothing.
                MV_TRY_STATUS(insert.reset());
                MV_TRY_STATUS(insert.bindAll("s" + std::to_string(i % 30), sealed));
                MV_TRY_STATUS(insert.run());
            }
            return {};
        });
        // SkipWithError does not leave the current iteration, so the read below still runs after a
        // failed write.
        if (!written) state.SkipWithError(written.error().message.c_str());
        std::size_t bytes = 0;
        // Declared after db and therefore destroyed before it, so the statement is gone when the
        // connection closes.
        auto rows = db->prepare("SELECT content FROM notes").value();
        while (rows.step().value()) bytes += mv::securecrypto::Decrypt(rows.text(0)).size();
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_Store_InsertAndRead10kEncryptedRows)->Unit(benchmark::kMillisecond);

}  // namespace
