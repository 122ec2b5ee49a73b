// What the interface cannot do by itself on the desktop: the window, file dialogs, opening files and
// print pages with their default program, file modification times and the built-in user manual.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace mv {

class App;
class OpRegistry;

void ShowWindow(App& app);

// Keeps the window above every other window (on) or lets it fall back among them (off).
void SetAlwaysOnTop(App& app, bool onTop);

// The chosen path, or "" when cancelled (always "" without a window).
std::string SelectTemplateFile(App& app);
std::string SelectSaveFile(App& app);

// Asks where to save `content` (the save dialog proposes `defaultName`, offering its extension) and writes
// it there. The saved path, or "" when the teacher cancelled (always "" without a window).
Result<std::string> SaveTextFileAs(App& app, std::string_view defaultName, std::string_view content);

// Opens the file with its associated program (the path is one argument, never a command line); does
// not wait for the program. Only a plain local path that the document-path rule lets through (a dialog's
// answer or the program's own writing in this run, or a file in its own folders), and never a program, a
// script or a desktop entry.
Status OpenFileNatively(App& app, std::string_view path);

// The file's modification time in Unix milliseconds; 0 when it cannot be examined or lies outside what
// the document-path rule lets through.
std::int64_t GetFileModTimeMs(const App& app, std::string_view path);

// Writes the page into a private temporary folder, opens it with the browser and removes it after
// `removeAfter`.
Status OpenPrintHTML(App& app, std::string_view html,
                     std::chrono::milliseconds removeAfter = std::chrono::seconds(60));

// The manual built into the program (generated from the help sections at build time); empty when
// this build carries none.
std::string_view builtinManualPdf();

// "manuals/pellarine-manual.pdf" in the application data folder, written from `content` unless a file
// of exactly that size is already there. Fails when `content` is empty.
Result<std::filesystem::path> extractBuiltinManual(std::string_view content);

// Extracts the built-in manual and opens it with the system's PDF viewer.
Status OpenBuiltinManual(App& app);

void registerDesktopOps(OpRegistry& ops, App& app);

}  // namespace mv
