#include "json/json_document.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "common/convert.h"
#include "common/json_writer.h"

namespace brisendal {

namespace detail {

// A member of a large object in its name index: the hash of its decoded
// name and its node number.
struct JsonNameEntry {
  std::size_t hash;
  std::uint32_t node;
};

// What a document owns: its text (the text read, then any token set later)
// and its nodes, the root first. A deque keeps every node where it is while
// more are added. Objects with many members get a name index when a member
// is first looked up in them, so looking up each member of an object in
// turn does not cost the square of its size; an index is dropped when a
// member is added to its object.
struct JsonStore {
  std::string text;
  std::deque<JsonNode> nodes;
  std::unordered_map<const JsonNode*, std::vector<JsonNameEntry>> name_indexes;
};

}  // namespace detail

static_assert(sizeof(JsonNode) <= 32, "a node of the document takes 32 bytes at most");

namespace {

// Offsets and token lengths must fit the node's fields.
constexpr std::size_t kMaxText = (std::size_t{1} << 29) - 1;

std::uint32_t narrow(std::size_t value) { return static_cast<std::uint32_t>(value); }

// The bytes that end a run of plain characters in a string token: the quote,
// the backslash and the control characters.
constexpr std::array<bool, 256> kEndsARun = [] {
  std::array<bool, 256> ends{};
  for (int c = 0; c < 0x20; ++c) ends[static_cast<std::size_t>(c)] = true;
  ends['"'] = true;
  ends['\\'] = true;
  return ends;
}();

// Texts stay below 512 MiB, so the bound fits any size_t of 32 bits or more.
std::size_t rendering_bound_of(const detail::JsonStore& store) {
  return 2 * store.text.size() + JsonDocument::kRenderingSlack;
}

// Appends `token` to the document's text; its offset.
std::uint32_t append_text(detail::JsonStore& store, std::string_view token) {
  if (store.text.size() + token.size() > kMaxText) {
    throw JsonError("A JSON document cannot grow to 512 MiB");
  }
  const std::size_t at = store.text.size();
  store.text.append(token);
  return narrow(at);
}

}  // namespace

// Recursive-descent reader over the whole text. Positions are kept as a byte
// offset; line and column are worked out only for a message.
class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : text_(text) {}

  // Reads the store's text into its nodes (the store holds no node yet).
  void parse_document(detail::JsonStore& store) {
    store_ = &store;
    skip_blanks();
    if (at_end()) fail("the document is empty");
    const char c = peek();
    if (c != '{' && c != '[') fail("the root must be an object or an array");
    const std::uint32_t root = new_node();
    parse_value(root, 1);
    skip_blanks();
    if (!at_end()) fail("unexpected text after the end of the document");
  }

  // Decoded text of a string token read before (quotes included).
  static std::string decode_string(std::string_view raw) {
    JsonParser parser(raw);
    std::string decoded;
    parser.scan_string(&decoded);
    return decoded;
  }

  // True when the whole text is one JSON number token.
  static bool is_number(std::string_view text) {
    if (text.empty() || (text[0] != '-' && (text[0] < '0' || text[0] > '9'))) return false;
    try {
      JsonParser parser(text);
      parser.scan_number();
      return parser.at_end();
    } catch (const JsonError&) {
      return false;
    }
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

  JsonNode& node(std::uint32_t i) { return store_->nodes[i]; }

  std::uint32_t new_node() {
    const std::uint32_t i = narrow(store_->nodes.size());
    store_->nodes.emplace_back();
    store_->nodes.back().store_ = store_;
    return i;
  }

  [[noreturn]] void fail(const std::string& what) const { fail_at(pos_, what); }

  [[noreturn]] void fail_at(std::size_t at, const std::string& what) const {
    throw JsonError(place(at) + what);
  }

  // "Invalid JSON at line L, column C: ", the place of byte `at`.
  std::string place(std::size_t at) const {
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
    return "Invalid JSON at line " + format_int(static_cast<long long>(line)) + ", column " +
           format_int(static_cast<long long>(column)) + ": ";
  }

  void skip_blanks() {
    while (!at_end()) {
      const char c = peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  void expect(char c, const char* what) {
    skip_blanks();
    if (at_end() || peek() != c) fail(what);
    ++pos_;
  }

  void set_scalar(std::uint32_t i, JsonKind kind, std::size_t start) {
    node(i).set_token(kind, narrow(start), narrow(pos_ - start));
  }

  void parse_value(std::uint32_t i, int depth) {
    skip_blanks();
    if (at_end()) fail("a value is missing");
    const std::size_t start = pos_;
    switch (peek()) {
      case '{':
        parse_object(i, depth);
        return;
      case '[':
        parse_array(i, depth);
        return;
      case '"':
        scan_string(nullptr);
        set_scalar(i, JsonKind::String, start);
        return;
      case 't':
        parse_literal(i, "true", JsonKind::True);
        return;
      case 'f':
        parse_literal(i, "false", JsonKind::False);
        return;
      case 'n':
        parse_literal(i, "null", JsonKind::Null);
        return;
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
          scan_number();
          set_scalar(i, JsonKind::Number, start);
          return;
        }
        fail(std::string("unexpected character '") + peek() + "'");
    }
  }

  // Called on the opening bracket of an object or array at level `depth`,
  // before anything inside it is read.
  void check_depth(int depth) const {
    if (depth > JsonDocument::kMaxDepth) {
      throw JsonDepthError(place(pos_) + "nesting deeper than " +
                           format_int(JsonDocument::kMaxDepth) + " levels");
    }
  }

  // Links child `c` after `last` (or as the first child of `parent`).
  void link(std::uint32_t parent, std::uint32_t& last, std::uint32_t c) {
    if (last == 0) {
      node(parent).first_ = c;
    } else {
      node(last).next_ = c;
    }
    last = c;
  }

  void parse_object(std::uint32_t i, int depth) {
    check_depth(depth);
    node(i).set_token(JsonKind::Object, 0, 0);
    ++pos_;  // '{'
    skip_blanks();
    if (!at_end() && peek() == '}') {
      ++pos_;
      return;
    }
    std::uint32_t last = 0;
    while (true) {
      skip_blanks();
      if (at_end() || peek() != '"') fail("a member name in double quotes is expected");
      const std::size_t name_start = pos_;
      scan_string(nullptr);
      const std::uint32_t m = new_node();
      node(m).name_at_ = narrow(name_start);
      node(m).name_length_ = narrow(pos_ - name_start);
      expect(':', "':' is expected after a member name");
      parse_value(m, depth + 1);
      link(i, last, m);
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

  void parse_array(std::uint32_t i, int depth) {
    check_depth(depth);
    node(i).set_token(JsonKind::Array, 0, 0);
    ++pos_;  // '['
    skip_blanks();
    if (!at_end() && peek() == ']') {
      ++pos_;
      return;
    }
    std::uint32_t last = 0;
    while (true) {
      const std::uint32_t e = new_node();
      parse_value(e, depth + 1);
      link(i, last, e);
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

  void parse_literal(std::uint32_t i, std::string_view word, JsonKind kind) {
    if (text_.substr(pos_, word.size()) != word) fail("unknown literal");
    const std::size_t start = pos_;
    pos_ += word.size();
    set_scalar(i, kind, start);
  }

  void scan_number() {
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
  }

  static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  unsigned read_hex4() {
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

  // Reads a string token at pos_ (on its opening quote) up to and with its
  // closing quote; writes the decoded text to `decoded` when given.
  void scan_string(std::string* decoded) {
    const std::size_t start = pos_;
    ++pos_;
    while (true) {
      // A run of plain characters at once (a reaction text has one a line).
      const std::size_t run = pos_;
      while (pos_ < text_.size() && !kEndsARun[static_cast<unsigned char>(text_[pos_])]) ++pos_;
      if (decoded) decoded->append(text_.data() + run, pos_ - run);
      if (at_end()) fail_at(start, "the string is not closed");
      const char c = peek();
      if (c == '"') {
        ++pos_;
        break;
      }
      if (static_cast<unsigned char>(c) < 0x20) fail("a control character must be escaped");
      ++pos_;  // the backslash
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
              pos_ = save;
            }
          }
          if (decoded) append_utf8(*decoded, cp);
          continue;
        }
        default:
          fail_at(pos_ - 2, std::string("unknown escape \\") + e);
      }
      if (decoded) *decoded += plain;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  detail::JsonStore* store_ = nullptr;
};

namespace {

void add_tabs(std::string& out, std::size_t n) { out.append(n, '\t'); }

}  // namespace

// ---- children

const JsonNode& JsonChildren::iterator::operator*() const { return store_->nodes[at_]; }

JsonChildren::iterator& JsonChildren::iterator::operator++() {
  at_ = store_->nodes[at_].next_;
  return *this;
}

std::size_t JsonChildren::size() const {
  std::size_t n = 0;
  for (auto it = begin(); it != end(); ++it) ++n;
  return n;
}

const JsonNode& JsonChildren::front() const { return (*this)[0]; }

const JsonNode& JsonChildren::operator[](std::size_t index) const {
  std::size_t k = 0;
  for (const JsonNode& child : *this) {
    if (k++ == index) return child;
  }
  throw JsonError("The JSON value has no child " + format_int(static_cast<long long>(index)));
}

// ---- nodes

void JsonNode::set_token(JsonKind kind, std::uint32_t at, std::uint32_t length) noexcept {
  token_at_ = at;
  length_kind_ = (static_cast<std::uint32_t>(kind) << kKindShift) | (length & kLengthMask);
}

std::string_view JsonNode::token() const noexcept {
  if (!store_) return {};
  return std::string_view(store_->text).substr(token_at_, token_length());
}

std::string_view JsonNode::raw_name() const noexcept {
  if (!store_ || name_length_ == 0) return {};
  return std::string_view(store_->text).substr(name_at_, name_length_);
}

bool JsonNode::has_name(std::string_view name) const {
  const std::string_view raw = raw_name();
  if (raw.size() < 2) return false;
  const std::string_view inner = raw.substr(1, raw.size() - 2);
  // Without an escape a name is its own decoded text; every escape makes the
  // decoded text shorter than the token. So a token as long as `name` matches
  // only when it has the same bytes and no escape, and a shorter one never.
  if (inner.size() <= name.size()) {
    return inner.size() == name.size() && inner == name &&
           inner.find('\\') == std::string_view::npos;
  }
  if (inner.find('\\') == std::string_view::npos) return false;
  return JsonParser::decode_string(raw) == name;
}

std::string JsonNode::name() const {
  const std::string_view raw = raw_name();
  if (raw.empty()) return {};
  return JsonParser::decode_string(raw);
}

// The length render_node gives for `node` at `indent`. The parser keeps
// documents at most kMaxDepth deep, so neither recurses further; a 64-bit
// count cannot overflow (fewer than 2^32 nodes, each with at most kMaxDepth
// TABs and a token or name shorter than the text). Both walk the children
// through the store and take a scalar child in place: a document is mostly
// scalars.
std::uint64_t rendered_size_of(const JsonNode& node, std::uint64_t indent) {
  if (!node.is_container()) return node.token_length();
  if (node.first_ == 0) return 3;  // "{ }", "[ ]"
  const std::deque<JsonNode>& nodes = node.store_->nodes;
  const std::uint64_t name_extra = node.is_object() ? 2 : 0;  // ": " after a name
  // The brackets, the line feeds after the opening one and before the
  // closing one, and the closing one's indentation.
  std::uint64_t size = 4 + indent;
  std::uint64_t children = 0;
  for (std::uint32_t c = node.first_; c != 0;) {
    const JsonNode& child = nodes[c];
    ++children;
    size += indent + 1 + child.name_length_ + name_extra;
    size += child.is_container() ? rendered_size_of(child, indent + 1) : child.token_length();
    c = child.next_;
  }
  return size + 2 * (children - 1);  // ",\n" between children
}

void render_node(const JsonNode& node, std::size_t indent, std::string& out) {
  const std::string& text = node.store_->text;
  if (!node.is_container()) {
    out.append(text, node.token_at_, node.token_length());
    return;
  }
  const bool object = node.is_object();
  const char open = object ? '{' : '[';
  const char close = object ? '}' : ']';
  out += open;
  if (node.first_ == 0) {
    out += ' ';
    out += close;
    return;
  }
  out += '\n';
  const std::deque<JsonNode>& nodes = node.store_->nodes;
  for (std::uint32_t c = node.first_; c != 0;) {
    const JsonNode& child = nodes[c];
    add_tabs(out, indent + 1);
    if (object) {
      out.append(text, child.name_at_, child.name_length_);
      out += ": ";
    }
    if (child.is_container()) {
      render_node(child, indent + 1, out);
    } else {
      out.append(text, child.token_at_, child.token_length());
    }
    c = child.next_;
    if (c != 0) out += ",\n";
  }
  out += '\n';
  add_tabs(out, indent);
  out += close;
}

std::string JsonNode::decoded_name_for_hash() const {
  const std::string_view raw = raw_name();
  if (raw.size() < 2) return {};
  const std::string_view inner = raw.substr(1, raw.size() - 2);
  if (inner.find('\\') == std::string_view::npos) return std::string(inner);
  return JsonParser::decode_string(raw);
}

const JsonNode* JsonNode::member(std::string_view name) const {
  if (!is_object() || !store_) return nullptr;
  // Small objects are searched member by member.
  constexpr std::size_t kIndexedFrom = 16;
  auto& indexes = store_->name_indexes;
  auto found = indexes.find(this);
  if (found == indexes.end()) {
    std::size_t n = 0;
    for (auto it = children().begin(); it != children().end() && n < kIndexedFrom; ++it) ++n;
    if (n < kIndexedFrom) {
      for (const JsonNode& child : children()) {
        if (child.has_name(name)) return &child;
      }
      return nullptr;
    }
    std::vector<detail::JsonNameEntry> entries;
    for (std::uint32_t c = first_; c != 0; c = store_->nodes[c].next_) {
      entries.push_back({std::hash<std::string>{}(store_->nodes[c].decoded_name_for_hash()), c});
    }
    // Equal hashes stay in document order: the first member of a name wins.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.hash < b.hash; });
    found = indexes.emplace(this, std::move(entries)).first;
  }
  const std::size_t hash = std::hash<std::string_view>{}(name);
  const auto& entries = found->second;
  auto at = std::lower_bound(entries.begin(), entries.end(), hash,
                             [](const auto& e, std::size_t h) { return e.hash < h; });
  for (; at != entries.end() && at->hash == hash; ++at) {
    const JsonNode& child = store_->nodes[at->node];
    if (child.has_name(name)) return &child;
  }
  return nullptr;
}

JsonNode* JsonNode::member(std::string_view name) {
  return const_cast<JsonNode*>(static_cast<const JsonNode*>(this)->member(name));
}

const JsonNode* JsonNode::find(std::string_view path) const {
  if (path.empty()) return this;
  const JsonNode* node = this;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    const std::string_view name =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    node = node->member(name);
    if (!node || slash == std::string_view::npos) return node;
    start = slash + 1;
  }
}

JsonNode* JsonNode::find(std::string_view path) {
  return const_cast<JsonNode*>(static_cast<const JsonNode*>(this)->find(path));
}

std::size_t JsonNode::rendered_size() const {
  return static_cast<std::size_t>(rendered_size_of(*this, 0));
}

std::string JsonNode::value_text() const {
  if (!is_container()) return std::string(token());
  const std::uint64_t size = rendered_size_of(*this, 0);
  const std::size_t bound = rendering_bound_of(*store_);
  if (size > bound) {
    throw JsonSizeError("The JSON value would be rendered in " +
                        format_int(static_cast<long long>(size)) + " bytes, more than the bound of " +
                        format_int(static_cast<long long>(bound)) + " bytes (twice the text of " +
                        format_int(static_cast<long long>(store_->text.size())) +
                        " bytes plus 1 MiB)");
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(size));
  render_node(*this, 0, out);
  return out;
}

std::string JsonNode::string_value() const {
  // An object or an array is named, not rendered: it may be most of the
  // document, and a message has no room for that.
  if (is_object()) throw JsonError("The JSON value is an object, not a string");
  if (is_array()) throw JsonError("The JSON value is an array, not a string");
  if (kind() != JsonKind::String) {
    throw JsonError("The JSON value " + value_text() + " is not a string");
  }
  // The token was checked when it was read.
  return JsonParser::decode_string(token());
}

void JsonNode::set_number_member_text(std::string_view name, std::string_view number) {
  if (!is_object() || !store_) {
    throw JsonError("Cannot set the member \"" + std::string(name) +
                    "\": the value is not an object");
  }
  if (!JsonParser::is_number(number)) {
    throw JsonError("'" + std::string(number) + "' is not a JSON number");
  }
  if (JsonNode* existing = member(name)) {
    const std::uint32_t at = append_text(*store_, number);
    existing->set_token(JsonKind::Number, at, narrow(number.size()));
    existing->first_ = 0;
    return;
  }
  store_->name_indexes.erase(this);
  const std::string quoted = json_quoted(name);
  const std::uint32_t name_at = append_text(*store_, quoted);
  const std::uint32_t number_at = append_text(*store_, number);
  const std::uint32_t added = narrow(store_->nodes.size());
  JsonNode& node = store_->nodes.emplace_back();
  node.store_ = store_;
  node.name_at_ = name_at;
  node.name_length_ = narrow(quoted.size());
  node.set_token(JsonKind::Number, number_at, narrow(number.size()));
  if (first_ == 0) {
    first_ = added;
    return;
  }
  std::uint32_t last = first_;
  while (store_->nodes[last].next_ != 0) last = store_->nodes[last].next_;
  store_->nodes[last].next_ = added;
}

void JsonNode::set_number_member(std::string_view name, double value) {
  set_number_member_text(name, json_number_text(value));
}

void JsonNode::set_single_number_member(std::string_view name, double value) {
  set_number_member(name, value);
  // The member just set is the first of its name; the later ones are unlinked
  // (their nodes stay in the store, out of the tree).
  std::uint32_t kept = first_;
  while (!store_->nodes[kept].has_name(name)) kept = store_->nodes[kept].next_;
  std::uint32_t last = kept;
  bool removed = false;
  for (std::uint32_t c = store_->nodes[kept].next_; c != 0; c = store_->nodes[c].next_) {
    if (store_->nodes[c].has_name(name)) {
      store_->nodes[last].next_ = store_->nodes[c].next_;
      removed = true;
    } else {
      last = c;
    }
  }
  if (removed) store_->name_indexes.erase(this);
}

// ---- documents

JsonDocument::JsonDocument() : store_(std::make_unique<detail::JsonStore>()) {
  store_->nodes.emplace_back().store_ = store_.get();
}

JsonDocument::~JsonDocument() = default;
JsonDocument::JsonDocument(JsonDocument&&) noexcept = default;
JsonDocument& JsonDocument::operator=(JsonDocument&&) noexcept = default;

JsonDocument::JsonDocument(const JsonDocument& other)
    : store_(std::make_unique<detail::JsonStore>(*other.store_)) {
  store_->name_indexes.clear();  // keyed by the other document's nodes
  for (JsonNode& node : store_->nodes) node.store_ = store_.get();
}

JsonDocument& JsonDocument::operator=(const JsonDocument& other) {
  if (this != &other) *this = JsonDocument(other);
  return *this;
}

std::size_t JsonDocument::rendering_bound() const noexcept { return rendering_bound_of(*store_); }

const JsonNode& JsonDocument::root() const noexcept { return store_->nodes.front(); }
JsonNode& JsonDocument::root() noexcept { return store_->nodes.front(); }

JsonDocument JsonDocument::parse(std::string_view text) {
  if (text.size() > kMaxText) throw JsonError("A JSON document of 512 MiB or more is not read");
  JsonDocument doc;
  doc.store_->nodes.clear();
  // Room for the tokens set afterwards (a grade member takes under 40 bytes), so
  // that setting one does not copy the whole text.
  doc.store_->text.reserve(text.size() + 64);
  doc.store_->text.assign(text);
  JsonParser(doc.store_->text).parse_document(*doc.store_);
  return doc;
}

std::optional<JsonDocument> JsonDocument::try_parse(std::string_view text) noexcept {
  try {
    return parse(text);
  } catch (...) {
    return std::nullopt;
  }
}

std::string json_number_text(double value) {
  if (!std::isfinite(value)) throw JsonError("A JSON number must be finite");
  if (value == 0) return "0";
  char buf[64];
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
