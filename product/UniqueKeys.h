// Keys that must differ from each other, such as the keys hosts name formats by
// (FormatKeys.h):
// the first key asked for a base is the base itself, the next ones get
// "-2", "-3", ... -- the lowest number whose key nobody holds yet.
//
// Each base remembers the last number it handed out.  Every number below it
// was held when it was passed over and stays held, so the search goes on
// from there: n keys of one base cost about n tries, not n * n / 2 (a
// catalogue of thousands of formats copied from one template shares one
// icon, hence one base).
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace vidora {

class TUniqueKeys {
 public:
  // The key for `base`, now held.
  std::string Take(const std::string& base);

  // Keys tried so far, held ones included: each Take tries one, plus one
  // for each key of its base that another base took first.
  size_t Tries() const { return tries_; }

 private:
  bool Hold(const std::string& key);

  std::unordered_set<std::string> held_;
  std::unordered_map<std::string, int> lastNumber_;  // per base; 1 before "-2"
  size_t tries_ = 0;
};

}  // namespace vidora
