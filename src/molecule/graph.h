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
// Fixed-size tables, indexed from 0, zero-filled, every index checked.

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
    return static_cast<Derived*>(this)->data()[static_cast<std::size_t>(i)];
  }
  template <std::integral I>
  const T& operator[](I i) const {
    check(i);
    return static_cast<const Derived*>(this)->data()[static_cast<std::size_t>(i)];
  }

 private:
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
  std::array<T, N> data_{};
};

// Held on the heap (tables of arc size or 335 x 335): a value type whose copy
// is deep; a moved-from table keeps its own storage (moves copy).
template <typename T, std::size_t N>
class HeapTable : public CheckedIndex<HeapTable<T, N>, T, N> {
 public:
  HeapTable() : data_(std::make_unique<T[]>(N)) {}
  HeapTable(const HeapTable& other) : data_(std::make_unique<T[]>(N)) {
    std::copy(other.data_.get(), other.data_.get() + N, data_.get());
  }
  HeapTable& operator=(const HeapTable& other) {
    if (this != &other) std::copy(other.data_.get(), other.data_.get() + N, data_.get());
    return *this;
  }
  ~HeapTable() = default;

  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  void fill(const T& v) { std::fill(data_.get(), data_.get() + N, v); }

  friend bool operator==(const HeapTable& a, const HeapTable& b) {
    return std::equal(a.data_.get(), a.data_.get() + N, b.data_.get());
  }

 private:
  std::unique_ptr<T[]> data_;
};

using TNODEINFO = FixedTable<Node, NODE_TABLE_SIZE>;           // one node per node
using TNODECOST = FixedTable<std::int32_t, NODE_TABLE_SIZE>;   // one cost per node
using THEAD = FixedTable<ARCNUM, NODE_TABLE_SIZE>;             // first arc of each node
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
