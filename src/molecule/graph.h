#pragma once

// Graph core of the molecule model: node and arc numbering, the fixed tables
// sized by the graph limits, graphs in forward-star form, the node heap and the
// node stack the searches run on.

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "common/error.h"

namespace brisendal {

// ---------------------------------------------------------------------------
// Limits and scalar types

inline constexpr std::int16_t MAXNODE = 333;        // largest atom number of a graph
inline constexpr std::int32_t MAXARCNUM = 66600;    // arc capacity (two arcs per bond)
inline constexpr std::int16_t MAXCOST = 32767;      // infinite cost / removed arc
inline constexpr std::int8_t MAXPATHNUMBER = 20;    // most equal-cost paths reported

using Node = std::uint16_t;    // 0..NODE_LAST; 0 is no node
using ARCNUM = std::uint32_t;  // 0..ARCNUM_LAST; 0 is no arc

inline constexpr Node NODE_LAST = MAXNODE + 1;          // 334: index of the last sentinel
inline constexpr ARCNUM ARCNUM_LAST = MAXARCNUM + 1;    // 66601
inline constexpr std::size_t NODE_TABLE_SIZE = NODE_LAST + 1;    // 335 entries 0..334
inline constexpr std::size_t ARC_TABLE_SIZE = ARCNUM_LAST + 1;   // 66602 entries 0..66601

// Checked conversions: a value outside the subrange raises RangeError.
template <std::integral I>
constexpr Node to_node(I v) {
  if (std::cmp_less(v, 0) || std::cmp_greater(v, NODE_LAST)) {
    throw RangeError("node " + std::to_string(v));
  }
  return static_cast<Node>(v);
}

template <std::integral I>
constexpr ARCNUM to_arcnum(I v) {
  if (std::cmp_less(v, 0) || std::cmp_greater(v, ARCNUM_LAST)) {
    throw RangeError("arc " + std::to_string(v));
  }
  return static_cast<ARCNUM>(v);
}

[[noreturn]] void throw_table_index(long long index, std::size_t size);

// ---------------------------------------------------------------------------
// Tables of fixed capacity, indexed from 0, zero-filled, every index checked.

// Checked element access shared by both table forms: an index outside
// 0..N-1 raises RangeError.
template <typename Derived, typename T, std::size_t N>
class CheckedIndex {
 public:
  using value_type = T;
  static constexpr std::size_t size() { return N; }

  template <std::integral I>
  T& operator[](I i) {
    check(i);
    return static_cast<Derived*>(this)->slot(static_cast<std::size_t>(i));
  }
  template <std::integral I>
  const T& operator[](I i) const {
    check(i);
    return static_cast<const Derived*>(this)->slot(static_cast<std::size_t>(i));
  }

 protected:
  template <std::integral I>
  static void check(I i) {
    if (std::cmp_less(i, 0) || std::cmp_greater_equal(i, N)) {
      throw_table_index(static_cast<long long>(i), N);
    }
  }
};

// Held inline (small tables: one entry per node).
template <typename T, std::size_t N>
class FixedTable : public CheckedIndex<FixedTable<T, N>, T, N> {
 public:
  T* data() { return data_.data(); }
  const T* data() const { return data_.data(); }
  void fill(const T& v) { data_.fill(v); }

  friend bool operator==(const FixedTable& a, const FixedTable& b) { return a.data_ == b.data_; }

 private:
  friend class CheckedIndex<FixedTable, T, N>;
  T& slot(std::size_t i) { return data_[i]; }
  const T& slot(std::size_t i) const { return data_[i]; }

  std::array<T, N> data_{};
};

// Tables a graph keeps (HEAD, SUCC) and those of arc size or 335 x 335, held
// on the heap and sized by use: every index 0..N-1 is valid and reads zero
// until written, but storage exists only up to the highest index touched
// (writing index i makes room for it; storage grows by doubling). A small
// molecule so costs a few entries, not the table's capacity. Storage may grow
// on a read through data(count), also of a const table: like every graph
// table, one is used by one thread at a time. A value type whose copy is
// deep; a moved-from table keeps its own storage (moves copy).
template <typename T, std::size_t N>
class HeapTable : public CheckedIndex<HeapTable<T, N>, T, N> {
  static_assert(N <= 0xFFFFFFFFu);

 public:
  HeapTable() = default;
  HeapTable(const HeapTable& other) { assign(other); }
  HeapTable& operator=(const HeapTable& other) {
    if (this != &other) assign(other);
    return *this;
  }
  ~HeapTable() = default;

  // Entries 0..count-1 as one array (storage grows to hold them; the values do
  // not change). count above N raises RangeError.
  T* data(std::size_t count) {
    reserve(count);
    return data_.get();
  }
  const T* data(std::size_t count) const {
    reserve(count);
    return data_.get();
  }
  // The whole table as one array: gives every entry storage. Code that reads
  // only a part asks for that part with data(count).
  T* data() { return data(N); }
  const T* data() const { return data(N); }
  // Entries that have storage now (the rest read zero).
  std::size_t extent() const noexcept { return size_; }

  // Every entry := v. Zero only clears what has storage; any other value
  // gives every entry storage.
  void fill(const T& v) {
    if (!(v == T{})) reserve(N);
    std::fill(data_.get(), data_.get() + size_, v);
  }

  friend bool operator==(const HeapTable& a, const HeapTable& b) {
    const HeapTable& shorter = a.size_ <= b.size_ ? a : b;
    const HeapTable& longer = a.size_ <= b.size_ ? b : a;
    const T* s = shorter.data_.get();
    const T* l = longer.data_.get();
    if (!std::equal(s, s + shorter.size_, l)) return false;
    return std::all_of(l + shorter.size_, l + longer.size_, [](const T& x) { return x == T{}; });
  }

 private:
  friend class CheckedIndex<HeapTable, T, N>;
  T& slot(std::size_t i) {
    if (i >= size_) reserve(i + 1);
    return data_[i];
  }
  const T& slot(std::size_t i) const { return i < size_ ? data_[i] : zero(); }
  static const T& zero() {
    static const T z{};
    return z;
  }

  // Growing keeps every value, so it is allowed on a const table.
  void reserve(std::size_t count) const {
    if (count <= size_) return;
    if (count > N) throw_table_index(static_cast<long long>(count) - 1, N);
    std::size_t grown = std::max<std::size_t>({count, 2 * static_cast<std::size_t>(size_), 8});
    grown = std::min(grown, N);
    auto bigger = std::make_unique<T[]>(grown);
    std::copy(data_.get(), data_.get() + size_, bigger.get());
    data_ = std::move(bigger);
    size_ = static_cast<std::uint32_t>(grown);
  }
  void assign(const HeapTable& other) {
    auto copy = other.size_ == 0 ? nullptr : std::make_unique<T[]>(other.size_);
    std::copy(other.data_.get(), other.data_.get() + other.size_, copy.get());
    data_ = std::move(copy);
    size_ = other.size_;
  }

  mutable std::unique_ptr<T[]> data_;
  mutable std::uint32_t size_ = 0;
};

using TNODEINFO = FixedTable<Node, NODE_TABLE_SIZE>;           // one node per node
using TNODECOST = FixedTable<std::int32_t, NODE_TABLE_SIZE>;   // one cost per node
using THEAD = HeapTable<ARCNUM, NODE_TABLE_SIZE>;              // first arc of each node
using TSUCC = HeapTable<Node, ARC_TABLE_SIZE>;                 // target of each arc
using TARCCOST = HeapTable<std::int32_t, ARC_TABLE_SIZE>;      // weight of each arc
using TARCBOOL = HeapTable<bool, ARC_TABLE_SIZE>;              // flag of each arc
using NODEMATRIX = HeapTable<TNODEINFO, NODE_TABLE_SIZE>;      // row k: path k
using COSTMATRIX = HeapTable<TNODECOST, NODE_TABLE_SIZE>;      // one value per node pair

// ---------------------------------------------------------------------------
// Exceptions of the graph layer

class E_EXCEPTION_U_GRAPHES : public Error {
 public:
  explicit E_EXCEPTION_U_GRAPHES(const std::string& message)
      : Error(message, "E_EXCEPTION_U_GRAPHES") {}
};

class E_EXCEPTION_HEAP : public Error {
 public:
  explicit E_EXCEPTION_HEAP(const std::string& message) : Error(message, "E_EXCEPTION_HEAP") {}
};

class E_EXCEPTION_PILE_FILE : public Error {
 public:
  explicit E_EXCEPTION_PILE_FILE(const std::string& message)
      : Error(message, "E_EXCEPTION_PILE_FILE") {}
};

// ---------------------------------------------------------------------------
// Graphs

// Abstract graph: NX nodes (1..NX) plus NY nodes of a second set (always 0 in
// molecules). Every node loop runs over 1..NX+NY.
class T_GRAPHE {
 public:
  T_GRAPHE() = default;
  T_GRAPHE(const T_GRAPHE&) = default;
  T_GRAPHE& operator=(const T_GRAPHE&) = default;
  virtual ~T_GRAPHE() = default;

  // Number of nodes that have an arc to themselves.
  virtual Node GRAPHLOOPS() const = 0;

  Node LIRE_NX() const { return NX; }
  template <std::integral I>
  void ECRIRE_NX(I x) { NX = to_node(x); }
  Node LIRE_NY() const { return NY; }
  template <std::integral I>
  void ECRIRE_NY(I x) { NY = to_node(x); }

  // Raises E_EXCEPTION_U_GRAPHES with "Unite: U_GRAPHES, Message : " + MSG.
  [[noreturn]] void ERROR(const std::string& MSG) const;

  // Turns the predecessor table of a search from S into the path S..T in
  // PATH[1..LAST]; LAST = 0 when T was not reached.
  void GETPATH(Node S, Node T, const TNODEINFO& FATHER, TNODEINFO& PATH, Node& LAST) const;

  Node NX = 0;
  Node NY = 0;
};

struct PathWorkspace;  // search workspace, sized once per graph (molecule/paths.cpp)

// Graph in forward-star form: the arcs of node x are HEAD[x]..HEAD[x+1]-1, the
// target of arc a is SUCC[a], neighbours in ascending node number, M arcs.
class T_GRAPHE_LISTE : public T_GRAPHE {
 public:
  T_GRAPHE_LISTE();
  T_GRAPHE_LISTE(const T_GRAPHE_LISTE& other);
  T_GRAPHE_LISTE& operator=(const T_GRAPHE_LISTE& other);
  ~T_GRAPHE_LISTE() override;

  Node GRAPHLOOPS() const override;

  template <std::integral I>
  ARCNUM LIRE_HEAD(I i) const { return HEAD[i]; }
  template <std::integral I, std::integral J>
  void ECRIRE_HEAD(I i, J x) { HEAD[i] = to_arcnum(x); }
  template <std::integral I>
  Node LIRE_SUCC(I i) const { return SUCC[i]; }
  template <std::integral I, std::integral J>
  void ECRIRE_SUCC(I i, J x) { SUCC[i] = to_node(x); }
  ARCNUM LIRE_M() const { return M; }
  template <std::integral I>
  void ECRIRE_M(I x) { M = to_arcnum(x); }

  // --- searches (molecule/paths.cpp); none changes the graph ---

  // Every simple path from S to T with at most LMAX atoms, in depth-first order.
  void DFSALLPATH(Node S, Node T, Node& NPATH, TNODEINFO& LEN, NODEMATRIX& PATH,
                  Node LMAX) const;
  // Both arcs of every bond that lies on a ring are flagged.
  void GETCIRCUITSEDGES(TARCBOOL& CIRCUIT) const;
  // The arc from T to H, MAXARCNUM when there is none.
  ARCNUM FINDEDGE(Node T, Node H) const;
  // Dijkstra from S with cost cap VMAX; stops when T is settled (T = 0: never).
  void DIJHEAP(const TARCCOST& W, Node S, Node T, TNODECOST& V, TNODEINFO& P,
               std::int32_t VMAX) const;
  // All minimum-cost paths from S to T (at most MAXPATHNUMBER). W is restored.
  void YENEQ(TARCCOST& W, Node S, Node T, NODEMATRIX& PM, TNODEINFO& PMLAST, TNODECOST& PMV,
             Node& KMAX, std::int32_t VMAX) const;

  THEAD HEAD;
  TSUCC SUCC;
  ARCNUM M = 0;

 private:
  PathWorkspace& workspace() const;
  // Searches reuse this between calls; a graph is never searched from two
  // threads at once.
  mutable std::unique_ptr<PathWorkspace> workspace_;
};

// ---------------------------------------------------------------------------
// Binary min-heap of nodes whose keys live in the caller's TNODECOST.

class T_Heap {
 public:
  T_Heap() = default;

  void CLEARHEAP();
  void HEAPINSERT(const TNODECOST& W, Node X);
  void HEAPMIN(const TNODECOST& W, Node& X);
  void MOVEUP(const TNODECOST& W, Node X);
  void MOVEDOWN(const TNODECOST& W, Node X);
  bool HEAPISEMPTY() const { return NUM == 0; }
  bool INHEAP(Node X) const { return WHERE[X] != 0; }

  TNODEINFO BODY;   // positions 1..NUM; children of i are 2i and 2i+1
  Node NUM = 0;
  TNODEINFO WHERE;  // position of each member, 0 for a non-member
};

// Node set held as a circular list; FRONT and POP give the most recently
// pushed member (a stack).
class T_PILE_FILE {
 public:
  T_PILE_FILE() = default;

  void CLEAR();
  void PUSH(Node X);
  Node FRONT() const;
  void DEQUEUE(Node& X);
  void POP(Node& X) { DEQUEUE(X); }
  bool SETISEMPTY() const { return NUM == 0; }
  bool INSET(Node X) const { return NEXT[X] != 0; }

  Node LAST = 0;
  TNODEINFO NEXT;
  Node NUM = 0;
};

}  // namespace brisendal
