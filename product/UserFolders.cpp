/*
 * Finds the user's documents folder from the last usable XDG_DOCUMENTS_DIR line of user-dirs.dirs,
 * expanding a leading "$HOME", and otherwise falls back to "$HOME/Documents".
 */
#include "UserFolders.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>

namespace vidora {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// The value of one line `XDG_DOCUMENTS_DIR="$HOME/Documents"`: the quoted
// text with a leading "$HOME" expanded.  Only absolute results count (the
// format allows nothing else).
std::optional<std::string> DocumentsEntry(std::string_view line, const std::string& home) {
  constexpr std::string_view key = "XDG_DOCUMENTS_DIR=";
  const size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos || line.substr(start, key.size()) != key) return std::nullopt;
  std::string_view value = line.substr(start + key.size());
  // Needs the opening quote plus at least one more character; unquoted values are refused.
  if (value.size() < 2 || value.front() != '"') return std::nullopt;
  const size_t close = value.find('"', 1);
  if (close == std::string_view::npos) return std::nullopt;
  value = value.substr(1, close - 1);
  std::string folder;
  // Only a leading "$HOME" is expanded: with HOME "/home/u", "$HOME/Docs/" becomes "/home/u/Docs"
  // once the trailing slash is removed below.
  if (value.substr(0, 5) == "$HOME") folder = home + std::string(value.substr(5));
  else folder = std::string(value);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty() || folder.front() != '/') return std::nullopt;
  return folder;
}

}  // namespace

std::string XdgDocumentsFolder() {
  const std::string home = Environment("HOME");
  if (home.empty()) return {};
  std::string config = Environment("XDG_CONFIG_HOME");
  // An empty or relative XDG_CONFIG_HOME is ignored in favour of "$HOME/.config".
  if (config.empty() || config.front() != '/') config = home + "/.config";
  std::ifstream file(config + "/user-dirs.dirs");
  std::optional<std::string> found;
  // Later matching lines replace earlier ones; a missing file yields no lines and so the fallback.
  for (std::string line; std::getline(file, line);) {
    if (std::optional<std::string> entry = DocumentsEntry(line, home)) found = std::move(entry);
  }
  return found ? *found : home + "/Documents";
}

}  // namespace vidora
