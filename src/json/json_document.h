#pragma once

// JSON document: a tree that keeps every token exactly as it came.
//
//   JsonDocument doc = JsonDocument::parse(text);   // JsonError on bad text
//   std::optional<JsonDocument> maybe = JsonDocument::try_parse(text);  // never throws
//
//   const JsonNode* mol = doc.find("student/mol");  // nullptr when a name is missing
//   mol->value_text();    // "\"C\\nCC\"": a string with its quotes, escapes undecoded
//   mol->string_value();  // "C\nCC": the string decoded (strings only)
//
//   doc.find("student")->set_number_member("grade", 0.5);  // replace or append
//   doc.find("student")->set_single_number_member("grade", 0.5);  // and drop the others
//   std::string answer = doc.render();  // JsonSizeError past rendering_bound()
//
// What the reader keeps:
// - members of an object in their order, duplicates included; a lookup by name
//   finds the first member of that name (names compared decoded, exactly, case-sensitively);
// - the raw text of every string, number, true, false and null token, and of every
//   member name, so rendering writes them back byte for byte (1.50 stays 1.50,
//   \u00e9 and \/ stay as written).
//
// How it keeps them: the document holds one copy of the text it read, and a
// node only records where its tokens lie in that text (offsets and lengths)
// and where its first child and next sibling are; nothing is decoded or copied
// until asked for. A node takes 32 bytes, so a document costs its text plus
// 32 bytes per value, whatever the values are. Numbers set afterwards are
// appended to the document's text. Texts of 512 MiB and more are refused.
//
// What it refuses (JsonError, message with line and column): text that is not
// JSON (RFC 8259; bytes beyond ASCII are taken as they are), a root that is
// neither an object nor an array, and (JsonDepthError) nesting deeper than
// kMaxDepth levels, the root being level 1. The reader recurses once per
// level, so it never goes deeper than that.
//
// Rendering (render(), and value_text() of an object or array): an object is "{",
// a line feed, each member on its own line indented by one TAB more than the
// object ("name": value), members separated by "," and a line feed, then a line
// feed, the object's own indentation and "}"; an empty object is "{ }". Arrays
// likewise with "[" and "]" and no names; an empty array is "[ ]". The root has no
// indentation and the text ends with its closing bracket (no final line feed).
// With a TAB per level on every line, a rendering may be many times the text
// it came from; its size is worked out from the tree first, a rendering
// beyond rendering_bound() (twice the document's text plus 1 MiB) is refused
// (JsonSizeError) before anything is built, and the text is reserved once.
//
// Nodes live as long as their document and stay where they are, also when a
// member is added. A document is used by one thread at a time: a lookup may
// build the name index of an object with many members (16 bytes a member).

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/error.h"

namespace brisendal {

// A text that is not a JSON document this reader takes, or a misuse of a node.
class JsonError : public Error {
 public:
  explicit JsonError(const std::string& message) : Error(message, "EJsonException") {}

 protected:
  JsonError(const std::string& message, std::string class_name)
      : Error(message, std::move(class_name)) {}
};

// A text nested deeper than JsonDocument::kMaxDepth levels.
class JsonDepthError : public JsonError {
 public:
  explicit JsonDepthError(const std::string& message) : JsonError(message, "EJsonDepthLimit") {}
};

// A rendering that would be longer than its document's rendering bound.
class JsonSizeError : public JsonError {
 public:
  explicit JsonSizeError(const std::string& message) : JsonError(message, "EJsonSizeLimit") {}
};

enum class JsonKind { Object, Array, String, Number, True, False, Null };

namespace detail {
struct JsonStore;
}

class JsonNode;

// The members of an object or the elements of an array, in document order.
// A forward range: walking it costs one step per child; size() and
// operator[] walk from the first child.
class JsonChildren {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = JsonNode;
    using difference_type = std::ptrdiff_t;
    using pointer = const JsonNode*;
    using reference = const JsonNode&;

    iterator() = default;
    reference operator*() const;
    pointer operator->() const { return &**this; }
    iterator& operator++();
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator& other) const { return at_ == other.at_; }

   private:
    friend class JsonChildren;
    iterator(const detail::JsonStore* store, std::uint32_t at) : store_(store), at_(at) {}
    const detail::JsonStore* store_ = nullptr;
    std::uint32_t at_ = 0;  // 0: past the last child
  };

  iterator begin() const { return iterator(store_, first_); }
  iterator end() const { return iterator(store_, 0); }
  bool empty() const noexcept { return first_ == 0; }
  std::size_t size() const;
  const JsonNode& front() const;
  // Child `index`; JsonError past the last one.
  const JsonNode& operator[](std::size_t index) const;

 private:
  friend class JsonNode;
  JsonChildren(const detail::JsonStore* store, std::uint32_t first) : store_(store), first_(first) {}
  const detail::JsonStore* store_;
  std::uint32_t first_;
};

class JsonNode {
 public:
  JsonNode() = default;

  JsonKind kind() const noexcept { return static_cast<JsonKind>(length_kind_ >> kKindShift); }
  bool is_object() const noexcept { return kind() == JsonKind::Object; }
  bool is_array() const noexcept { return kind() == JsonKind::Array; }
  bool is_container() const noexcept { return is_object() || is_array(); }

  // Member name, decoded (empty for array elements and the root).
  std::string name() const;
  // Members of an object or elements of an array, in document order.
  JsonChildren children() const noexcept { return JsonChildren(store_, first_); }

  // The first member of this object named `name`; nullptr when there is none
  // or this node is not an object.
  const JsonNode* member(std::string_view name) const;
  JsonNode* member(std::string_view name);

  // Follows a "/"-separated path of member names from this node; an empty
  // path gives this node. nullptr as soon as a name is missing.
  const JsonNode* find(std::string_view path) const;
  JsonNode* find(std::string_view path);

  // The token as it stood in the text; an object or array is rendered
  // (JsonSizeError when that would pass the document's rendering bound).
  std::string value_text() const;
  // The length of value_text(), worked out without building it.
  std::size_t rendered_size() const;
  // The decoded text of a string node (\uXXXX written as UTF-8). JsonError
  // for any other kind.
  std::string string_value() const;

  // Sets the number member `name` of this object to `value`, written in the
  // shortest general form with at most 15 significant digits and a full stop
  // (0, 1, 0.5, 0.333333333333333). The first member of that name is replaced
  // in place; without one, the member is appended. JsonError when this node is
  // not an object or the value is not finite.
  void set_number_member(std::string_view name, double value);
  // As above with the number token given as text (must be a JSON number).
  void set_number_member_text(std::string_view name, std::string_view number);
  // As set_number_member, and every later member of that name (names
  // compared decoded) is removed: the object then holds exactly one, and a
  // reader that keeps the last of duplicate names reads `value` too. The
  // other members stay as they are, in their order.
  void set_single_number_member(std::string_view name, double value);

 private:
  friend class JsonParser;
  friend class JsonDocument;
  friend class JsonChildren;
  friend void render_node(const JsonNode& node, std::size_t indent, std::string& out);
  friend std::uint64_t rendered_size_of(const JsonNode& node, std::uint64_t indent);

  static constexpr unsigned kKindShift = 29;
  static constexpr std::uint32_t kLengthMask = (std::uint32_t{1} << kKindShift) - 1;

  std::uint32_t token_length() const noexcept { return length_kind_ & kLengthMask; }
  void set_token(JsonKind kind, std::uint32_t at, std::uint32_t length) noexcept;
  std::string_view token() const noexcept;     // scalar token as written
  std::string_view raw_name() const noexcept;  // name token with its quotes
  bool has_name(std::string_view name) const;
  std::string decoded_name_for_hash() const;

  detail::JsonStore* store_ = nullptr;  // the document's text and nodes
  std::uint32_t token_at_ = 0;          // scalar token: offset in the text
  std::uint32_t length_kind_ = static_cast<std::uint32_t>(JsonKind::Null) << kKindShift;
  std::uint32_t name_at_ = 0;   // member name token: offset in the text
  std::uint32_t name_length_ = 0;  // 0: no name
  std::uint32_t first_ = 0;     // first child's node number, 0: none
  std::uint32_t next_ = 0;      // next sibling's node number, 0: none
};

class JsonDocument {
 public:
  // Deepest nesting of objects and arrays the reader accepts; the root is
  // level 1. A grading document has two.
  static constexpr int kMaxDepth = 64;
  // What a rendering may take beyond twice the document's text.
  static constexpr std::size_t kRenderingSlack = std::size_t{1} << 20;

  // A document whose root is a null without text.
  JsonDocument();
  ~JsonDocument();
  JsonDocument(JsonDocument&&) noexcept;
  JsonDocument& operator=(JsonDocument&&) noexcept;
  JsonDocument(const JsonDocument& other);
  JsonDocument& operator=(const JsonDocument& other);

  static JsonDocument parse(std::string_view text);
  static std::optional<JsonDocument> try_parse(std::string_view text) noexcept;

  const JsonNode& root() const noexcept;
  JsonNode& root() noexcept;

  const JsonNode* find(std::string_view path) const { return root().find(path); }
  JsonNode* find(std::string_view path) { return root().find(path); }

  std::string render() const { return root().value_text(); }
  // The longest rendering of this document or of any of its nodes: twice its
  // text (as read, with the tokens set since) plus kRenderingSlack.
  std::size_t rendering_bound() const noexcept;

 private:
  std::unique_ptr<detail::JsonStore> store_;
};

// The number text written for a grade: shortest general form, at most 15
// significant digits, full stop; when an exponent is needed it is written as
// "E" and its sign-and-digits without leading zeros (1E-5, 1E20).
std::string json_number_text(double value);

}  // namespace brisendal
