#pragma once

// The fixed vocabulary of the molecule model: the small codes that atoms,
// bonds, atom stereo words and dynamic-atom words carry in their records, the
// texts standing for them, the atomic weights, the data S-group field names,
// the converters between texts and codes, and the atom and bond records.

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"

namespace brisendal {

// ---------------------------------------------------------------------------
// Code ranges

using TZ = std::uint8_t;   // element index, ZMIN..ZMAX
using TB = std::uint8_t;   // bond code, BMIN..BMAX
using TST = std::uint8_t;  // atom stereo word index, SMIN..SMAX
using TDZ = std::uint8_t;  // dynamic-atom word index, DZMIN..DZMAX

inline constexpr TZ ZMIN = 1;
inline constexpr TZ ZMAX = 105;
inline constexpr TB BMIN = 1;
inline constexpr TB BMAX = 99;
inline constexpr TST SMIN = 0;
inline constexpr TST SMAX = 51;
inline constexpr TDZ DZMIN = 0;
inline constexpr TDZ DZMAX = 15;

[[noreturn]] void throw_code_index(const char* table, long long index);

// A constant table indexed LO..HI; an index outside raises RangeError.
template <typename T, int LO, int HI>
class CodeTable {
 public:
  static constexpr int LOW = LO;
  static constexpr int HIGH = HI;
  static constexpr std::size_t size() { return HI - LO + 1; }

  constexpr CodeTable(const char* name, const std::array<T, HI - LO + 1>& values)
      : name_(name), values_(values) {}

  template <std::integral I>
  const T& operator[](I i) const {
    if (std::cmp_less(i, LO) || std::cmp_greater(i, HI)) {
      throw_code_index(name_, static_cast<long long>(i));
    }
    return values_[static_cast<std::size_t>(static_cast<long long>(i) - LO)];
  }

 private:
  const char* name_;
  std::array<T, HI - LO + 1> values_;
};

// Element symbols 1..103 by atomic number, 104 "*", 105 "XX" (unrecognised).
extern const CodeTable<std::string_view, 1, 105> ATOMSYMBOL;
// Atomic weights indexed like ATOMSYMBOL; 104 is -1.0 and 105 is -10.0.
extern const CodeTable<double, 1, 105> ATOMWEIGHT;
// 0 "", 1..8 "n" "u" "m" "c" "e" "z" "s" "a", 9..50 the ordered pairs of two
// different letters of n, u, c, e, z, s, a joined by ">", 51 "ss" (unrecognised).
extern const CodeTable<std::string_view, 0, 51> STEREOSYMBOL;
// 0 "", 1..14 "c+1" "c-1" "c+2" "c-2" "r+1" "r-1" "r+2" "r-2" "i+1" "i-1"
// "i+2" "i-2" "i+3" "i-3", 15 "dXX" (unrecognised).
extern const CodeTable<std::string_view, 0, 15> DYNATOMSYMBOL;
// Bond texts 1..99: 1..8 the molfile bond types, 10..13 the types 50..80,
// 23..97 the before>after dynamic bonds, 98 "0" (no bond), 99 "YY" (unrecognised).
// The text "c" stands at both 14 and 18.
extern const CodeTable<std::string_view, 1, 99> BONDSYMBOL;

// The data S-group field names the molfile reader understands; the member
// names are the field names as written in molfiles (letter case ignored).
enum class EDynWrd : std::int32_t {
  extrabond = 0,
  dynbond = 1,
  dynbondstereo = 2,
  bondstereo = 3,
  atomstereo = 4,
  atomcharge = 5,
  atomradical = 6,
  atomisotope = 7,
  dyncharge = 8,
  dynradical = 9,
  dynisotope = 10,
  dynatom = 11,
  UNK = 12,
};

// ---------------------------------------------------------------------------
// Converters. The text-to-code lookups compare exactly (letter case and blanks
// count), the first match wins, and an unrecognised text gives the table's
// last code after a "WARNING" console line.

TZ ATOMSYMBOLTOINT(std::string_view STR);
double ATOMSYMBOLTOWEIGHT(std::string_view STR);
TST ATOMSTEREOTOINT(std::string_view STR);
TB BONDSYMBOLTOINT(std::string_view STR);
// BONDSYMBOL[B]; code 99 also writes "WARNING: an unknown bond was found".
std::string INTTOBONDSYMBOL(TB B);
// First of 0..14 equal to STR, else 15; never writes a line.
TDZ DYNATOMSYMBOLTOINT(std::string_view STR);
std::string INTTODYNATOMSYMBOL(TDZ DZ);
// The member whose name equals S ignoring letter case; UNK for any other text.
EDynWrd STRINGTOEDYNWRD(std::string_view S);
// The field name of a member as written in molfiles ("dynbond", "dynatom" ...).
std::string_view EDYNWRDTOSTRING(EDynWrd E);

// ---------------------------------------------------------------------------
// Atom and bond records

// A text of at most 6 one-byte characters held inside the record; storing a
// longer text keeps its first 6 characters.
class TS {
 public:
  static constexpr std::size_t CAPACITY = 6;

  TS() = default;
  explicit TS(std::string_view s) { assign(s); }
  explicit TS(const char* s) : TS(std::string_view(s)) {}
  explicit TS(const std::string& s) : TS(std::string_view(s)) {}

  TS& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  TS& operator=(const char* s) { return *this = std::string_view(s); }
  TS& operator=(const std::string& s) { return *this = std::string_view(s); }

  std::string_view view() const noexcept { return {data_.data(), size_}; }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const noexcept { return view(); }  // NOLINT
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  friend bool operator==(const TS& a, const TS& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const TS& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const TS& a, const char* b) noexcept { return a.view() == b; }

  friend std::string operator+(const TS& a, const TS& b) { return a.str() + b.str(); }
  friend std::string operator+(const TS& a, std::string_view b) {
    std::string r(a.view());
    r.append(b);
    return r;
  }
  friend std::string operator+(std::string_view a, const TS& b) {
    std::string r(a);
    r.append(b.view());
    return r;
  }

 private:
  void assign(std::string_view s) noexcept {
    size_ = static_cast<std::uint8_t>(std::min(s.size(), CAPACITY));
    std::copy_n(s.data(), size_, data_.data());
  }
  std::array<char, CAPACITY> data_{};
  std::uint8_t size_ = 0;
};

[[noreturn]] void throw_property_index(long long index, std::size_t size);

// A growable array indexed from 0 whose every access is range-tested.
// Records copy it by value.
template <typename T>
class PropertyArray {
 public:
  PropertyArray() = default;
  explicit PropertyArray(std::size_t n) : v_(n) {}
  PropertyArray(std::initializer_list<T> values) : v_(values) {}

  template <std::integral I>
  T& operator[](I i) {
    check(i);
    return v_[static_cast<std::size_t>(i)];
  }
  template <std::integral I>
  const T& operator[](I i) const {
    check(i);
    return v_[static_cast<std::size_t>(i)];
  }

  std::size_t size() const noexcept { return v_.size(); }
  int length() const noexcept { return static_cast<int>(v_.size()); }
  bool empty() const noexcept { return v_.empty(); }
  // New entries are zero.
  void resize(std::size_t n) { v_.resize(n); }
  const std::vector<T>& values() const noexcept { return v_; }

  friend bool operator==(const PropertyArray&, const PropertyArray&) = default;

 private:
  template <std::integral I>
  void check(I i) const {
    if (std::cmp_less(i, 0) || std::cmp_greater_equal(i, v_.size())) {
      throw_property_index(static_cast<long long>(i), v_.size());
    }
  }
  std::vector<T> v_;
};

using APrp = PropertyArray<double>;        // real properties
using AByt = PropertyArray<std::uint8_t>;  // byte properties (property slots)

// One atom.
struct RAtom {
  TZ Z = 0;    // element index into ATOMSYMBOL (0 until set)
  TS S;        // symbol text: the element symbol, possibly followed by a dynamic-atom text
  double W = 0.0;  // not used by the system
  APrp P;      // real properties; x, y, z at 0, 1, 2 in the concrete molecule classes
  AByt I;      // byte properties (property slots)

  friend bool operator==(const RAtom&, const RAtom&) = default;
};

// One bond; both arcs of a bond refer to one record.
struct RBond {
  TB B = 0;          // bond code into BONDSYMBOL (0 until set)
  TS S;              // bond text: the BONDSYMBOL text of B, later ring or colour labels
  std::int32_t H = 0;  // second atom (bond line columns 4-6)
  std::int32_t T = 0;  // first atom (columns 1-3)
  APrp P;            // real properties (empty in the concrete molecule classes)
  AByt I;            // byte properties (property slots)

  friend bool operator==(const RBond&, const RBond&) = default;
};

// References to one record (never owning); nullptr means none.
using PRATOM = RAtom*;
using PRBond = RBond*;

}  // namespace brisendal
