/*
 * Stores sparse descriptor vectors as records keyed by IDX and computes each metric with one merge
 * walk over two vectors sorted by IDX. An index that appears on one side only pairs with an
 * implicit zero. LRDSC_CREATION builds a vector from a vocabulary's non-zero positions. LRSMFv2
 * owns a request's vectors and dispatches COMPAREELEMENTS to the metric chosen by FMETRIC, with
 * FSIGMA as its parameter. All arithmetic goes through the checked_ helpers, so a floating-point
 * fault raises instead of yielding inf or NaN.
 */
#include "grading/descriptor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "common/console.h"
#include "common/convert.h"
#include "common/error.h"
#include "common/float_checks.h"

namespace brisendal {

namespace {

[[noreturn]] void throw_list_index(long long index) {
  throw ListError("List index (" + std::to_string(index) + ") out of bounds");
}

// The merge walk over two vectors sorted by index. Calls common(a, b) for an
// index in both, first(a) for one in the first only, second(b) for one in the
// second only. A vector whose items are used up stands as the end marker.
template <typename Common, typename First, typename Second>
void merge_walk(LRDsc& v1, LRDsc& v2, Common common, First first, Second second) {
  // The walk relies on ascending IDX. When one vector is passed as both arguments, the first sort
  // also marks the second, and a and b then alias the same records, so every record reaches
  // common.
  if (!v1.SORTED()) v1.DOSORT();
  if (!v2.SORTED()) v2.DOSORT();
  const std::vector<RDsc>& a = v1.items();
  const std::vector<RDsc>& b = v2.items();
  std::size_t i = 0;
  std::size_t j = 0;
  // Each step advances i, j or both, so the loop takes at most a.size()+b.size() steps.
  while (i < a.size() || j < b.size()) {
    if (i == a.size()) {
      second(b[j++]);
    } else if (j == b.size()) {
      first(a[i++]);
    } else if (a[i].IDX == b[j].IDX) {
      common(a[i++], b[j++]);
    } else if (a[i].IDX < b[j].IDX) {
      first(a[i++]);
    } else {
      second(b[j++]);
    }
  }
}

// checked_mul makes an overflowing square raise.
double square(double x) { return checked_mul(x, x); }

// The repeated product x^n, n >= 1, by squaring; never squares past the last
// factor needed, so no intermediate overflows unless the result does.
double integral_power(double x, std::uint64_t n) {
  // For example, n=5 (binary 101): result=x, then base becomes x^2 and x^4, and result=x*x^4. The
  // loop stops before squaring again.
  double result = 1.0;
  double base = x;
  while (true) {
    if (n & 1U) result = checked_mul(result, base);
    n >>= 1U;
    if (n == 0) break;
    base = checked_mul(base, base);
  }
  return result;
}

}  // namespace

std::int32_t COMPAREDSCL(const RDsc& a, const RDsc& b) noexcept {
  if (a.IDX > b.IDX) return 1;
  if (a.IDX < b.IDX) return -1;
  return 0;
}

void LRDsc::CLEAR() {
  FSORTED = false;
  FPRP = DDEFAULT;
  items_.clear();
}

void LRDsc::DOSORT() {
  FSORTED = true;
  // stable_sort keeps records with the same IDX in the order they were added.
  std::stable_sort(items_.begin(), items_.end(),
                   [](const RDsc& a, const RDsc& b) { return COMPAREDSCL(a, b) < 0; });
}

std::int32_t LRDsc::ADD(const RDsc& item) {
  // The check runs before the push, so a rejected record leaves the vector unchanged.
  if (item.IDX < 1) throw RangeError("IDX = " + std::to_string(item.IDX));
  items_.push_back(item);
  return static_cast<std::int32_t>(items_.size() - 1);
}

const RDsc& LRDsc::operator[](long long index) const {
  if (index < 0 || index >= static_cast<long long>(items_.size())) throw_list_index(index);
  return items_[static_cast<std::size_t>(index)];
}

double EUCLIDIANDSCL(LRDsc& DSCL1, LRDsc& DSCL2) {
  double sum = 0.0;
  merge_walk(
      DSCL1, DSCL2,
      [&](const RDsc& a, const RDsc& b) {
        // For example, a={(1,2),(3,1)} and b={(1,1),(2,2)} give (2-1)^2 + 2^2 + 1^2 = 6, so the
        // distance is sqrt(6).
        sum = checked_add(sum, square(checked_sub(a.CNT, b.CNT)));
      },
      [&](const RDsc& a) { sum = checked_add(sum, square(a.CNT)); },
      [&](const RDsc& b) { sum = checked_add(sum, square(b.CNT)); });
  return checked_sqrt(sum);
}

double DOTPRODDSCL(LRDsc& DSCL1, LRDsc& DSCL2) {
  double sum = 0.0;
  merge_walk(
      DSCL1, DSCL2,
      [&](const RDsc& a, const RDsc& b) { sum = checked_add(sum, checked_mul(a.CNT, b.CNT)); },
      [](const RDsc&) {}, [](const RDsc&) {});
  return sum;
}

double TANDSCL(LRDsc& DSCL1, LRDsc& DSCL2) {
  double d11 = 0.0;
  double d22 = 0.0;
  double d12 = 0.0;
  merge_walk(
      DSCL1, DSCL2,
      [&](const RDsc& a, const RDsc& b) {
        d11 = checked_add(d11, square(a.CNT));
        d22 = checked_add(d22, square(b.CNT));
        d12 = checked_add(d12, checked_mul(a.CNT, b.CNT));
      },
      [&](const RDsc& a) { d11 = checked_add(d11, square(a.CNT)); },
      [&](const RDsc& b) { d22 = checked_add(d22, square(b.CNT)); });
  // Tanimoto is d12/(d11+d22-d12). With the vectors in the example above, d11=5, d22=5 and d12=2,
  // giving 2/8 = 0.25.
  return checked_div(d12, checked_sub(checked_add(d11, d22), d12));
}

double TANDSCLA(LRDsc& DSCL1, LRDsc& DSCL2, double ALPHA) {
  return raise_to_power(TANDSCL(DSCL1, DSCL2), ALPHA);
}

double RBF(LRDsc& DSCL1, LRDsc& DSCL2, double SIGMA) {
  const double d = EUCLIDIANDSCL(DSCL1, DSCL2);
  // width is 2*SIGMA^2, so the kernel is exp(-d^2/(2*SIGMA^2)); identical vectors (d=0) give 1.
  const double width = checked_mul(checked_mul(SIGMA, SIGMA), 2.0);
  return checked_exp(checked_div(checked_mul(-d, d), width));
}

double COSKERN(LRDsc& DSCL1, LRDsc& DSCL2) {
  const double d12 = DOTPRODDSCL(DSCL1, DSCL2);
  // The self dot products are the squared norms.
  const double d11 = DOTPRODDSCL(DSCL1, DSCL1);
  const double d22 = DOTPRODDSCL(DSCL2, DSCL2);
  const double cosine = checked_div(d12, checked_sqrt(checked_mul(d11, d22)));
  // Maps a cosine in [-1, 1] onto [0, 1]; for example, orthogonal vectors (cosine 0) give 0.5.
  return checked_mul(checked_add(cosine, 1.0), 0.5);
}

double COSKERNA(LRDsc& DSCL1, LRDsc& DSCL2, double SIGMA) {
  return raise_to_power(COSKERN(DSCL1, DSCL2), SIGMA);
}

double raise_to_power(double x, double y) {
  // NaN is rejected before any comparison, since every comparison with NaN is false.
  if (std::isnan(x) || std::isnan(y)) throw InvalidOpError();
  if (y == 0.0) return 1.0;
  if (x == 0.0 && y > 0.0) return 0.0;
  if (std::isfinite(y) && y == std::trunc(y)) {
    // 2^63 and beyond: every such double is even, so the sign of x drops out.
    constexpr double two_to_63 = 9223372036854775808.0;
    const double magnitude = std::fabs(y);
    if (magnitude < two_to_63) {
      const auto n = static_cast<std::uint64_t>(magnitude);
      // A negative y uses 1/x; x=0 then raises in checked_div. For example, x=-2, y=-3 gives base
      // -0.5, n=3, and the result -0.125.
      const double base = y < 0.0 ? checked_div(1.0, x) : x;
      return integral_power(base, n);
    }
    // An integral y of 2^63 or more is even, so ln|x| gives the right result for a negative x as
    // well.
    return checked_exp(checked_mul(y, checked_ln(std::fabs(x))));
  }
  return checked_exp(checked_mul(y, checked_ln(x)));
}

// Only the vectors and FSIZEMAX are reset; the metric, norm and sigma settings are kept.
void LRSMFv2::CLEAR() {
  while (!items_.empty()) items_.pop_back();
  FSIZEMAX = 0;
}

int LRSMFv2::ADD(std::unique_ptr<LRDsc> vector) {
  // An explicit null is replaced by an empty vector, so LAST and operator[] always have a vector
  // to dereference.
  if (!vector) vector = std::make_unique<LRDsc>();
  items_.push_back(std::move(vector));
  return static_cast<int>(items_.size() - 1);
}

LRDsc& LRSMFv2::LAST() {
  // An empty list is reported as index -1.
  if (items_.empty()) throw_list_index(-1);
  return *items_.back();
}

LRDsc& LRSMFv2::operator[](long long index) {
  if (index < 0 || index >= static_cast<long long>(items_.size())) throw_list_index(index);
  return *items_[static_cast<std::size_t>(index)];
}

const LRDsc& LRSMFv2::operator[](long long index) const {
  if (index < 0 || index >= static_cast<long long>(items_.size())) throw_list_index(index);
  return *items_[static_cast<std::size_t>(index)];
}

double LRSMFv2::COMPAREELEMENTS(long long INDEX1, long long INDEX2) {
  // Both indexes are checked before any metric runs; the metric may sort either vector in place.
  LRDsc& first = (*this)[INDEX1];
  LRDsc& second = (*this)[INDEX2];
  switch (FMETRIC) {
    case 1:
      return EUCLIDIANDSCL(first, second);
    case 2:
      return TANDSCLA(first, second, FSIGMA);
    case 3:
      return RBF(first, second, FSIGMA);
    case 4:
      return COSKERNA(first, second, FSIGMA);
    default:
      console_line("BUG: Metric " + format_int(FMETRIC) + " not implemented");
      return 0.0;
  }
}

void LRDSC_CREATION(const FragmentVocabulary& FRAGLIST, LRDsc& MOL) {
  // nonzero_positions is ascending, so the appended records come in ascending IDX.
  for (const int i : FRAGLIST.nonzero_positions()) {
    RDsc record;
    // Position 0 becomes IDX 1, which meets ADD's rule that IDX is at least 1.
    record.IDX = i + 1;
    record.CNT = static_cast<double>(FRAGLIST.COUNT(i));
    MOL.ADD(record);
  }
}

}  // namespace brisendal
