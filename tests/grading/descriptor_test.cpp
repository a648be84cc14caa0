/*
 * Exercises sparse descriptor vectors (LRDsc records of index IDX and count CNT) and the metrics
 * over them: Tanimoto, Euclidean distance, dot product, a cosine kernel mapped to [0, 1], a radial
 * kernel and the powered variants. Expected values come from hand-worked tables, a dense
 * index-to-count oracle and full rows summed in ascending position order. LRDSC_CREATION turns a
 * FragmentVocabulary's non-zero counts into records, and LRSMFv2 keeps a list of vectors compared
 * under a numbered metric with SIGMA as its parameter. Floating-point faults are expected as
 * MathError subclasses with fixed messages.
 */
#include "grading/descriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/float_checks.h"

namespace brisendal {
namespace {

using Counts = std::vector<std::pair<int, double>>;  // (index, count) in insertion order

// Records go in the given order, so the vector starts unsorted.
LRDsc make_vector(const Counts& counts) {
  LRDsc v;
  for (const auto& [idx, cnt] : counts) v.ADD(RDsc{idx, cnt});
  return v;
}

// A fragment vocabulary holding `entries` (text, count) in order.
struct Vocabulary : FragmentVocabulary {
  // append refuses a name it already holds, so the entries must be distinct.
  Vocabulary(std::initializer_list<std::pair<const char*, std::int32_t>> entries) {
    for (const auto& [name, count] : entries) append(name, count);
  }
};

// Runs `call` and checks that it raises E with exactly `message`.
template <typename E>
void expect_raises(const std::function<void()>& call, const std::string& message,
                   const std::string& where) {
  // Exceptions not derived from std::exception are not caught and leave the helper.
  try {
    call();
    ADD_FAILURE() << where << ": no exception";
  } catch (const E& e) {
    EXPECT_EQ(std::string(e.what()), message) << where;
  } catch (const std::exception& e) {
    ADD_FAILURE() << where << ": other exception " << e.what();
  }
}

// Dense oracle: both vectors written out as index -> count maps, missing
// indexes counting 0, the sums taken over the union of indexes.
struct DenseOracle {
  double euclid = 0, dot = 0, d11 = 0, d22 = 0;
  // The map merges both vectors by index; an index present in one vector only keeps 0 for the
  // other through the default-constructed pair.
  DenseOracle(const Counts& a, const Counts& b) {
    std::map<int, std::pair<double, double>> all;
    for (const auto& [i, c] : a) all[i].first = c;
    for (const auto& [i, c] : b) all[i].second = c;
    for (const auto& [i, ab] : all) {
      const auto [x, y] = ab;
      euclid += (x - y) * (x - y);
      dot += x * y;
      d11 += x * x;
      d22 += y * y;
    }
    euclid = std::sqrt(euclid);
  }
  // No guard against a zero denominator; callers check it before using this.
  double tanimoto() const { return dot / (d11 + d22 - dot); }
};

TEST(DescriptorMetrics, TableOfVectorPairs) {
  struct Case {
    const char* what;
    Counts a, b;
    double tanimoto, euclid, dot;
  };
  // First row worked: a={1:2,2:1}, b={1:1,3:1} give dot 2, |a|²=5, |b|²=2, so Tanimoto
  // 2/(5+2-2)=0.4 and distance sqrt(1+1+1). The "grew" row: dot 7, |b|²=12, Tanimoto 7/(7+12-7).
  const std::vector<Case> cases = {
      {"two shared of three", {{1, 2}, {2, 1}}, {{1, 1}, {3, 1}}, 0.4, std::sqrt(3.0), 2.0},
      {"identical", {{1, 2}, {2, 1}, {4, 3}}, {{1, 2}, {2, 1}, {4, 3}}, 1.0, 0.0, 14.0},
      {"no overlap", {{1, 1}, {2, 5}}, {{3, 2}, {4, 1}}, 0.0, std::sqrt(31.0), 0.0},
      {"zero counts in common only", {{1, 0}, {2, 4}}, {{1, 0}, {3, 3}}, 0.0, 5.0, 0.0},
      {"student built before the vocabulary grew",
       {{1, 1}, {2, 1}, {3, 0}, {4, 2}, {5, 1}},
       {{1, 1}, {2, 1}, {3, 0}, {4, 2}, {5, 1}, {6, 1}, {7, 0}, {8, 2}},
       7.0 / 12.0,
       std::sqrt(5.0),
       7.0},
      {"unsorted input",
       {{3, 1}, {1, 2}},
       {{2, 1}, {1, 1}, {3, 1}},
       3.0 / 5.0,
       std::sqrt(2.0),
       3.0},
      {"one vector empty", {}, {{1, 2}}, 0.0, 2.0, 0.0},
  };
  for (const Case& c : cases) {
    LRDsc a = make_vector(c.a);
    LRDsc b = make_vector(c.b);
    // The metrics take non-const references because they sort their arguments.
    EXPECT_DOUBLE_EQ(TANDSCL(a, b), c.tanimoto) << c.what;
    EXPECT_DOUBLE_EQ(EUCLIDIANDSCL(a, b), c.euclid) << c.what;
    EXPECT_DOUBLE_EQ(DOTPRODDSCL(a, b), c.dot) << c.what;
    // Symmetric metrics, also with the arguments swapped.
    EXPECT_DOUBLE_EQ(TANDSCL(b, a), c.tanimoto) << c.what;
    EXPECT_DOUBLE_EQ(EUCLIDIANDSCL(b, a), c.euclid) << c.what;
  }
}

TEST(DescriptorMetrics, KernelsOfTheWorkedExample) {
  LRDsc a = make_vector({{1, 2}, {2, 1}});
  LRDsc b = make_vector({{1, 1}, {3, 1}});
  // The cosine is 2/(sqrt5·sqrt2)=2/sqrt10, mapped to (cos+1)/2.
  EXPECT_DOUBLE_EQ(COSKERN(a, b), (2.0 / std::sqrt(10.0) + 1.0) * 0.5);
  // exp(-d²/(2σ²)) with d²=3: σ=1 gives exp(-1.5), σ=2 gives exp(-3/8).
  EXPECT_DOUBLE_EQ(RBF(a, b, 1.0), std::exp(-1.5));
  EXPECT_DOUBLE_EQ(RBF(a, b, 2.0), std::exp(-3.0 / 8.0));
  EXPECT_DOUBLE_EQ(TANDSCLA(a, b, 2.0), 0.4 * 0.4);
  EXPECT_DOUBLE_EQ(COSKERNA(a, b, 0.5), std::sqrt((2.0 / std::sqrt(10.0) + 1.0) * 0.5));
  // Power 1 gives the unpowered value exactly.
  EXPECT_EQ(TANDSCLA(a, b, 1.0), TANDSCL(a, b));
  EXPECT_EQ(COSKERNA(a, b, 1.0), COSKERN(a, b));
}

TEST(DescriptorMetrics, SelfSimilarityIsExactlyOne) {
  LRDsc v = make_vector({{2, 3}, {5, 1}, {1, 7}, {9, 2}});
  // Exact equality: self-comparison must give exactly 1 and 0, not merely close values.
  EXPECT_EQ(TANDSCL(v, v), 1.0);
  EXPECT_EQ(EUCLIDIANDSCL(v, v), 0.0);
  EXPECT_EQ(COSKERN(v, v), 1.0);
  LRDsc copy = make_vector({{2, 3}, {5, 1}, {1, 7}, {9, 2}});
  EXPECT_EQ(TANDSCL(v, copy), 1.0);
}

TEST(DescriptorMetrics, MetricsSortTheirArgumentsInPlace) {
  LRDsc a = make_vector({{3, 1}, {1, 2}, {2, 0}});
  LRDsc b = make_vector({{1, 1}});
  EXPECT_FALSE(a.SORTED());
  // The result is discarded; the call is made for its sorting of both vectors.
  DOTPRODDSCL(a, b);
  EXPECT_TRUE(a.SORTED());
  EXPECT_TRUE(b.SORTED());
  ASSERT_EQ(a.count(), 3);
  EXPECT_EQ(a[0].IDX, 1);
  EXPECT_EQ(a[1].IDX, 2);
  EXPECT_EQ(a[2].IDX, 3);
  // Each count moves with its index: 2 stays with IDX 1.
  EXPECT_EQ(a[0].CNT, 2.0);  // records move whole
  EXPECT_EQ(a[1].CNT, 0.0);
  EXPECT_EQ(a[2].CNT, 1.0);
}

TEST(DescriptorMetrics, FloatingPointFaultsRaise) {
  const std::string invalid = "Invalid floating point operation";
  const std::string zero_divide = "Floating point division by zero";
  const std::string overflow = "Floating point overflow";
  struct Case {
    const char* what;
    Counts a, b;
    std::function<double(LRDsc&, LRDsc&)> metric;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"Tanimoto of two all-zero vectors", {{1, 0}, {2, 0}}, {{1, 0}, {3, 0}}, TANDSCL, invalid},
      {"Tanimoto of two empty vectors", {}, {}, TANDSCL, invalid},
      {"cosine with one all-zero vector", {{1, 1}}, {{1, 0}}, COSKERN, invalid},
      {"radial kernel of width 0",
       {{1, 1}},
       {{1, 2}},
       [](LRDsc& a, LRDsc& b) { return RBF(a, b, 0.0); },
       zero_divide},
      {"radial kernel of width 0 at distance 0",
       {{1, 1}},
       {{1, 1}},
       [](LRDsc& a, LRDsc& b) { return RBF(a, b, 0.0); },
       invalid},
      {"non-integral power of a negative Tanimoto",
       {{1, 1}, {2, 2}},
       {{1, -1}},
       [](LRDsc& a, LRDsc& b) { return TANDSCLA(a, b, 0.5); },
       invalid},
      {"squares beyond the double range", {{1, 1e200}}, {{1, 1}}, EUCLIDIANDSCL, overflow},
  };
  for (const Case& c : cases) {
    LRDsc a = make_vector(c.a);
    LRDsc b = make_vector(c.b);
    // Fresh vectors per case, since each metric call sorts its arguments.
    expect_raises<MathError>([&] { c.metric(a, b); }, c.message, c.what);
  }
  // Negative counts with an integral power are fine: (-1/7)^2.
  LRDsc a = make_vector({{1, 1}, {2, 2}});
  LRDsc b = make_vector({{1, -1}});
  EXPECT_DOUBLE_EQ(TANDSCLA(a, b, 2.0), 1.0 / 49.0);
}

TEST(DescriptorMetrics, PowerRules) {
  struct Case {
    double x, y, expected;
  };
  // Exponent 0 gives 1 for every base, 0 and negatives included; 0 to a positive power is 0;
  // integral exponents allow negative bases; 2^-1074 is the smallest positive subnormal double.
  const std::vector<Case> cases = {
      {5.0, 0.0, 1.0},
      {0.0, 0.0, 1.0},
      {-3.0, 0.0, 1.0},
      {0.0, 2.5, 0.0},
      {0.0, 3.0, 0.0},
      {2.0, 10.0, 1024.0},
      {-2.0, 3.0, -8.0},
      {-2.0, -3.0, -0.125},
      {0.5, -2.0, 4.0},
      {0.4, 1.0, 0.4},
      {4.0, 0.5, 2.0},
      {-1.0, 1e19, 1.0},
      {2.0, -1074.0, 4.9406564584124654e-324},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(raise_to_power(c.x, c.y), c.expected) << c.x << " ^ " << c.y;
  }
  // A non-integral exponent with a positive base matches exp(y·ln x).
  EXPECT_NEAR(raise_to_power(0.4, 0.3), std::exp(0.3 * std::log(0.4)), 1e-15);

  struct Fault {
    double x, y;
    std::string message;
  };
  const std::vector<Fault> faults = {
      {-0.5, 0.5, "Invalid floating point operation"},  // logarithm of a negative number
      {0.0, -2.0, "Floating point division by zero"},   // 1/0, then the product
      {0.0, -0.5, "Floating point division by zero"},   // ln 0
      {10.0, 400.0, "Floating point overflow"},         // repeated product
      {10.0, 400.5, "Floating point overflow"},         // exp
  };
  // The integral exponent 400 overflows in the product, the non-integral 400.5 in exp.
  for (const Fault& f : faults) {
    expect_raises<MathError>([&] { raise_to_power(f.x, f.y); }, f.message,
                             std::to_string(f.x) + " ^ " + std::to_string(f.y));
  }
}

TEST(DescriptorMetrics, MergeWalkAgreesWithDenseOracle) {
  // Indexes 1 to the longer length, each kept with probability 0.6 and a count from -3 to 6; the
  // shuffle leaves ordering to the metrics.
  std::mt19937 rng(20261215);
  std::uniform_int_distribution<int> count(-3, 6);
  std::uniform_int_distribution<int> length(0, 40);
  std::bernoulli_distribution present(0.6);
  for (int round = 0; round < 300; ++round) {
    Counts a, b;
    const int la = length(rng);
    const int lb = length(rng);
    for (int i = 1; i <= std::max(la, lb); ++i) {
      if (i <= la && present(rng)) a.emplace_back(i, count(rng));
      if (i <= lb && present(rng)) b.emplace_back(i, count(rng));
    }
    std::shuffle(a.begin(), a.end(), rng);
    std::shuffle(b.begin(), b.end(), rng);
    const DenseOracle oracle(a, b);
    LRDsc va = make_vector(a);
    LRDsc vb = make_vector(b);
    EXPECT_DOUBLE_EQ(EUCLIDIANDSCL(va, vb), oracle.euclid) << round;
    EXPECT_DOUBLE_EQ(DOTPRODDSCL(va, vb), oracle.dot) << round;
    const double denominator = oracle.d11 + oracle.d22 - oracle.dot;
    // The denominator is 0 when both vectors are empty or all their counts are 0.
    if (denominator != 0.0) {
      EXPECT_DOUBLE_EQ(TANDSCL(va, vb), oracle.tanimoto()) << round;
    } else {
      EXPECT_THROW(TANDSCL(va, vb), MathError) << round;
    }
  }
}

TEST(DescriptorVector, AddClearAndProperties) {
  LRDsc v;
  EXPECT_FALSE(v.SORTED());
  // A fresh vector's property is -1.0e9 and its integer property 0.
  EXPECT_EQ(v.PRP(), -1.0e9);
  EXPECT_EQ(v.IPRP(), 0);
  // ADD returns the position of the new record.
  EXPECT_EQ(v.ADD(RDsc{2, 1.0}), 0);
  EXPECT_EQ(v.ADD(RDsc{1, 3.0}), 1);
  v.DOSORT();
  v.set_PRP(2.5);
  EXPECT_EQ(v.ADD(RDsc{3, 1.0}), 2);
  EXPECT_TRUE(v.SORTED());  // ADD leaves the flag alone
  EXPECT_EQ(v[0].IDX, 1);
  EXPECT_EQ(v[0].CNT, 3.0);
  // CLEAR also drops the sorted flag and resets the property to -1.0e9.
  v.CLEAR();
  EXPECT_EQ(v.count(), 0);
  EXPECT_FALSE(v.SORTED());
  EXPECT_EQ(v.PRP(), -1.0e9);
  expect_raises<ListError>([&] { (void)v[0]; }, "List index (0) out of bounds", "empty vector");
  // The walk needs indexes from 1 up.
  expect_raises<RangeError>(
      [&] {
        // Indexes below 1 are refused with RangeError, naming the index.
        v.ADD(RDsc{0, 1.0});
      },
      "Range check error (IDX = 0)", "index 0");
  expect_raises<RangeError>(
      [&] {
        v.ADD(RDsc{-1, 1.0});
      },
      "Range check error (IDX = -1)", "index -1");
}

TEST(DescriptorCreation, OneRecordPerNonZeroVocabularyEntry) {
  LRDsc v;
  // An empty vocabulary adds no records.
  LRDSC_CREATION(FragmentVocabulary(), v);
  EXPECT_EQ(v.count(), 0);

  // Counts 0, 3, 0, -1: the records of positions 2 and 4 only; the fragment
  // text of a record is the vocabulary's entry IDX - 1.
  const Vocabulary counts = {{"C", 0}, {"C-N", 3}, {"N", 0}, {"O", -1}};
  // Zero counts are skipped and negative ones kept; IDX is the vocabulary position plus 1, so
  // "C-N" at position 1 becomes IDX 2.
  LRDSC_CREATION(counts, v);
  ASSERT_EQ(v.count(), 2);
  EXPECT_EQ(v[0].IDX, 2);
  EXPECT_EQ(v[0].CNT, 3.0);
  EXPECT_EQ(counts[v[0].IDX - 1], "C-N");
  EXPECT_EQ(v[1].IDX, 4);
  EXPECT_EQ(v[1].CNT, -1.0);
  EXPECT_EQ(counts[v[1].IDX - 1], "O");
  EXPECT_FALSE(v.SORTED());

  // Appends: the vector is not emptied first.
  const Vocabulary more = {{"O", -2147483647 - 1}};
  // The minimum int32 count converts exactly to -2147483648.0.
  LRDSC_CREATION(more, v);
  ASSERT_EQ(v.count(), 3);
  EXPECT_EQ(v[2].IDX, 1);
  EXPECT_EQ(v[2].CNT, -2147483648.0);

  // An all-zero vocabulary gives an empty vector.
  LRDsc zeros;
  LRDSC_CREATION(Vocabulary{{"a", 0}, {"b", 0}}, zeros);
  EXPECT_TRUE(zeros.empty());
}

// The full row of a structure's counts, one per vocabulary entry, zeros kept,
// and the metrics over two such rows written out literally: the walk pads the
// shorter row with zeros and sums every position in ascending order.
struct DenseRow {
  std::vector<double> counts;
};

// Positions past the end of a row read as 0.
double dense_at(const DenseRow& r, std::size_t i) { return i < r.counts.size() ? r.counts[i] : 0.0; }

struct DenseSums {
  double euclid_sq = 0, dot = 0, d11 = 0, d22 = 0;
};

DenseSums dense_sums(const DenseRow& a, const DenseRow& b) {
  DenseSums s;
  const std::size_t n = std::max(a.counts.size(), b.counts.size());
  for (std::size_t i = 0; i < n; ++i) {
    const double x = dense_at(a, i);
    const double y = dense_at(b, i);
    const bool in_a = i < a.counts.size();
    const bool in_b = i < b.counts.size();
    // Positions present in both rows add to all four sums; a position in one row only adds its
    // square to the distance and to that row's norm.
    if (in_a && in_b) {
      s.euclid_sq += (x - y) * (x - y);
      s.d11 += x * x;
      s.d22 += y * y;
      s.dot += x * y;
    } else if (in_a) {
      s.euclid_sq += x * x;
      s.d11 += x * x;
    } else {
      s.euclid_sq += y * y;
      s.d22 += y * y;
    }
  }
  return s;
}

// Structures counted one after the other over one growing vocabulary, as a
// request does: each sparse vector must give exactly (bit for bit) the
// numbers of the full rows.
TEST(DescriptorCreation, SparseVectorsGiveExactlyTheNumbersOfFullRows) {
  std::mt19937 rng(20261216);
  for (int request = 0; request < 40; ++request) {
    FragmentVocabulary vocabulary;
    std::vector<LRDsc> sparse;
    std::vector<DenseRow> dense;
    const int structures = 2 + static_cast<int>(rng() % 6);
    for (int s = 0; s < structures; ++s) {
      // Counts start at 0 for each structure while the vocabulary keeps growing, so earlier
      // structures get shorter rows.
      vocabulary.reset_counts();
      const int additions = static_cast<int>(rng() % 60);
      for (int k = 0; k < additions; ++k) {
        // Mostly known fragments, some new ones; weights may cancel to 0.
        const bool fresh = vocabulary.empty() || rng() % 4 == 0;
        // Weights run from -2 to 4, so appends and additions can both carry 0.
        const std::int32_t weight = static_cast<std::int32_t>(rng() % 7) - 2;
        if (fresh) {
          vocabulary.append("F" + std::to_string(vocabulary.count()), weight);
        } else {
          vocabulary.add_to(static_cast<int>(rng() % vocabulary.count()), weight);
        }
      }
      sparse.emplace_back();
      LRDSC_CREATION(vocabulary, sparse.back());
      DenseRow row;
      // counts() holds one value per entry, zeros included, so the row length is the vocabulary
      // size at this structure.
      for (std::int32_t c : vocabulary.counts()) row.counts.push_back(c);
      dense.push_back(row);
    }
    for (int i = 0; i < structures; ++i) {
      for (int j = 0; j < structures; ++j) {
        const DenseSums d = dense_sums(dense[i], dense[j]);
        const DenseSums self_i = dense_sums(dense[i], dense[i]);
        const DenseSums self_j = dense_sums(dense[j], dense[j]);
        LRDsc& a = sparse[i];
        LRDsc& b = sparse[j];
        const std::string where = std::to_string(request) + ": " + std::to_string(i) + " vs " +
                                  std::to_string(j);
        // EXPECT_EQ, not approximate: the sparse walk must give identical doubles.
        EXPECT_EQ(EUCLIDIANDSCL(a, b), std::sqrt(d.euclid_sq)) << where;
        EXPECT_EQ(DOTPRODDSCL(a, b), d.dot) << where;
        const double distance = std::sqrt(d.euclid_sq);
        // The radial kernel written out with σ = 1.5: exp(-d²/(2σ²)).
        EXPECT_EQ(RBF(a, b, 1.5), std::exp(-distance * distance / (1.5 * 1.5 * 2))) << where;
        const double t_den = d.d11 + d.d22 - d.dot;
        if (t_den != 0.0) {
          EXPECT_EQ(TANDSCL(a, b), d.dot / t_den) << where;
        } else {
          // The zero-denominator case must raise InvalidOpError specifically.
          EXPECT_THROW(TANDSCL(a, b), InvalidOpError) << where;
        }
        // The cosine is checked only when both self dot products are non-zero.
        if (self_i.dot != 0.0 && self_j.dot != 0.0) {
          EXPECT_EQ(COSKERN(a, b), (d.dot / std::sqrt(self_i.dot * self_j.dot) + 1.0) * 0.5)
              << where;
        }
      }
    }
  }
}

TEST(DescriptorList, CompareElementsByMetric) {
  LRSMFv2 list;
  // Defaults: metric 1, NORM 1, SIGMA 1.0, SIZEMAX 0.
  EXPECT_EQ(list.METRIC(), 1);
  EXPECT_EQ(list.NORM(), 1);
  EXPECT_EQ(list.SIGMA(), 1.0);
  EXPECT_EQ(list.SIZEMAX(), 0);
  // ADD appends an empty vector that LAST then refers to for LRDSC_CREATION to fill.
  list.ADD();
  const Vocabulary student = {{"a", 2}, {"b", 1}};
  LRDSC_CREATION(student, list.LAST());
  list.ADD();
  const Vocabulary reference = {{"a", 1}, {"b", 0}, {"c", 1}};
  LRDSC_CREATION(reference, list.LAST());
  list.ADD();
  LRDSC_CREATION(student, list.LAST());
  ASSERT_EQ(list.count(), 3);

  // Metric 1 is the Euclidean distance: reference "b" has count 0 and gets no record, so this is
  // the sqrt(3) pair of the worked example; elements 0 and 2 are identical.
  EXPECT_DOUBLE_EQ(list.COMPAREELEMENTS(0, 1), std::sqrt(3.0));
  EXPECT_EQ(list.COMPAREELEMENTS(0, 2), 0.0);
  list.set_METRIC(2);
  // Metric 2 is Tanimoto; with SIGMA 2 it becomes 0.4² = 0.16, so SIGMA acts as the power.
  EXPECT_DOUBLE_EQ(list.COMPAREELEMENTS(0, 1), 0.4);
  EXPECT_EQ(list.COMPAREELEMENTS(2, 0), 1.0);
  list.set_SIGMA(2.0);
  EXPECT_DOUBLE_EQ(list.COMPAREELEMENTS(0, 1), 0.16);
  list.set_METRIC(3);
  // Metric 3 takes SIGMA as the radial width: exp(-3/8) at σ = 2.
  EXPECT_DOUBLE_EQ(list.COMPAREELEMENTS(0, 1), std::exp(-3.0 / 8.0));
  list.set_METRIC(4);
  const double cosine = (2.0 / std::sqrt(10.0) + 1.0) * 0.5;
  // Metric 4 is the cosine kernel raised to SIGMA.
  EXPECT_DOUBLE_EQ(list.COMPAREELEMENTS(1, 0), cosine * cosine);

  expect_raises<ListError>([&] { list.COMPAREELEMENTS(0, 3); }, "List index (3) out of bounds",
                           "index past the end");
  expect_raises<ListError>([&] { list.COMPAREELEMENTS(-1, 0); }, "List index (-1) out of bounds",
                           "negative index");

  list.set_METRIC(7);
  // An unknown metric prints a line to standard output and returns 0 instead of raising.
  testing::internal::CaptureStdout();
  const double unknown = list.COMPAREELEMENTS(0, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "BUG: Metric 7 not implemented\n");
  EXPECT_EQ(unknown, 0.0);

  list.CLEAR();
  EXPECT_EQ(list.count(), 0);
  // On an empty list LAST reports index -1.
  expect_raises<ListError>([&] { list.LAST(); }, "List index (-1) out of bounds", "empty list");
}

TEST(DescriptorList, AllZeroVectorsUnderTanimotoRaise) {
  LRSMFv2 list;
  list.set_METRIC(2);
  const Vocabulary zeros = {{"a", 0}, {"b", 0}};
  list.ADD();
  LRDSC_CREATION(zeros, list.LAST());
  list.ADD();
  LRDSC_CREATION(zeros, list.LAST());
  // Both vectors are empty after creation, so Tanimoto is 0/0.
  expect_raises<InvalidOpError>([&] { list.COMPAREELEMENTS(0, 1); },
                                "Invalid floating point operation", "all-zero vectors");
}

}  // namespace
}  // namespace brisendal
