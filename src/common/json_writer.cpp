/*
 * Builds JSON text: json_quoted escapes one string, and JsonObjectWriter keeps name-value pairs in
 * the order added and quotes each name and value through json_quoted whenever render runs.
 */
#include "common/json_writer.h"

namespace brisendal {

std::string json_quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20) {
          out += "\\u00";
          out += kHex[u >> 4];
          out += kHex[u & 15];
        } else {
          out += c;
        }
      }
    }
  }
  out += '"';
  return out;
}

JsonObjectWriter& JsonObjectWriter::add_string(std::string_view name, std::string_view value) {
  // Names are not merged: adding the same name twice renders two members.
  members_.emplace_back(std::string(name), std::string(value));
  return *this;
}

std::string JsonObjectWriter::render() const {
  // With no members the result is "{  }", the space of the opening mark followed by that of the
  // closing one.
  std::string out = "{ ";
  bool first = true;
  for (const auto& [name, value] : members_) {
    if (!first) out += ", ";
    first = false;
    out += json_quoted(name);
    out += " : ";
    out += json_quoted(value);
  }
  out += " }";
  return out;
}

}  // namespace brisendal
