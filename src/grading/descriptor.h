#pragma once

// Descriptor vectors and their similarity metrics.
//
// A descriptor vector (`LRDsc`) holds the non-zero counts of one structure
// over the fragment vocabulary of its request: one record per fragment the
// structure has, index = vocabulary position + 1 and the count. A fragment's
// text stays in the vocabulary (its name is entry IDX - 1 there). All vectors
// of one grading request go into one `LRSMFv2`, the student answer's first,
// and are compared pairwise with the list's selected metric.
//
// Two vectors line up on their indexes; an index present in one vector only
// counts as 0 in the other. A vector is therefore what the full row of the
// vocabulary's counts would be with every zero left out, and the metrics give
// the very numbers of that full row: the zeros only ever added 0 to a sum.
// A vector costs the fragments its structure has, whatever the vocabulary has
// grown to over the request.
//
// Floating-point faults raise (common/float_checks.h): the Tanimoto of two
// all-zero vectors and the cosine of an all-zero vector are 0/0
// (InvalidOpError), the radial kernel with sigma 0 divides by zero, a
// non-integral power of a negative value takes the logarithm of a negative
// number (InvalidOpError).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fragment/vocabulary.h"

namespace brisendal {

// The property value of a vector that nobody has set.
inline constexpr double DDEFAULT = -1.0e9;

// One descriptor entry.
struct RDsc {
  std::int32_t IDX = 0;  // vocabulary position + 1, at least 1
  double CNT = 0.0;      // the fragment's count in the structure
};

// Order of two records by IDX: 1 when a's is greater, -1 when smaller, 0 when equal.
std::int32_t COMPAREDSCL(const RDsc& a, const RDsc& b) noexcept;

// One descriptor vector; owns its records.
class LRDsc {
 public:
  LRDsc() = default;
  virtual ~LRDsc() = default;
  LRDsc(const LRDsc&) = default;
  LRDsc& operator=(const LRDsc&) = default;

  // Unsorted, property at DDEFAULT, every record released.
  virtual void CLEAR();
  // Marks the vector sorted and sorts its records by ascending IDX.
  void DOSORT();
  // Appends a copy of `item`; returns its position. The sorted flag stays.
  // An index below 1 raises RangeError: the metrics need indexes from 1 up.
  std::int32_t ADD(const RDsc& item);

  int count() const noexcept { return static_cast<int>(items_.size()); }
  bool empty() const noexcept { return items_.empty(); }
  // Checked access: ListError "List index (i) out of bounds".
  const RDsc& operator[](long long index) const;
  const std::vector<RDsc>& items() const noexcept { return items_; }

  bool SORTED() const noexcept { return FSORTED; }
  double PRP() const noexcept { return FPRP; }
  void set_PRP(double value) noexcept { FPRP = value; }
  std::int32_t IPRP() const noexcept { return FIPRP; }
  void set_IPRP(std::int32_t value) noexcept { FIPRP = value; }

 private:
  bool FSORTED = false;
  double FPRP = DDEFAULT;
  std::int32_t FIPRP = 0;
  std::vector<RDsc> items_;
};

// The metrics. Each sorts an argument that is not marked sorted, in place; the
// same vector may be given as both arguments.
double EUCLIDIANDSCL(LRDsc& DSCL1, LRDsc& DSCL2);
double DOTPRODDSCL(LRDsc& DSCL1, LRDsc& DSCL2);
double TANDSCL(LRDsc& DSCL1, LRDsc& DSCL2);
double TANDSCLA(LRDsc& DSCL1, LRDsc& DSCL2, double ALPHA);
double RBF(LRDsc& DSCL1, LRDsc& DSCL2, double SIGMA);
double COSKERN(LRDsc& DSCL1, LRDsc& DSCL2);
double COSKERNA(LRDsc& DSCL1, LRDsc& DSCL2, double SIGMA);

// x raised to the power y: y = 0 gives 1; x = 0 with y > 0 gives 0; an integral
// y gives the repeated product (of 1/x for a negative y); any other y gives
// exp(y * ln x). Power 1 returns x exactly.
double raise_to_power(double x, double y);

// The descriptor vectors of one request, with the selected metric; owns them.
class LRSMFv2 {
 public:
  LRSMFv2() = default;
  virtual ~LRSMFv2() = default;
  LRSMFv2(const LRSMFv2&) = delete;
  LRSMFv2& operator=(const LRSMFv2&) = delete;

  // Frees the vectors from the last to the first; FSIZEMAX := 0.
  virtual void CLEAR();

  // Appends a vector (a new empty one when none is given); returns its position.
  int ADD(std::unique_ptr<LRDsc> vector = std::make_unique<LRDsc>());
  // The last vector; ListError when the list is empty.
  LRDsc& LAST();
  // Checked access: ListError "List index (i) out of bounds".
  LRDsc& operator[](long long index);
  const LRDsc& operator[](long long index) const;
  int count() const noexcept { return static_cast<int>(items_.size()); }

  // The selected metric between vector INDEX1 (first argument) and INDEX2:
  //   1 Euclidean distance, 2 Tanimoto ^ SIGMA, 3 radial kernel of width SIGMA,
  //   4 cosine kernel ^ SIGMA.
  // Any other metric prints "BUG: Metric <n> not implemented" and gives 0.
  double COMPAREELEMENTS(long long INDEX1, long long INDEX2);

  std::int32_t METRIC() const noexcept { return FMETRIC; }
  void set_METRIC(std::int32_t value) noexcept { FMETRIC = value; }
  std::int32_t NORM() const noexcept { return FNORM; }
  void set_NORM(std::int32_t value) noexcept { FNORM = value; }
  double SIGMA() const noexcept { return FSIGMA; }
  void set_SIGMA(double value) noexcept { FSIGMA = value; }
  std::int32_t SIZEMAX() const noexcept { return FSIZEMAX; }

 private:
  std::int32_t FMETRIC = 1;
  std::int32_t FNORM = 1;
  double FSIGMA = 1.0;
  std::int32_t FSIZEMAX = 0;
  std::vector<std::unique_ptr<LRDsc>> items_;
};

// Appends to MOL one record per vocabulary entry whose count is not 0, in
// ascending position: IDX = position + 1, CNT = the entry's count. Entries
// with count 0 get no record (they would count 0 in every metric anyway). MOL
// is not emptied first, and its sorted flag is left as it was.
void LRDSC_CREATION(const FragmentVocabulary& FRAGLIST, LRDsc& MOL);

}  // namespace brisendal
