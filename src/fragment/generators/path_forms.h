#pragma once

// The forms of the path generators: how one label choice of a path is
// written in each direction (nothing separates the pieces of a reading), and
// the template that puts a form on one of the two frames.

#include <string>

#include "fragment/atom_labels.h"
#include "fragment/generators/path_frame.h"

namespace brisendal {

// Atom labels one after the other: x1 x2 ... xn.
void ATOMSREADING(const PathReading& R, bool BACKWARD, std::string& OUT);
// Bond texts one after the other: b1 b2 ... b(n-1); backwards the texts come
// in reverse order, each text unchanged.
void BONDSREADING(const PathReading& R, bool BACKWARD, std::string& OUT);
// Atom and bond labels alternating: x1 b1 x2 ... b(n-1) xn.
void ATOMBONDSREADING(const PathReading& R, bool BACKWARD, std::string& OUT);
// End labels around the distance: h d t.
void PAIRREADING(const PathReading& R, bool BACKWARD, std::string& OUT);
// End labels and end bonds around the distance: h b1 d b(n-1) t.
void PAIRBONDSREADING(const PathReading& R, bool BACKWARD, std::string& OUT);

using ReadingWriter = void (*)(const PathReading& R, bool BACKWARD, std::string& OUT);

// A form on a frame (TAllPath or TShortestPath): which atoms carry labels and
// how a reading is written.
template <class Frame, LabelledAtoms Labels, ReadingWriter Writer>
class TPathForm : public Frame {
 public:
  explicit TPathForm(FragmentVocabulary* S) { this->FFRGLST = S; }

 protected:
  LabelledAtoms LABELLED() const override { return Labels; }
  TAtomBase* LABELTABLE() override { return Labels == LabelledAtoms::None ? nullptr : &FREPA; }
  void READING(const PathReading& R, bool BACKWARD, std::string& OUT) const override {
    Writer(R, BACKWARD, OUT);
  }

 private:
  TAtomSymbol FREPA;  // label table of INITMF
};

}  // namespace brisendal
