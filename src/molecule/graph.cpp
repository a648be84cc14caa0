#include "molecule/graph.h"

#include "molecule/node_heap.h"
#include "molecule/path_workspace.h"

namespace brisendal {

void throw_table_index(long long index, std::size_t size) {
  throw RangeError("index " + std::to_string(index) + " outside 0.." + std::to_string(size - 1));
}

// ---------------------------------------------------------------------------
// T_GRAPHE

void T_GRAPHE::ERROR(const std::string& MSG) const {
  throw E_EXCEPTION_U_GRAPHES("Unite: U_GRAPHES, Message : " + MSG);
}

void T_GRAPHE::GETPATH(Node S, Node T, const TNODEINFO& FATHER, TNODEINFO& PATH,
                       Node& LAST) const {
  static const char* const not_rooted = "GetPath: la derniere BFS/DFS n'est pas partie de s";
  if (FATHER[S] != S) ERROR(not_rooted);
  LAST = 0;
  if (FATHER[T] == 0) return;
  // The chain from T back to S, collected in reverse. A chain that meets
  // node 0, or runs longer than any path can be, never reaches S.
  T_PILE_FILE stack;
  stack.CLEAR();
  Node x = T;
  std::size_t steps = 0;
  while (x != S) {
    if (x == 0 || ++steps > NODE_LAST) ERROR(not_rooted);
    stack.PUSH(x);
    x = FATHER[x];
  }
  stack.PUSH(S);
  while (!stack.SETISEMPTY()) {
    Node y = 0;
    stack.POP(y);
    PATH[LAST + 1] = y;
    ++LAST;
  }
}

// ---------------------------------------------------------------------------
// T_GRAPHE_LISTE

T_GRAPHE_LISTE::T_GRAPHE_LISTE() = default;

T_GRAPHE_LISTE::T_GRAPHE_LISTE(const T_GRAPHE_LISTE& other)
    : T_GRAPHE(other), HEAD(other.HEAD), SUCC(other.SUCC), M(other.M) {}

T_GRAPHE_LISTE& T_GRAPHE_LISTE::operator=(const T_GRAPHE_LISTE& other) {
  if (this != &other) {
    T_GRAPHE::operator=(other);
    HEAD = other.HEAD;
    SUCC = other.SUCC;
    M = other.M;
    workspace_.reset();
  }
  return *this;
}

T_GRAPHE_LISTE::~T_GRAPHE_LISTE() = default;

Node T_GRAPHE_LISTE::GRAPHLOOPS() const {
  const int n = NX + NY;
  int loops = 0;
  for (int x = 1; x <= n; ++x) {
    for (ARCNUM a = HEAD[x]; a < HEAD[x + 1]; ++a) {
      if (SUCC[a] == x) {
        ++loops;
        break;
      }
    }
  }
  return to_node(loops);
}

// ---------------------------------------------------------------------------
// T_Heap

void T_Heap::CLEARHEAP() {
  NUM = 0;
  WHERE.fill(0);
}

namespace {

// The heap's tables seen through the raw heap; x is checked by the caller.
NodeHeapView view(T_Heap& h, const TNODECOST& W) {
  return NodeHeapView{h.BODY.data(), h.WHERE.data(), W.data(), h.NUM};
}

}  // namespace

void T_Heap::HEAPINSERT(const TNODECOST& W, Node X) {
  if (WHERE[X] != 0) return;  // (the checked read also checks X)
  NodeHeapView v = view(*this, W);
  v.insert(X);
  NUM = static_cast<Node>(v.num);
}

void T_Heap::MOVEUP(const TNODECOST& W, Node X) {
  // A node that is not a member has no place to climb from.
  if (WHERE[X] == 0) return;
  view(*this, W).up(X);
}

void T_Heap::MOVEDOWN(const TNODECOST& W, Node X) {
  // Without this guard a non-member would spin at position 0 for ever.
  if (WHERE[X] == 0) return;
  view(*this, W).down(X);
}

void T_Heap::HEAPMIN(const TNODECOST& W, Node& X) {
  if (NUM == 0) {
    throw E_EXCEPTION_HEAP("Unite: U_BASE_GRAPHES, Methode : HeapMin, Message : tas vide");
  }
  NodeHeapView v = view(*this, W);
  X = v.pop();
  NUM = static_cast<Node>(v.num);
}

// ---------------------------------------------------------------------------
// T_PILE_FILE

void T_PILE_FILE::CLEAR() {
  NUM = 0;
  NEXT.fill(0);
}

void T_PILE_FILE::PUSH(Node X) {
  if (NEXT[X] != 0) return;
  const Node num = to_node(NUM + 1);
  if (NUM == 0) {
    NEXT[X] = X;
    LAST = X;
  } else {
    NEXT[X] = NEXT[LAST];
    NEXT[LAST] = X;
  }
  NUM = num;
}

Node T_PILE_FILE::FRONT() const {
  if (NUM == 0) {
    throw E_EXCEPTION_PILE_FILE("Unite: U_BASE_GRAPHES, Methode : Front, Message : ensemble vide");
  }
  return NEXT[LAST];
}

void T_PILE_FILE::DEQUEUE(Node& X) {
  if (NUM == 0) {
    throw E_EXCEPTION_PILE_FILE(
        "Unite: U_BASE_GRAPHES,Methode : DeQueue, Message : ensemble vide");
  }
  X = NEXT[LAST];
  NEXT[LAST] = NEXT[X];
  NEXT[X] = 0;
  NUM = static_cast<Node>(NUM - 1);
}

}  // namespace brisendal
