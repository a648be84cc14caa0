/*
 * Tests the graph layer's limits and small containers: checked node and arc conversions, and
 * index-checked tables whose large forms hold their data by handle. It covers the indexed binary
 * heap T_Heap keyed by an outside cost table, the stack-like set T_PILE_FILE, and the forward-star
 * graph T_GRAPHE_LISTE. It also covers GETPATH's walk back along a predecessor table. expect_error
 * checks errors by both message and class_name, so changing either text fails a test.
 */
#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

#include "molecule/graph.h"

namespace brisendal {
namespace {

// Runs f and requires an exception of type E whose what() and class_name() both match. A normal
// return is reported as a failure; an exception of another type escapes and gtest reports the test
// as failed.
template <typename E, typename F>
void expect_error(F&& f, const std::string& message, const std::string& class_name) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const E& e) {
    EXPECT_EQ(e.what(), message);
    EXPECT_EQ(e.class_name(), class_name);
  }
}

// Drains the heap through HEAPMIN, which writes the least-cost member into x and removes it. w
// must be the table the members were inserted with.
std::vector<Node> pop_all(T_Heap& heap, const TNODECOST& w) {
  std::vector<Node> out;
  while (!heap.HEAPISEMPTY()) {
    Node x = 0;
    heap.HEAPMIN(w, x);
    out.push_back(x);
  }
  return out;
}

// Nodes run 0..334, one past MAXNODE, and arcs reach 66601, one past MAXARCNUM. The message for
// 65541 shows the full int is checked, not a 16-bit truncation that would read 5.
TEST(GraphLimits, ConversionsAreChecked) {
  EXPECT_EQ(to_node(0), 0);
  EXPECT_EQ(to_node(334), 334);
  EXPECT_EQ(to_arcnum(66601), 66601u);
  expect_error<RangeError>([] { to_node(335); }, "Range check error (node 335)", "ERangeError");
  expect_error<RangeError>([] { to_node(-1); }, "Range check error (node -1)", "ERangeError");
  expect_error<RangeError>([] { to_node(65536 + 5); }, "Range check error (node 65541)",
                           "ERangeError");
  expect_error<RangeError>([] { to_arcnum(66602); }, "Range check error (arc 66602)",
                           "ERangeError");
  EXPECT_EQ(MAXNODE, 333);
  EXPECT_EQ(MAXARCNUM, 66600);
  EXPECT_EQ(MAXCOST, 32767);
  EXPECT_EQ(MAXPATHNUMBER, 20);
}

// TNODEINFO accepts 0..334 and TARCCOST up to 66601. NODEMATRIX checks both its row and its column
// index.
TEST(GraphLimits, TableIndexesAreChecked) {
  TNODEINFO row;
  row[334] = 7;
  EXPECT_EQ(row[334], 7);
  expect_error<RangeError>([&] { row[335] = 1; }, "Range check error (index 335 outside 0..334)",
                           "ERangeError");
  expect_error<RangeError>([&] { (void)row[-1]; }, "Range check error (index -1 outside 0..334)",
                           "ERangeError");
  TARCCOST w;
  w[66601] = 3;
  EXPECT_THROW(w[66602] = 1, RangeError);
  NODEMATRIX paths;
  paths[334][334] = 9;
  EXPECT_THROW(paths[335][0] = 1, RangeError);
  EXPECT_THROW(paths[0][335] = 1, RangeError);
  // Big tables start zero-filled, copy deeply and compare by content.
  COSTMATRIX a;
  EXPECT_EQ(a[200][200], 0);
  a[3][4] = 5;
  COSTMATRIX b = a;
  b[3][4] = 6;
  EXPECT_EQ(a[3][4], 5);
  EXPECT_FALSE(a == b);
  COSTMATRIX c = std::move(a);
  EXPECT_EQ(c[3][4], 5);
}

// Each large table is at most two pointers in size, so its contents live in a separate allocation.
// These static_asserts fail the build rather than the test; SUCCEED only records the pass.
TEST(GraphLimits, BigTablesLiveOnTheHeap) {
  // A thread's stack never holds a 335 x 335 table or an arc-sized one.
  static_assert(sizeof(NODEMATRIX) <= 2 * sizeof(void*));
  static_assert(sizeof(COSTMATRIX) <= 2 * sizeof(void*));
  static_assert(sizeof(TARCCOST) <= 2 * sizeof(void*));
  static_assert(sizeof(TARCBOOL) <= 2 * sizeof(void*));
  static_assert(sizeof(TSUCC) <= 2 * sizeof(void*));
  static_assert(sizeof(T_GRAPHE_LISTE) < 4096);
  SUCCEED();
}

// w is never written, and the result relies on all five keys being equal. After 5 leaves, the last
// member 9 moves to the root and a sift never swaps equal keys, giving 5, 9, 8, 7, 6.
TEST(Heap, EqualKeysLeaveInTieOrder) {
  TNODECOST w;
  T_Heap heap;
  heap.CLEARHEAP();
  for (Node x = 5; x <= 9; ++x) heap.HEAPINSERT(w, x);
  EXPECT_EQ(pop_all(heap, w), (std::vector<Node>{5, 9, 8, 7, 6}));
}

// Keys are 4,2,2,7,1,2,9,2 for nodes 1..8. After 5 (key 1) leaves, node 4 sinks and finds children
// 2 and 3 both at key 2; the left child wins, so 2 pops next. Later 6 stays at the root over 3,
// because only a strictly smaller key swaps. The ties leave as 2, 8, 6, 3.
TEST(Heap, OrdersByKeyAndLeftChildWinsTies) {
  TNODECOST w;
  const std::int32_t keys[] = {0, 4, 2, 2, 7, 1, 2, 9, 2};
  for (int x = 1; x <= 8; ++x) w[x] = keys[x];
  T_Heap heap;
  for (Node x = 1; x <= 8; ++x) heap.HEAPINSERT(w, x);
  EXPECT_EQ(pop_all(heap, w), (std::vector<Node>{5, 2, 8, 6, 3, 1, 4, 7}));
}

// Re-inserting member 3 after its key fell to 0 changes neither NUM nor the order. Only MOVEUP(3)
// lifts it to the root and sets WHERE[3] to 1, so a caller that lowers a key must call MOVEUP.
TEST(Heap, InsertOfMemberChangesNothingUntilMoveUp) {
  TNODECOST w;
  w[1] = 1;
  w[2] = 2;
  w[3] = 3;
  T_Heap heap;
  for (Node x = 1; x <= 3; ++x) heap.HEAPINSERT(w, x);
  w[3] = 0;
  heap.HEAPINSERT(w, 3);
  EXPECT_EQ(heap.NUM, 3);
  EXPECT_EQ(heap.BODY[1], 1);
  heap.MOVEUP(w, 3);
  EXPECT_EQ(heap.BODY[1], 3);
  EXPECT_EQ(heap.WHERE[3], 1);
  EXPECT_EQ(pop_all(heap, w), (std::vector<Node>{3, 1, 2}));
}

// Node 0 is inserted, reported by INHEAP and popped in key order like any other node.
TEST(Heap, NodeZeroIsAMemberLikeAnyOther) {
  TNODECOST w;
  w[0] = 5;
  w[1] = 3;
  T_Heap heap;
  heap.HEAPINSERT(w, 0);
  heap.HEAPINSERT(w, 1);
  EXPECT_TRUE(heap.INHEAP(0));
  EXPECT_EQ(pop_all(heap, w), (std::vector<Node>{1, 0}));
}

// After the only member leaves, INHEAP is false for every node 0..NODE_LAST. A further HEAPMIN
// raises instead of writing x.
TEST(Heap, EmptyHeapRaises) {
  TNODECOST w;
  T_Heap heap;
  heap.HEAPINSERT(w, 4);
  Node x = 0;
  heap.HEAPMIN(w, x);
  EXPECT_EQ(x, 4);
  EXPECT_TRUE(heap.HEAPISEMPTY());
  for (Node y = 0; y <= NODE_LAST; ++y) EXPECT_FALSE(heap.INHEAP(y));
  expect_error<E_EXCEPTION_HEAP>([&] { heap.HEAPMIN(w, x); },
                                 "Unite: U_BASE_GRAPHES, Methode : HeapMin, Message : tas vide",
                                 "E_EXCEPTION_HEAP");
}

// 334 members fit; inserting NODE_LAST as the 335th raises RangeError and leaves NUM and
// membership unchanged.
TEST(Heap, CapacityIs334Members) {
  TNODECOST w;
  T_Heap heap;
  for (Node x = 0; x < NODE_LAST; ++x) heap.HEAPINSERT(w, x);
  EXPECT_EQ(heap.NUM, 334);
  EXPECT_THROW(heap.HEAPINSERT(w, NODE_LAST), RangeError);
  EXPECT_EQ(heap.NUM, 334);
  EXPECT_FALSE(heap.INHEAP(NODE_LAST));
}

// MOVEDOWN and MOVEUP on a non-member return without adding it or disturbing the real member.
TEST(Heap, MoveOfNonMemberDoesNotHang) {
  TNODECOST w;
  w[1] = 1;
  w[2] = 5;
  T_Heap heap;
  heap.HEAPINSERT(w, 1);
  heap.MOVEDOWN(w, 2);
  heap.MOVEUP(w, 2);
  EXPECT_FALSE(heap.INHEAP(2));
  EXPECT_EQ(pop_all(heap, w), (std::vector<Node>{1}));
}

// Pushing member 7 again is ignored, so NUM stays 3. FRONT and POP take the newest member, and
// DEQUEUE takes from the same end. After 9 is popped and 4 pushed, draining gives 4, 7, 5 and
// leaves NEXT[LAST] at 0.
TEST(PileFile, PopsMostRecentFirstAndIgnoresMembers) {
  T_PILE_FILE stack;
  stack.CLEAR();
  stack.PUSH(5);
  stack.PUSH(7);
  stack.PUSH(9);
  stack.PUSH(7);
  EXPECT_EQ(stack.NUM, 3);
  EXPECT_TRUE(stack.INSET(7));
  EXPECT_EQ(stack.FRONT(), 9);
  std::vector<Node> out;
  Node x = 0;
  stack.POP(x);
  out.push_back(x);
  stack.PUSH(4);
  while (!stack.SETISEMPTY()) {
    stack.DEQUEUE(x);
    out.push_back(x);
  }
  EXPECT_EQ(out, (std::vector<Node>{9, 4, 7, 5}));
  EXPECT_EQ(stack.NEXT[stack.LAST], 0);
  EXPECT_FALSE(stack.INSET(5));
}

// POP's expected message names DeQueue. CLEAR on a non-empty set makes FRONT and DEQUEUE raise
// again.
TEST(PileFile, EmptySetRaises) {
  T_PILE_FILE fresh;
  expect_error<E_EXCEPTION_PILE_FILE>(
      [&] { (void)fresh.FRONT(); },
      "Unite: U_BASE_GRAPHES, Methode : Front, Message : ensemble vide", "E_EXCEPTION_PILE_FILE");
  Node x = 0;
  expect_error<E_EXCEPTION_PILE_FILE>(
      [&] { fresh.POP(x); }, "Unite: U_BASE_GRAPHES,Methode : DeQueue, Message : ensemble vide",
      "E_EXCEPTION_PILE_FILE");
  fresh.PUSH(3);
  fresh.CLEAR();
  EXPECT_THROW((void)fresh.FRONT(), E_EXCEPTION_PILE_FILE);
  EXPECT_THROW(fresh.DEQUEUE(x), E_EXCEPTION_PILE_FILE);
}

// Same capacity rule as the heap: the 335th push raises and changes nothing.
TEST(PileFile, CapacityIs334Members) {
  T_PILE_FILE stack;
  for (Node x = 0; x < NODE_LAST; ++x) stack.PUSH(x);
  EXPECT_EQ(stack.NUM, 334);
  EXPECT_THROW(stack.PUSH(NODE_LAST), RangeError);
  EXPECT_FALSE(stack.INSET(NODE_LAST));
  EXPECT_EQ(stack.NUM, 334);
}

// A graph with no behaviour of its own beyond the list form.
T_GRAPHE_LISTE chain_graph(int n) {
  // HEAD[x] is the first arc of node x, and HEAD[n+1] closes the last list. Each node lists its
  // lower neighbour, then its upper one. For n = 4 the arcs are 1->2, 2->1, 2->3, 3->2, 3->4,
  // 4->3, so M is 6.
  T_GRAPHE_LISTE g;
  g.ECRIRE_NX(n);
  ARCNUM arc = 1;
  for (int x = 1; x <= n; ++x) {
    g.ECRIRE_HEAD(x, arc);
    if (x > 1) g.ECRIRE_SUCC(arc++, x - 1);
    if (x < n) g.ECRIRE_SUCC(arc++, x + 1);
  }
  g.ECRIRE_HEAD(n + 1, arc);
  g.ECRIRE_M(arc - 1);
  return g;
}

// A fresh graph reads zero everywhere. NX beyond MAXNODE+1, M beyond MAXARCNUM+1 and a successor
// of 400 raise.
TEST(Graph, NewGraphIsEmptyAndUsableAsBase) {
  static_assert(std::has_virtual_destructor_v<T_GRAPHE>);
  static_assert(std::is_abstract_v<T_GRAPHE>);
  T_GRAPHE_LISTE g;
  EXPECT_EQ(g.LIRE_NX(), 0);
  EXPECT_EQ(g.LIRE_NY(), 0);
  EXPECT_EQ(g.LIRE_M(), 0u);
  for (int x = 0; x <= NODE_LAST; ++x) EXPECT_EQ(g.LIRE_HEAD(x), 0u);
  EXPECT_EQ(g.LIRE_SUCC(66601), 0);
  EXPECT_EQ(g.GRAPHLOOPS(), 0);
  EXPECT_THROW(g.ECRIRE_NX(MAXNODE + 2), RangeError);
  EXPECT_THROW(g.ECRIRE_M(MAXARCNUM + 2), RangeError);
  EXPECT_THROW(g.ECRIRE_SUCC(1, 400), RangeError);
}

// Rewriting arc 1 to 1->3 in h leaves g's arc 1 at 2; assigning h back then copies the change.
TEST(Graph, CopyIsDeep) {
  T_GRAPHE_LISTE g = chain_graph(4);
  T_GRAPHE_LISTE h = g;
  h.ECRIRE_SUCC(1, 3);
  EXPECT_EQ(g.LIRE_SUCC(1), 2);
  EXPECT_EQ(h.LIRE_NX(), 4);
  EXPECT_EQ(h.LIRE_M(), 6u);
  g = h;
  EXPECT_EQ(g.LIRE_SUCC(1), 3);
}

// In chain_graph(3) node 2 owns arc 2 (to 1) and arc 3 (to 3). Rewriting arc 3 to 2 lists node 2
// among its own neighbours, which GRAPHLOOPS counts.
TEST(Graph, LoopsCountsNodesListedAmongTheirOwnNeighbours) {
  T_GRAPHE_LISTE g = chain_graph(3);
  EXPECT_EQ(g.GRAPHLOOPS(), 0);
  g.ECRIRE_SUCC(3, 2);  // node 2's first arc now points to itself
  EXPECT_EQ(g.GRAPHLOOPS(), 1);
}

// ERROR raises E_EXCEPTION_U_GRAPHES with the unit name placed before the message.
TEST(Graph, ErrorCarriesTheUnitName) {
  T_GRAPHE_LISTE g;
  expect_error<E_EXCEPTION_U_GRAPHES>([&] { g.ERROR("abc"); }, "Unite: U_GRAPHES, Message : abc",
                                      "E_EXCEPTION_U_GRAPHES");
}

// GETPATH walks father from t back to s, 8 -> 5 -> 3, where father[3] = 3 marks the root. It
// writes the path from index 1 in source-to-target order and sets last to its length. When t
// equals s it gives one entry. An unvisited t gives last 0 and leaves path untouched.
TEST(GetPath, FollowsThePredecessorChain) {
  T_GRAPHE_LISTE g;
  TNODEINFO father;
  father[3] = 3;
  father[5] = 3;
  father[8] = 5;
  TNODEINFO path;
  Node last = 99;
  g.GETPATH(3, 8, father, path, last);
  EXPECT_EQ(last, 3);
  EXPECT_EQ(path[1], 3);
  EXPECT_EQ(path[2], 5);
  EXPECT_EQ(path[3], 8);

  g.GETPATH(3, 3, father, path, last);
  EXPECT_EQ(last, 1);
  EXPECT_EQ(path[1], 3);

  TNODEINFO before = path;
  g.GETPATH(3, 9, father, path, last);  // 9 never visited
  EXPECT_EQ(last, 0);
  EXPECT_TRUE(path == before);
}

// s must be its own father entry; father[2] = 1 shows the last search did not start from 2, so
// GETPATH raises.
TEST(GetPath, TableNotRootedAtSourceRaises) {
  T_GRAPHE_LISTE g;
  TNODEINFO father;
  father[2] = 1;
  TNODEINFO path;
  Node last = 0;
  expect_error<E_EXCEPTION_U_GRAPHES>(
      [&] { g.GETPATH(2, 2, father, path, last); },
      "Unite: U_GRAPHES, Message : GetPath: la derniere BFS/DFS n'est pas partie de s",
      "E_EXCEPTION_U_GRAPHES");
}

// The walk must end at s. A cycle that avoids s, or a chain that hits an unset entry after the
// target, raises instead of looping.
TEST(GetPath, ChainThatNeverReachesTheSourceRaisesInsteadOfLooping) {
  T_GRAPHE_LISTE g;
  TNODEINFO path;
  Node last = 0;
  TNODEINFO cycle;  // 1 is the source; 4 -> 5 -> 6 -> 4 never reaches it
  cycle[1] = 1;
  cycle[4] = 5;
  cycle[5] = 6;
  cycle[6] = 4;
  EXPECT_THROW(g.GETPATH(1, 4, cycle, path, last), E_EXCEPTION_U_GRAPHES);
  TNODEINFO dead_end;  // 7 -> 8 -> 0
  dead_end[1] = 1;
  dead_end[7] = 8;
  EXPECT_THROW(g.GETPATH(1, 7, dead_end, path, last), E_EXCEPTION_U_GRAPHES);
}

}  // namespace
}  // namespace brisendal
