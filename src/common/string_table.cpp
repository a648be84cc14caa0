/*
 * Stores string pairs in an unordered map: add refuses an existing key and keeps its value, set
 * overwrites, and get returns a copy that cannot tell an absent key from an empty value.
 */
#include "common/string_table.h"

#include "common/error.h"

namespace brisendal {

void StringTable::add(const std::string& key, std::string value) {
  auto [it, inserted] = map_.emplace(key, std::move(value));
  (void)it;
  if (!inserted) throw Error("An item with key " + key + " already exists", "EListError");
}

std::string StringTable::get(const std::string& key) const {
  auto it = map_.find(key);
  return it == map_.end() ? std::string() : it->second;
}

}  // namespace brisendal
