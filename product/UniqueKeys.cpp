/*
 * Hands out distinct keys: the base if free, else base-N counting on from the base's last number.
 */
#include "UniqueKeys.h"

namespace vidora {

bool TUniqueKeys::Hold(const std::string& key) {
  ++tries_;
  return held_.insert(key).second;
}

std::string TUniqueKeys::Take(const std::string& base) {
  if (Hold(base)) return base;
  int& number = lastNumber_.try_emplace(base, 1).first->second;
  for (;;) {
    std::string key = base + "-" + std::to_string(++number);
    if (Hold(key)) return key;
  }
}

}  // namespace vidora
