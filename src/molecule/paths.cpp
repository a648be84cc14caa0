// Path and ring searches on forward-star graphs.
//
// The searches give the paths in a fixed order: arcs are tried in list order
// (neighbours in ascending node number) and equal costs are broken by the tie
// rules of T_Heap. The fast forms below keep exactly those orders; they only
// skip work that cannot change a result (branches that cannot reach the
// target within the bound, clearing tables nobody touched, copying weights).

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "common/console.h"
#include "common/work_budget.h"
#include "molecule/graph.h"
#include "molecule/node_heap.h"
#include "molecule/path_workspace.h"

namespace brisendal {

namespace {

const char* const kNotRooted = "GetPath: la derniere BFS/DFS n'est pas partie de s";

void check_source(Node S, int n) {
  if (S < 1 || S > n) throw RangeError("source node " + std::to_string(S));
}

std::int32_t add_cost(std::int64_t a, std::int64_t b) {
  const std::int64_t s = a + b;
  if (s < std::numeric_limits<std::int32_t>::min() ||
      s > std::numeric_limits<std::int32_t>::max()) {
    throw RangeError("integer overflow");
  }
  return static_cast<std::int32_t>(s);
}

// Dijkstra from S over the workspace copy of the lists, into cost/pred.
// Nodes whose entries it changes are listed in `touched` (their pred was 0).
// It stops once T has been taken and its arcs looked at, or when the heap runs dry.
void dijkstra(PathWorkspace& ws, const std::int32_t* w, Node S, Node T, std::int32_t* cost,
              Node* pred, std::int32_t vmax, std::vector<Node>* touched) {
  const ARCNUM* head = ws.head.data();
  const Node* succ = ws.succ.data();
  NodeHeapView heap{ws.heap_body.data(), ws.heap_where.data(), cost};
  try {
    cost[S] = 0;
    if (touched && pred[S] == 0) touched->push_back(S);
    pred[S] = S;
    heap.insert(S);
    Node x = 0;
    do {
      check_work_budget();
      x = heap.pop();
      const std::int64_t vx = cost[x];
      for (ARCNUM a = head[x], end = head[x + 1]; a < end; ++a) {
        const Node y = succ[a];
        const std::int64_t nd = vx + w[a];
        if (nd < cost[y] && nd <= vmax) {
          cost[y] = add_cost(nd, 0);
          if (touched && pred[y] == 0) touched->push_back(y);
          pred[y] = x;
          if (heap.where[y] != 0) {
            heap.up(y);
          } else {
            heap.insert(y);
          }
        }
      }
    } while (heap.num > 0 && x != T);
  } catch (...) {
    heap.clear();
    throw;
  }
  heap.clear();
}

// Appends to `row` the chain S..T of a predecessor table rooted at S.
void append_chain(const Node* pred, Node S, Node T, std::vector<Node>& row) {
  const std::size_t start = row.size();
  Node x = T;
  std::size_t steps = 0;
  while (x != S) {
    if (x == 0 || ++steps > NODE_LAST) {
      throw E_EXCEPTION_U_GRAPHES(std::string("Unite: U_GRAPHES, Message : ") + kNotRooted);
    }
    row.push_back(x);
    x = pred[x];
  }
  row.push_back(S);
  std::reverse(row.begin() + static_cast<std::ptrdiff_t>(start), row.end());
}

std::uint64_t hash_row(const Node* p, std::size_t len) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::size_t i = 0; i < len; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h ^ len;
}

}  // namespace

// ---------------------------------------------------------------------------
// Workspace

PathWorkspace& T_GRAPHE_LISTE::workspace() const {
  if (!workspace_) workspace_ = std::make_unique<PathWorkspace>();
  workspace_->sync(*this);
  return *workspace_;
}

void PathWorkspace::sync(const T_GRAPHE_LISTE& g) {
  const int n2 = g.NX + g.NY;
  if (n2 > MAXNODE) throw RangeError("node " + std::to_string(n2 + 1));
  const std::size_t heads = static_cast<std::size_t>(n2) + 2;
  const ARCNUM* gh = g.HEAD.data(heads);
  // Unchanged lists: same heads, so the same arcs, and the same targets.
  if (n == n2 && nx == g.NX && ny == g.NY && head.size() == heads &&
      std::memcmp(head.data(), gh, heads * sizeof(ARCNUM)) == 0 &&
      std::memcmp(succ.data(), g.SUCC.data(succ.size()), succ.size() * sizeof(Node)) == 0) {
    return;
  }
  // The arcs the searches read: those of nodes 1..n.
  ARCNUM last_arc = 0;
  for (int x = 1; x <= n2; ++x) {
    if (gh[x + 1] > ARC_TABLE_SIZE) {
      throw RangeError("arc " + std::to_string(gh[x + 1]) + " of node " + std::to_string(x));
    }
    if (gh[x + 1] > 0) last_arc = std::max<ARCNUM>(last_arc, gh[x + 1] - 1);
  }
  if (gh[1] > ARC_TABLE_SIZE) throw RangeError("arc " + std::to_string(gh[1]));
  const std::size_t succs = static_cast<std::size_t>(last_arc) + 1;
  n = -1;  // stays invalid if a check below fails
  head.assign(gh, gh + heads);
  const Node* gs = g.SUCC.data(succs);
  succ.assign(gs, gs + succs);
  for (int x = 1; x <= n2; ++x) {
    for (ARCNUM a = head[x]; a < head[x + 1]; ++a) {
      if (succ[a] < 1 || succ[a] > n2) {
        throw RangeError("arc " + std::to_string(a) + " enters node " + std::to_string(succ[a]));
      }
    }
  }
  contiguous = true;
  for (int x = 1; x <= n2; ++x) contiguous = contiguous && head[x] <= head[x + 1];
  symmetric = true;
  for (int x = 1; x <= n2 && symmetric; ++x) {
    for (ARCNUM a = head[x]; a < head[x + 1] && symmetric; ++a) {
      const Node y = succ[a];
      bool back = false;
      for (ARCNUM b = head[y]; b < head[y + 1]; ++b) {
        if (succ[b] == x) {
          back = true;
          break;
        }
      }
      symmetric = back;
    }
  }
  // Node tables as wide as the graph, at their resting values (no search runs
  // while the workspace is brought in line).
  const std::size_t width = heads;
  if (cost.size() != width) {
    dist_ready.assign(width, 0);
    zero_row.assign(width, 0);
    path.assign(width, 0);
    cursor.assign(width, 0);
    on_path.assign(width, 0);
    cost.assign(width, MAXCOST);
    pred.assign(width, 0);
    heap_body.assign(width, 0);
    heap_where.assign(width, 0);
    root_cost.assign(width, 0);
    // One entry per reported path as well.
    lcp.assign(std::max<std::size_t>(width, static_cast<std::size_t>(MAXPATHNUMBER) + 1), 0);
    dist.clear();
  }
  std::fill(dist_ready.begin(), dist_ready.end(), 0);
  nx = g.NX;
  ny = g.NY;
  n = n2;
}

const std::uint16_t* PathWorkspace::distances_to(Node T) {
  if (!symmetric) return zero_row.data();
  const std::size_t stride = static_cast<std::size_t>(n) + 1;
  if (dist.size() != stride * stride) dist.assign(stride * stride, kFar);
  std::uint16_t* row = dist.data() + static_cast<std::size_t>(T) * stride;
  if (!dist_ready[T]) {
    std::fill(row, row + stride, kFar);
    queue.clear();
    row[T] = 0;
    queue.push_back(T);
    for (std::size_t q = 0; q < queue.size(); ++q) {
      const Node x = queue[q];
      const std::uint16_t dx = static_cast<std::uint16_t>(row[x] + 1);
      for (ARCNUM a = head[x]; a < head[x + 1]; ++a) {
        const Node y = succ[a];
        if (row[y] == kFar) {
          row[y] = dx;
          queue.push_back(y);
        }
      }
    }
    dist_ready[T] = 1;
  }
  return row;
}

bool PathWorkspace::weights_positive(const std::int32_t* w) const {
  // Bit 31 of w | (w - 1), taken unsigned, is set exactly when w <= 0.
  auto bits = [](std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    return u | (u - 1u);
  };
  std::uint32_t acc = 0;
  if (contiguous) {
    const std::int32_t* p = w + head[1];
    const std::size_t count = head[n + 1] - head[1];
    std::uint32_t a0 = 0, a1 = 0, a2 = 0, a3 = 0;
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
      a0 |= bits(p[i]);
      a1 |= bits(p[i + 1]);
      a2 |= bits(p[i + 2]);
      a3 |= bits(p[i + 3]);
    }
    for (; i < count; ++i) a0 |= bits(p[i]);
    acc = a0 | a1 | a2 | a3;
  } else {
    for (int x = 1; x <= n; ++x) {
      for (ARCNUM a = head[x], end = head[x + 1]; a < end; ++a) acc |= bits(w[a]);
    }
  }
  return (acc & 0x80000000u) == 0;
}

void PathWorkspace::reset_search_tables() {
  std::fill(cost.begin(), cost.end(), MAXCOST);
  std::fill(pred.begin(), pred.end(), 0);
  std::fill(heap_where.begin(), heap_where.end(), 0);
  std::fill(cand_heap_where.begin(), cand_heap_where.end(), 0);
  std::fill(on_path.begin(), on_path.end(), 0);
  touched.clear();
}

void PathWorkspace::ensure_candidate_tables() {
  if (cand_cost.size() == kNodes) return;
  cand_cost.assign(kNodes, MAXCOST);
  cand_heap_body.assign(kNodes, 0);
  cand_heap_where.assign(kNodes, 0);
}

// ---------------------------------------------------------------------------
// All simple paths

void T_GRAPHE_LISTE::DFSALLPATH(Node S, Node T, Node& NPATH, TNODEINFO& LEN, NODEMATRIX& PATH,
                                Node LMAX) const {
  PathWorkspace& ws = workspace();
  const int n = ws.n;
  check_source(S, n);
  std::fill(LEN.data() + 1, LEN.data() + n + 1, Node{0});
  NPATH = 0;
  if (S == T) {
    NPATH = 1;
    LEN[1] = 1;
    PATH[1][1] = S;
    return;
  }
  if (T < 1 || T > n) return;
  const std::uint16_t* dt = ws.distances_to(T);
  // No path of at most LMAX atoms can join S to T.
  if (dt[S] == PathWorkspace::kFar || dt[S] + 1 > LMAX) return;

  const ARCNUM* head = ws.head.data();
  const Node* succ = ws.succ.data();
  Node* path = ws.path.data();
  ARCNUM* cursor = ws.cursor.data();
  char* on_path = ws.on_path.data();
  const int lmax = LMAX;
  int c = 1;  // atoms on the current path: path[0..c-1]
  path[0] = S;
  cursor[0] = head[S];
  on_path[S] = 1;
  try {
    while (c > 0) {
      check_work_budget();
      const Node x = path[c - 1];
      bool pushed = false;
      if (x != T && c < lmax) {
        ARCNUM& cur = cursor[c - 1];
        const ARCNUM end = head[x + 1];
        while (cur < end) {
          const Node y = succ[cur++];
          // A branch through y needs c + 1 + dist(y, T) atoms at least.
          if (!on_path[y] && c + 1 + dt[y] <= lmax) {
            on_path[y] = 1;
            path[c] = y;
            cursor[c] = head[y];
            ++c;
            pushed = true;
            break;
          }
        }
      }
      if (!pushed) {
        if (x == T) {
          const Node k = to_node(NPATH + 1);
          NPATH = k;
          LEN[k] = static_cast<Node>(c);
          std::copy(path, path + c, PATH[k].data() + 1);
        }
        on_path[x] = 0;
        --c;
      }
    }
  } catch (...) {
    for (int i = 0; i < c; ++i) on_path[path[i]] = 0;
    throw;
  }
}

// ---------------------------------------------------------------------------
// Ring bonds

ARCNUM T_GRAPHE_LISTE::FINDEDGE(Node T, Node H) const {
  for (ARCNUM a = HEAD[T]; a < HEAD[T + 1]; ++a) {
    if (SUCC[a] == H) return a;
  }
  return MAXARCNUM;
}

void T_GRAPHE_LISTE::GETCIRCUITSEDGES(TARCBOOL& CIRCUIT) const {
  const int n = NX + NY;
  TNODEINFO visited;  // visit number, 0 for an unvisited node
  TNODEINFO father;
  THEAD next;
  for (ARCNUM a = 1; a <= M; ++a) CIRCUIT[a] = false;
  auto flag = [&](Node a, Node b) {
    CIRCUIT[FINDEDGE(a, b)] = true;
    CIRCUIT[FINDEDGE(b, a)] = true;
  };
  int count = 0;
  T_PILE_FILE stack;
  for (int s = 1; s <= n; ++s) {
    if (visited[s] != 0) continue;
    const Node root = static_cast<Node>(s);
    visited[root] = to_node(++count);
    father[root] = root;
    for (int x = 1; x <= n; ++x) next[x] = HEAD[x];
    stack.CLEAR();
    stack.PUSH(root);
    while (!stack.SETISEMPTY()) {
      check_work_budget();
      const Node x = stack.FRONT();
      if (next[x] >= HEAD[x + 1]) {
        Node popped = 0;
        stack.POP(popped);
        continue;
      }
      const ARCNUM a = next[x];
      next[x] = a + 1;
      const Node y = SUCC[a];
      if (visited[y] == 0) {
        visited[y] = to_node(++count);
        father[y] = x;
        stack.PUSH(y);
      } else if (stack.INSET(y) && y != father[x]) {
        // The arc closes a ring: flag it and the tree path back up to y.
        Node upper = x;
        Node lower = y;
        std::size_t steps = 0;
        while (true) {
          flag(upper, lower);
          lower = upper;
          upper = father[upper];
          if (upper == y) {
            flag(upper, lower);
            break;
          }
          if (upper == root || ++steps > NODE_LAST) break;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Shortest distances

void T_GRAPHE_LISTE::DIJHEAP(const TARCCOST& W, Node S, Node T, TNODECOST& V, TNODEINFO& P,
                             std::int32_t VMAX) const {
  check_work_budget();
  PathWorkspace& ws = workspace();
  const int n = ws.n;
  check_source(S, n);
  std::fill(V.data() + 1, V.data() + n + 1, std::int32_t{MAXCOST});
  std::fill(P.data() + 1, P.data() + n + 1, Node{0});
  dijkstra(ws, W.data(ws.succ.size()), S, T, V.data(), P.data(), VMAX, nullptr);
}

// ---------------------------------------------------------------------------
// Equal-cost shortest paths

namespace {

// Puts the caller's weights back, newest change first, on every way out.
class WeightRestore {
 public:
  WeightRestore(std::vector<PathWorkspace::Undo>& log, std::int32_t* w) : log_(log), w_(w) {}
  ~WeightRestore() { restore(); }
  WeightRestore(const WeightRestore&) = delete;
  WeightRestore& operator=(const WeightRestore&) = delete;
  void restore() {
    for (auto it = log_.rbegin(); it != log_.rend(); ++it) w_[it->arc] = it->weight;
    log_.clear();
  }

 private:
  std::vector<PathWorkspace::Undo>& log_;
  std::int32_t* w_;
};

}  // namespace

void T_GRAPHE_LISTE::YENEQ(TARCCOST& W, Node S, Node T, NODEMATRIX& PM, TNODEINFO& PMLAST,
                           TNODECOST& PMV, Node& KMAX, std::int32_t VMAX) const {
  PathWorkspace& ws = workspace();
  const int n = ws.n;
  check_source(S, n);
  std::fill(PMV.data(), PMV.data() + n + 1, std::int32_t{MAXCOST});
  KMAX = 0;
  if (T < 1 || T > n) return;

  const ARCNUM* head = ws.head.data();
  const Node* succ = ws.succ.data();
  std::int32_t* w = W.data(ws.succ.size());
  std::int32_t* cost = ws.cost.data();
  Node* pred = ws.pred.data();
  std::vector<Node>& touched = ws.touched;
  auto reset_touched = [&] {
    for (const Node x : touched) {
      cost[x] = MAXCOST;
      pred[x] = 0;
    }
    touched.clear();
  };
  auto find_arc = [&](Node a, Node b) -> ARCNUM {
    for (ARCNUM e = head[a]; e < head[a + 1]; ++e) {
      if (succ[e] == b) return e;
    }
    return 0;
  };
  auto remove_arc = [&](Node a, Node b) {
    const ARCNUM e = find_arc(a, b);
    if (e == 0) {
      console_line("ERROR in Yen: invalid path through unconnected nodes");
      return;
    }
    ws.undo.push_back({e, w[e]});
    w[e] = MAXCOST;
  };
  auto remove_bond = [&](Node a, Node b) {
    remove_arc(a, b);
    remove_arc(b, a);
  };

  // A target that no path of cost VMAX or less can reach gives nothing: a path
  // of h bonds costs at least h times the smallest weight when none is negative.
  // (Checked only when it can matter: more bonds than the bound.)
  if (ws.symmetric && S != T) {
    const std::uint16_t hops = ws.distances_to(T)[S];
    if (hops == PathWorkspace::kFar) return;
    if (hops > VMAX && ws.weights_positive(w)) return;
  }

  WeightRestore weights(ws.undo, w);
  ws.ensure_candidate_tables();
  NodeHeapView cands{ws.cand_heap_body.data(), ws.cand_heap_where.data(), ws.cand_cost.data()};
  try {
    touched.clear();
    dijkstra(ws, w, S, T, cost, pred, VMAX, &touched);
    // A target never reached keeps MAXCOST: no path, whatever the bound.
    if (cost[T] > VMAX || cost[T] >= MAXCOST) {
      reset_touched();
      return;
    }
    std::vector<Node>& row = ws.row;
    row.clear();
    append_chain(pred, S, T, row);
    if (row.size() > NODE_LAST) throw RangeError("index " + std::to_string(row.size()));
    std::copy(row.begin(), row.end(), PM[1].data() + 1);
    PMLAST[1] = static_cast<Node>(row.size());
    PMV[1] = cost[T];
    reset_touched();

    ws.cand_nodes.clear();
    ws.cand_start.clear();
    ws.cand_len.clear();
    ws.cand_hash.clear();
    ws.cand_held.clear();
    std::int64_t* root_cost = ws.root_cost.data();
    Node* lcp = ws.lcp.data();

    int K = 2;
    for (; K <= MAXPATHNUMBER; ++K) {
      const int prev = K - 1;
      const Node* pp = PM[prev].data();
      const int lp = PMLAST[prev];
      // Cost from S of every atom of the previous path, by the caller's weights.
      root_cost[1] = 0;
      for (int j = 2; j < lp; ++j) {
        const ARCNUM e = find_arc(pp[j - 1], pp[j]);
        root_cost[j] = root_cost[j - 1] + (e != 0 ? w[e] : 0);
      }
      // How many leading atoms each reported path shares with the previous one.
      for (int j = 1; j < K; ++j) {
        const Node* pj = PM[j].data();
        const int lim = std::min<int>(PMLAST[j], lp);
        int k = 0;
        while (k < lim && pj[k + 1] == pp[k + 1]) ++k;
        lcp[j] = static_cast<Node>(k);
      }
      for (int i = 1; i <= lp - 1; ++i) {
        check_work_budget();
        const Node s = pp[i];
        for (int j = 1; j < K; ++j) {
          if (lcp[j] >= i) remove_bond(PM[j][i], PM[j][i + 1]);
        }
        for (int j = 1; j < i; ++j) {
          const Node a = pp[j];
          for (ARCNUM e = head[a]; e < head[a + 1]; ++e) remove_bond(a, succ[e]);
        }
        dijkstra(ws, w, s, T, cost, pred, VMAX, &touched);
        if (cost[T] < MAXCOST) {
          row.assign(pp + 1, pp + i);
          append_chain(pred, s, T, row);
          if (row.size() > NODE_LAST) throw RangeError("index " + std::to_string(row.size()));
          const std::int32_t total = add_cost(root_cost[i], cost[T]);
          const std::uint64_t h = hash_row(row.data(), row.size());
          bool held = false;
          for (std::size_t c = 0; c < ws.cand_len.size() && !held; ++c) {
            held = ws.cand_held[c] && ws.cand_hash[c] == h && ws.cand_len[c] == row.size() &&
                   std::equal(row.begin(), row.end(), ws.cand_nodes.begin() + ws.cand_start[c]);
          }
          if (!held) {
            const Node c = to_node(ws.cand_len.size());
            ws.cand_start.push_back(static_cast<std::uint32_t>(ws.cand_nodes.size()));
            ws.cand_nodes.insert(ws.cand_nodes.end(), row.begin(), row.end());
            ws.cand_len.push_back(static_cast<Node>(row.size()));
            ws.cand_hash.push_back(h);
            ws.cand_held.push_back(1);
            ws.cand_cost[c] = total;
            cands.insert(c);
          }
        }
        reset_touched();
        weights.restore();
      }
      if (cands.num == 0) break;
      const Node c = cands.pop();
      if (ws.cand_cost[c] != PMV[1]) break;
      const Node len = ws.cand_len[c];
      const auto first = ws.cand_nodes.begin() + ws.cand_start[c];
      std::copy(first, first + len, PM[K].data() + 1);
      PMLAST[K] = len;
      PMV[K] = ws.cand_cost[c];
      ws.cand_held[c] = 0;
    }
    KMAX = static_cast<Node>(K - 1);
  } catch (...) {
    cands.clear();
    ws.reset_search_tables();
    throw;
  }
  cands.clear();
}

}  // namespace brisendal
