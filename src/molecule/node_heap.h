#pragma once

// The binary min-heap of nodes behind T_Heap and the searches, over raw
// tables: members and positions within 0..NODE_LAST, keys in the caller's
// table. Order and tie rules: a member climbs only above a strictly greater
// key, and on the way down the right child is taken only when strictly
// smaller than the left one. Private to the molecule library.

#include <cstdint>
#include <string>

#include "common/error.h"
#include "molecule/graph.h"

namespace brisendal {

struct NodeHeapView {
  Node* body;
  Node* where;
  const std::int32_t* key;
  int num = 0;

  void insert(Node x) {
    if (where[x] != 0) return;
    if (num + 1 > NODE_LAST) throw RangeError("node " + std::to_string(num + 1));
    ++num;
    body[num] = x;
    where[x] = static_cast<Node>(num);
    up(x);
  }
  void up(Node x) {
    int i = where[x];
    const std::int32_t k = key[x];
    while (i > 1 && key[body[i / 2]] > k) {
      body[i] = body[i / 2];
      where[body[i]] = static_cast<Node>(i);
      i /= 2;
    }
    body[i] = x;
    where[x] = static_cast<Node>(i);
  }
  void down(Node x) {
    const std::int32_t k = key[x];
    int i = where[x];
    int j = 2 * i;
    if (j < num && key[body[j + 1]] < key[body[j]]) ++j;
    while (j <= num && key[body[j]] < k) {
      body[i] = body[j];
      where[body[i]] = static_cast<Node>(i);
      i = j;
      j = 2 * i;
      if (j < num && key[body[j + 1]] < key[body[j]]) ++j;
    }
    body[i] = x;
    where[x] = static_cast<Node>(i);
  }
  Node pop() {
    const Node x = body[1];
    where[x] = 0;
    --num;
    if (num > 0) {
      const Node last = body[num + 1];
      body[1] = last;
      where[last] = 1;
      down(last);
    }
    return x;
  }
  // Leaves every position at 0 for the next user.
  void clear() {
    for (int i = 1; i <= num; ++i) where[body[i]] = 0;
    num = 0;
  }
};

}  // namespace brisendal
