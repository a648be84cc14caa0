#pragma once

// Writer of the small flat JSON objects the service answers with (time,
// greeting, refusal): "{ ", the members joined by ", ", then " }"; a member is
// its quoted name, " : " and its quoted value.
//
//   JsonObjectWriter obj;
//   obj.add_string("greeting", "Hello, Ada");
//   obj.render();  // { "greeting" : "Hello, Ada" }

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brisendal {

// A text as a JSON string: in double quotes, with the double quote, the
// backslash and the control characters escaped (\b \t \n \f \r, any other
// control character as \u00 and two lower-case hexadecimal digits). The slash
// and bytes from 0x7F up are written as they are.
std::string json_quoted(std::string_view text);

class JsonObjectWriter {
 public:
  JsonObjectWriter& add_string(std::string_view name, std::string_view value);
  std::string render() const;

 private:
  std::vector<std::pair<std::string, std::string>> members_;
};

}  // namespace brisendal
