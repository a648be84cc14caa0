/*
 * Reads JSON text into JsonNode trees and writes those trees back out as text. JsonParser walks
 * the text once by recursive descent, setting each node's kind, raw token, decoded and raw member
 * names, and children; any error throws JsonError with a line and column worked out from the byte
 * offset. render_node rebuilds text from the stored raw tokens, so scalars and names come back
 * byte for byte. Lookups take the first member of a name, and setting a number member first runs
 * the same reader on the token to check it.
 */
#include "service/json_document.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "common/convert.h"
#include "service/json_writer.h"

namespace brisendal {

// Recursive-descent reader over the whole text. Positions are kept as a byte
// offset; line and column are worked out only for a message.
class JsonParser {
 public:
  // Holds only a view, so the text must outlive the parser; nodes copy into their own strings
  // whatever they keep.
  explicit JsonParser(std::string_view text) : text_(text) {}

  JsonNode parse_document() {
    skip_blanks();
    if (at_end()) fail("the document is empty");
    const char c = peek();
    // The root is checked before parse_value, so a scalar root such as "42" is refused even though
    // parse_value could read it.
    if (c != '{' && c != '[') fail("the root must be an object or an array");
    JsonNode root;
    // The root counts as depth 1: with kMaxDepth 512, the 512th nested container passes
    // check_depth and the 513th fails.
    parse_value(root, 1);
    skip_blanks();
    if (!at_end()) fail("unexpected text after the end of the document");
    return root;
  }

  // Decoded text of a string token read before (quotes included).
  static std::string decode_string(std::string_view raw) {
    // A fresh parser starts at offset 0, the opening quote; scan_string stops at the closing
    // quote, so the whole raw token is decoded and nothing after it is looked at.
    JsonParser parser(raw);
    std::string decoded;
    parser.scan_string(&decoded);
    return decoded;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

  [[noreturn]] void fail(const std::string& what) const { fail_at(pos_, what); }

  [[noreturn]] void fail_at(std::size_t at, const std::string& what) const {
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < at && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    throw JsonError("Invalid JSON at line " + format_int(static_cast<long long>(line)) +
                    ", column " + format_int(static_cast<long long>(column)) + ": " + what);
  }

  void skip_blanks() {
    while (!at_end()) {
      const char c = peek();
      // Only the four JSON blanks are skipped; any other byte ends the run and is judged by the
      // caller.
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  void expect(char c, const char* what) {
    skip_blanks();
    // Blanks before the expected character are skipped here; callers skip the ones after it.
    if (at_end() || peek() != c) fail(what);
    ++pos_;
  }

  void parse_value(JsonNode& node, int depth) {
    skip_blanks();
    if (at_end()) fail("a value is missing");
    switch (peek()) {
      case '{':
        parse_object(node, depth);
        return;
      case '[':
        parse_array(node, depth);
        return;
      case '"':
        node.kind_ = JsonKind::String;
        node.raw_ = scan_string(nullptr);
        return;
      case 't':
        parse_literal(node, "true", JsonKind::True);
        return;
      case 'f':
        parse_literal(node, "false", JsonKind::False);
        return;
      case 'n':
        parse_literal(node, "null", JsonKind::Null);
        return;
      default:
        // A number must start with '-' or a digit, so "+1" or ".5" reach the error below.
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
          node.kind_ = JsonKind::Number;
          node.raw_ = scan_number();
          return;
        }
        fail(std::string("unexpected character '") + peek() + "'");
    }
  }

  void check_depth(int depth) const {
    if (depth > JsonDocument::kMaxDepth) {
      fail("nesting deeper than " + format_int(JsonDocument::kMaxDepth) + " levels");
    }
  }

  void parse_object(JsonNode& node, int depth) {
    check_depth(depth);
    node.kind_ = JsonKind::Object;
    // The '{' was already seen by parse_value; this steps over it.
    ++pos_;  // '{'
    skip_blanks();
    // The empty object is handled here; after a ',' the loop insists on a '"', so a trailing comma
    // as in {"a":1,} fails.
    if (!at_end() && peek() == '}') {
      ++pos_;
      return;
    }
    while (true) {
      skip_blanks();
      if (at_end() || peek() != '"') fail("a member name in double quotes is expected");
      JsonNode member;
      // One node carries both the member's name (raw for rendering, decoded for lookup) and its
      // value; duplicate names are all kept in order.
      member.raw_name_ = scan_string(&member.name_);
      expect(':', "':' is expected after a member name");
      parse_value(member, depth + 1);
      node.children_.push_back(std::move(member));
      skip_blanks();
      if (at_end()) fail("the object is not closed");
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == '}') {
        ++pos_;
        return;
      }
      fail("',' or '}' is expected after a member");
    }
  }

  void parse_array(JsonNode& node, int depth) {
    check_depth(depth);
    node.kind_ = JsonKind::Array;
    ++pos_;  // '['
    skip_blanks();
    // As with objects, "[1,]" fails: after the ',' parse_value meets ']' and reports an unexpected
    // character.
    if (!at_end() && peek() == ']') {
      ++pos_;
      return;
    }
    while (true) {
      JsonNode element;
      parse_value(element, depth + 1);
      node.children_.push_back(std::move(element));
      skip_blanks();
      if (at_end()) fail("the array is not closed");
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == ']') {
        ++pos_;
        return;
      }
      fail("',' or ']' is expected after an element");
    }
  }

  void parse_literal(JsonNode& node, std::string_view word, JsonKind kind) {
    // substr stops at the end of the text, so a cut-off "tru" fails; a following letter as in
    // "trueX" is caught by the caller's check for ',' or a closing bracket.
    if (text_.substr(pos_, word.size()) != word) fail("unknown literal");
    node.kind_ = kind;
    node.raw_ = std::string(word);
    pos_ += word.size();
  }

  // Checks the JSON number grammar and returns the token text without converting it. A leading 0
  // ends the integer part, so in "01" only "0" is taken and the '1' fails in the caller; "-" alone
  // or "-a" fails here.
  std::string scan_number() {
    const std::size_t start = pos_;
    auto digits = [&] {
      std::size_t n = 0;
      while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_, ++n;
      return n;
    };
    if (peek() == '-') ++pos_;
    if (at_end()) fail("digits are expected in a number");
    if (peek() == '0') {
      ++pos_;
    } else if (digits() == 0) {
      fail("digits are expected in a number");
    }
    if (!at_end() && peek() == '.') {
      ++pos_;
      if (digits() == 0) fail("digits are expected after the decimal point");
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (digits() == 0) fail("digits are expected in the exponent");
    }
    return std::string(text_.substr(start, pos_ - start));
  }

  static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  unsigned read_hex4() {
    // pos_ is just past the 'u' and never beyond the text's end, so the subtraction cannot wrap.
    if (text_.size() - pos_ < 4) fail("four hexadecimal digits are expected after \\u");
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = hex_value(text_[pos_]);
      if (h < 0) fail("four hexadecimal digits are expected after \\u");
      v = v * 16 + static_cast<unsigned>(h);
      ++pos_;
    }
    return v;
  }

  // Standard UTF-8 encoding of one code point. For example 0xE9 gives 0xC3 0xA9; a surrogate pair
  // reaches at most 0x10FFFF, in four bytes.
  static void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Reads a string token at pos_ (on its opening quote). Returns the raw token
  // with its quotes; writes the decoded text to `decoded` when given.
  std::string scan_string(std::string* decoded) {
    const std::size_t start = pos_;
    ++pos_;
    while (true) {
      if (at_end()) fail_at(start, "the string is not closed");
      const char c = peek();
      if (c == '"') {
        ++pos_;
        break;
      }
      // Raw bytes below 0x20 are refused; the unsigned cast lets bytes from 0x80 up pass
      // unchanged.
      if (static_cast<unsigned char>(c) < 0x20) fail("a control character must be escaped");
      if (c != '\\') {
        if (decoded) *decoded += c;
        ++pos_;
        continue;
      }
      ++pos_;
      if (at_end()) fail_at(start, "the string is not closed");
      const char e = peek();
      ++pos_;
      char plain = 0;
      switch (e) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
          unsigned cp = read_hex4();
          // A high surrogate followed by an escaped low one is one code point;
          // a lone surrogate is kept as its own three bytes.
          if (cp >= 0xD800 && cp <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
            const std::size_t save = pos_;
            pos_ += 2;
            const unsigned low = read_hex4();
            if (low >= 0xDC00 && low <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else {
              // The second escape is not a low surrogate, so pos_ goes back and the next pass
              // decodes it as a character of its own.
              pos_ = save;
            }
          }
          if (decoded) append_utf8(*decoded, cp);
          // Skips the single-character append below, since append_utf8 already wrote the bytes.
          continue;
        }
        default:
          // pos_ - 2 points the message at the backslash rather than past the escape letter.
          fail_at(pos_ - 2, std::string("unknown escape \\") + e);
      }
      if (decoded) *decoded += plain;
    }
    return std::string(text_.substr(start, pos_ - start));
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

namespace {

void add_tabs(std::string& out, std::size_t n) { out.append(n, '\t'); }

// Splits on every '/': "a//b" yields an empty middle name and a trailing '/' an empty last one;
// each then matches only a member whose name is empty.
std::vector<std::string_view> path_names(std::string_view path) {
  std::vector<std::string_view> names;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      names.push_back(path.substr(start));
      return names;
    }
    names.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
}

}  // namespace

// Scalars write their raw token; containers follow the layout in the header. An object with one
// member "a": 1 at indent 0 becomes "{", a line feed, a TAB, "\"a\": 1", a line feed and "}".
void render_node(const JsonNode& node, std::size_t indent, std::string& out) {
  if (!node.is_container()) {
    out += node.raw_;
    return;
  }
  const char open = node.is_object() ? '{' : '[';
  const char close = node.is_object() ? '}' : ']';
  out += open;
  // An empty container is written on one line as "{ }" or "[ ]", with no line feed.
  if (node.children_.empty()) {
    out += ' ';
    out += close;
    return;
  }
  out += '\n';
  bool first = true;
  for (const JsonNode& child : node.children_) {
    if (!first) out += ",\n";
    first = false;
    add_tabs(out, indent + 1);
    if (node.is_object()) {
      out += child.raw_name_;
      out += ": ";
    }
    render_node(child, indent + 1, out);
  }
  out += '\n';
  add_tabs(out, indent);
  out += close;
}

// Linear scan that stops at the first match, comparing the decoded name, so of duplicate names
// only the first can be reached.
const JsonNode* JsonNode::member(std::string_view name) const {
  if (!is_object()) return nullptr;
  for (const JsonNode& child : children_) {
    if (child.name_ == name) return &child;
  }
  return nullptr;
}

JsonNode* JsonNode::member(std::string_view name) {
  // The non-const overload reuses the const search; the const_cast is sound because `this` is not
  // const here.
  return const_cast<JsonNode*>(static_cast<const JsonNode*>(this)->member(name));
}

const JsonNode* JsonNode::find(std::string_view path) const {
  if (path.empty()) return this;
  const JsonNode* node = this;
  for (std::string_view name : path_names(path)) {
    node = node->member(name);
    if (!node) return nullptr;
  }
  return node;
}

JsonNode* JsonNode::find(std::string_view path) {
  return const_cast<JsonNode*>(static_cast<const JsonNode*>(this)->find(path));
}

std::string JsonNode::value_text() const {
  std::string out;
  render_node(*this, 0, out);
  return out;
}

std::string JsonNode::string_value() const {
  // The message shows the offending value as rendered text.
  if (kind_ != JsonKind::String) throw JsonError("The JSON value " + value_text() + " is not a string");
  // The token was checked when it was read.
  return JsonParser::decode_string(raw_);
}

void JsonNode::set_number_member_text(std::string_view name, std::string_view number) {
  if (!is_object()) throw JsonError("Cannot set the member \"" + std::string(name) + "\": the value is not an object");
  // Check the token with the reader itself.
  std::string wrapped = "[" + std::string(number) + "]";
  JsonNode checked = JsonParser(wrapped).parse_document();
  if (checked.children_.size() != 1 || checked.children_.front().kind_ != JsonKind::Number) {
    throw JsonError("'" + std::string(number) + "' is not a JSON number");
  }
  // An existing member keeps its name and place; whatever it held before, including children, is
  // replaced by the number.
  if (JsonNode* existing = member(name)) {
    existing->kind_ = JsonKind::Number;
    existing->raw_ = std::string(number);
    existing->children_.clear();
    return;
  }
  JsonNode added;
  added.kind_ = JsonKind::Number;
  added.name_ = std::string(name);
  // render_node writes raw_name_, so the appended member needs a quoted name token as well as the
  // decoded name_ used for lookup.
  added.raw_name_ = json_quoted(name);
  added.raw_ = std::string(number);
  children_.push_back(std::move(added));
}

void JsonNode::set_number_member(std::string_view name, double value) {
  set_number_member_text(name, json_number_text(value));
}

JsonDocument JsonDocument::parse(std::string_view text) {
  JsonDocument doc;
  doc.root_ = JsonParser(text).parse_document();
  return doc;
}

// Every exception from parsing, JsonError or any other, becomes nullopt.
std::optional<JsonDocument> JsonDocument::try_parse(std::string_view text) noexcept {
  try {
    return parse(text);
  } catch (...) {
    return std::nullopt;
  }
}

std::string json_number_text(double value) {
  if (!std::isfinite(value)) throw JsonError("A JSON number must be finite");
  // Both 0 and -0 compare equal to 0, so either is written as "0".
  if (value == 0) return "0";
  char buf[64];
  // General format with precision 15 drops trailing zeros and switches to an exponent only for
  // very small or very large values, as in 1e-05 or 1e+20; 1.0/3 gives 0.333333333333333.
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  if (ec != std::errc()) throw JsonError("Cannot write the number");
  std::string text(buf, ptr);
  const std::size_t e = text.find('e');
  if (e == std::string::npos) return text;
  // "1e-05" -> "1E-5", "1e+20" -> "1E20".
  std::string mantissa = text.substr(0, e);
  std::string_view exponent = std::string_view(text).substr(e + 1);
  std::string sign;
  if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
    if (exponent[0] == '-') sign = "-";
    exponent.remove_prefix(1);
  }
  while (exponent.size() > 1 && exponent[0] == '0') exponent.remove_prefix(1);
  return mantissa + "E" + sign + std::string(exponent);
}

}  // namespace brisendal
