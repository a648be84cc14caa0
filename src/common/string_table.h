#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace brisendal {

// String-to-string hash table. Looking up an absent key gives the empty text;
// adding a key twice raises Error "An item with key <key> already exists".
class StringTable {
 public:
  void add(const std::string& key, std::string value);
  void set(const std::string& key, std::string value) { map_[key] = std::move(value); }
  std::string get(const std::string& key) const;
  bool contains(const std::string& key) const { return map_.count(key) != 0; }
  std::size_t size() const noexcept { return map_.size(); }
  void clear() noexcept { map_.clear(); }

 private:
  std::unordered_map<std::string, std::string> map_;
};

}  // namespace brisendal
