// File helpers for the stores: folders made with a given mode, whole-file reads, and writes that are on
// disk before they become visible under their final name, so a crash never leaves a torn file behind.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace mv::fileio {

namespace fs = std::filesystem;

// Creates `dir` and its missing parents, each new folder with `mode` (before the process's mask).
Status makeDirs(const fs::path& dir, mode_t mode);

Result<std::string> readFile(const fs::path& file);

// True when `file` exists and holds at least one byte.
bool hasContent(const fs::path& file);

// Writes `data` to `tmp` (created or truncated, `mode`), flushes it to disk and renames it over `target`.
// Until the rename the old `target` stays whole; a crash leaves at most a stale `tmp`.
Status replaceViaTemp(const fs::path& tmp, const fs::path& target, std::string_view data, mode_t mode);

// Creates `target` holding `data` with `mode`, never replacing an existing file: the bytes go to a
// private temporary file first and are linked into place only once they are on disk. False when
// `target` already existed (it is left untouched).
Result<bool> createExclusive(const fs::path& target, std::string_view data, mode_t mode);

// Copies `from` over `to` through a temporary file beside `to` and a rename; the copy gets `mode`.
Status copyReplacing(const fs::path& from, const fs::path& to, mode_t mode);

// Creates `dir` (and missing parents) with mode 0700 and narrows an existing `dir` to 0700: a folder
// holding a store is its owner's alone.
Status makePrivateDir(const fs::path& dir);

// Makes `file` readable and writable by its owner only (0600), creating it empty when it is missing,
// before a store opens it: SQLite gives its journal, write-ahead log and shared-memory files the mode of
// the main file, so they are private from their first byte. Sidecars of an earlier run are narrowed too.
Status makePrivateStoreFile(const fs::path& file);

// Removes every file in `dir` whose name starts with `prefix` (leftovers of a writer that crashed);
// the number removed.
int removeByPrefix(const fs::path& dir, std::string_view prefix);

// A fresh name beside `target` for a temporary file: target + ".tmp-" + random hex.
fs::path tempNameBeside(const fs::path& target);

// Flushes the directory entry of `dir` (after a rename or link inside it); failures are ignored.
void syncDir(const fs::path& dir);

}  // namespace mv::fileio
