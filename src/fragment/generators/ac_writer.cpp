#include "fragment/generators/ac_writer.h"

#include <algorithm>
#include <charconv>


namespace brisendal {

namespace {

// The placeholder of a position that receives no label ("§").
constexpr std::string_view kNoLabel = "\xC2\xA7";

bool needs_quotes(std::string_view item) {
  for (const char c : item) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 32 || c == '"' || c == ',') return true;
  }
  return false;
}

void append_number(std::string& out, std::int32_t v) {
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Builds the path string of one path in one combination into `out`.
void path_string(std::string& out, const TIPathHolder& path, const TSPathHolder& texts, ACForm form,
                 const ACBondTexts& bonds) {
  out.clear();
  out.push_back('(');
  const std::size_t n = path.atom_count();
  switch (form) {
    case ACForm::AtomPath:
      for (std::size_t i = 1; i <= n; ++i) out += texts.SPATH[i];
      break;
    case ACForm::BondPath:
      for (std::size_t i = 1; i < n; ++i) out += bonds.bond_text(path.IPATH[i], path.IPATH[i + 1]);
      break;
    case ACForm::AtomBondPath:
      for (std::size_t i = 1; i < n; ++i) {
        out += texts.SPATH[i];
        out += bonds.bond_text(path.IPATH[i], path.IPATH[i + 1]);
      }
      if (n >= 1) out += texts.SPATH[n];
      break;
    case ACForm::AtomPair:
      if (n >= 1) out += texts.SPATH[1];
      append_number(out, path.ICST);
      if (n >= 1) out += texts.SPATH[n];
      break;
    case ACForm::BondPair:
      if (n >= 1) out += texts.SPATH[1];
      // A one-atom path has no bond: both bond texts stay empty, as in (C0C).
      if (n >= 2) out += bonds.bond_text(path.IPATH[1], path.IPATH[2]);
      append_number(out, path.ICST);
      if (n >= 2) out += bonds.bond_text(path.IPATH[n], path.IPATH[n - 1]);
      if (n >= 1) out += texts.SPATH[n];
      break;
  }
  out.push_back(')');
}

}  // namespace

void append_delimited(std::string& out, std::string_view item) {
  if (!needs_quotes(item)) {
    out += item;
    return;
  }
  out.push_back('"');
  for (const char c : item) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

std::string DELIMITEDTEXT(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back(',');
    append_delimited(out, items[i]);
  }
  return out;
}

void WRITEACHOLDER(const TIACHolder& holder, const std::vector<Node>& atoms, Node ACID, ACForm form,
                   const AtomLabels& labels, std::int32_t IW, const ACBondTexts& bonds,
                   std::vector<ACLine>& TSL, ACWriterWork& work) {
  // The atoms whose alternatives combine: the atom list, or the centre alone in
  // the bond form, which labels no position.
  work.labelled.clear();
  if (form == ACForm::BondPath) {
    work.labelled.push_back(ACID);
  } else {
    work.labelled.assign(atoms.begin(), atoms.end());
  }
  const bool pair_form = form == ACForm::AtomPair || form == ACForm::BondPair;
  const bool labels_positions = form != ACForm::BondPath;

  if (work.slot.size() < labels.size()) work.slot.assign(labels.size(), -1);
  for (std::size_t k = 0; k < work.labelled.size(); ++k) {
    const Node a = work.labelled[k];
    if (a >= labels.size() || labels[a].empty()) {
      // An atom without any label alternative: no text for this key.
      for (std::size_t r = 0; r < k; ++r) work.slot[work.labelled[r]] = -1;
      return;
    }
    work.slot[a] = static_cast<int>(k);
  }
  work.choice.assign(work.labelled.size(), 0);

  // Label rows shaped like the paths, "§" where no label goes.
  TSACHolder& comb = work.combination;
  comb.LSPATHHOLDER.resize(holder.LIPATHHOLDER.size());
  for (std::size_t p = 0; p < holder.LIPATHHOLDER.size(); ++p) {
    auto& row = comb.LSPATHHOLDER[p].SPATH;
    const std::size_t len = holder.LIPATHHOLDER[p].IPATH.size();
    row.resize(len);
    for (auto& s : row) s.assign(kNoLabel);
  }
  work.items.resize(holder.LIPATHHOLDER.size());

  for (;;) {
    // Fill the label rows of this combination.
    comb.AC.assign(kNoLabel);
    if (const int s = ACID < work.slot.size() ? work.slot[ACID] : -1; s >= 0) {
      comb.AC = labels[ACID][static_cast<std::size_t>(work.choice[static_cast<std::size_t>(s)])];
    }
    if (labels_positions) {
      for (std::size_t p = 0; p < holder.LIPATHHOLDER.size(); ++p) {
        const auto& ipath = holder.LIPATHHOLDER[p].IPATH;
        auto& row = comb.LSPATHHOLDER[p].SPATH;
        const std::size_t n = ipath.size() - 1;
        for (std::size_t w = 1; w <= n; ++w) {
          if (pair_form && w != 1 && w != n) continue;
          const int s = work.slot[ipath[w]];
          if (s >= 0) row[w] = labels[ipath[w]][static_cast<std::size_t>(work.choice[static_cast<std::size_t>(s)])];
        }
      }
    }
    // Write it: the sorted path strings, then ",x" and the centre's label.
    for (std::size_t p = 0; p < holder.LIPATHHOLDER.size(); ++p) {
      path_string(work.items[p], holder.LIPATHHOLDER[p], comb.LSPATHHOLDER[p], form, bonds);
    }
    std::sort(work.items.begin(), work.items.end());
    ACLine line;
    for (std::size_t i = 0; i < work.items.size(); ++i) {
      if (i > 0) line.text.push_back(',');
      append_delimited(line.text, work.items[i]);
    }
    line.text += ",x";
    line.text += comb.AC;
    line.weight = IW;
    TSL.push_back(std::move(line));

    // Next combination: the first labelled atom varies fastest.
    std::size_t k = 0;
    for (; k < work.labelled.size(); ++k) {
      const Node a = work.labelled[k];
      if (++work.choice[k] < static_cast<int>(labels[a].size())) break;
      work.choice[k] = 0;
    }
    if (k == work.labelled.size()) break;
  }
  for (const Node a : work.labelled) work.slot[a] = -1;
}

}  // namespace brisendal
