#pragma once

// Fragmentation scheme: one DefFrg record per scheme entry, the scheme words of
// the XML attributes and their family codes, and the reader TXMLFrg of the
// scheme file.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"

namespace brisendal {

// One entry of a fragmentation scheme. The member initialisers are those of
// INITDEFFRG (family 0, every flag off, both colour texts "Default"); the
// scheme reader sets its own defaults (family 255).
struct DefFrg {
  std::uint8_t FRGTYPE = 0;   // family code 0..10; 255: no family
  std::uint8_t LMIN = 0;      // smallest fragment size, in atoms
  std::uint8_t LMAX = 0;      // largest fragment size, in atoms
  std::uint8_t MARKATOM = 0;  // marked-atom rule
  std::uint8_t DYNBND = 0;    // dynamic-bond rule
  bool DOALLWAYS = false;     // all simple paths instead of shortest paths
  bool EQFUZAT = false;       // read, never used
  bool USEFORMALCHARGE = false;
  bool USERADICAL = false;
  bool USEISOTOPE = false;
  bool ATOMPAIRS = false;     // pair form of the family
  bool STRICTFRG = false;     // strict mode of the generator
  bool GETATOMFRG = false;    // read, never used
  bool CYCLE = false;         // ring bonds get "." appended
  std::string COLORAFIELDS = "Default";  // atom colour terms, ";"-separated
  std::string COLORBFIELDS = "Default";  // bond colour field name

  bool operator==(const DefFrg&) const = default;
};

using PDEFFRG = DefFrg*;  // non-owning

// Family code of an entry whose words select no family.
inline constexpr std::uint8_t NOFAMILY = 255;

// Resets every one-byte field to 0 and both colour texts to "Default".
void INITDEFFRG(DefFrg& AF);
void INITDEFFRG(PDEFFRG PF);

// Scheme words, exact and case-sensitive; any other text gives the last member.
// A scheme file that exists but cannot be opened or read (too many open
// files, an input/output error, no permission, a directory or a FIFO in its
// place): the machine's failure, not the scheme's, so no other scheme may
// stand in for it. Class name "EInOutError", status 503.
class ESchemeFileUnreadable : public Error {
 public:
  explicit ESchemeFileUnreadable(const std::string& message);
};

enum class ENUMTOPFRG : std::uint8_t { E, I, II, III, UNKTOPFRG };
enum class ENUMCOLATM : std::uint8_t { A, Ph, Ep, Ba, NoCA, UNKCOLATM };
enum class ENUMCOLBND : std::uint8_t { B, NoCB, UNKCOLBND };
enum class ENUMEXTTOPFRG : std::uint8_t { FX, NoFX, UNKFX };
// Declared with the scheme words; nothing reads it.
enum class ENUMOPTFRG : std::uint8_t { P, R, AP, FC, MA, MP, SF, AD, OD, NOOPT, UNKOPTFRG };

ENUMTOPFRG STRTOTOPFRG(std::string_view word);
ENUMCOLATM STRTOCOLATM(std::string_view word);
ENUMCOLBND STRTOCOLBND(std::string_view word);
ENUMEXTTOPFRG STRTOEXTTOPFRG(std::string_view word);
std::string_view TOPFRGTOSTR(ENUMTOPFRG w);
std::string_view COLATMTOSTR(ENUMCOLATM w);
std::string_view COLBNDTOSTR(ENUMCOLBND w);
std::string_view EXTTOPFRGTOSTR(ENUMEXTTOPFRG w);

// Family code of a word combination (first matching row of the family table);
// NOFAMILY when no row matches. Only topology II consults the extension word.
std::uint8_t FAMILYCODE(ENUMTOPFRG top, ENUMCOLATM atm, ENUMCOLBND bnd, ENUMEXTTOPFRG ext);

// Reader of a scheme file: a "Fragmentations" root holding a "Header" and a
// run of "Fragmentation" elements. Usage:
//   TXMLFrg r(name, true); r.READFRAGMENTATIONS();
//   while (!r.STOP()) { DefFrg d; r.READFRAGMENTATION(&d); use(d); r.NEXTFRAGMENTATION(); }
// Every failure is an exception; the few that the scheme format names also
// write a console line "XML read error at node: ..." first. A file that is
// missing raises EFOpenError; one that exists but cannot be opened or read
// raises ESchemeFileUnreadable.
class TXMLFrg {
 public:
  // No document; STOP is true.
  TXMLFrg();
  // TXMLFrg(S, S, B).
  TXMLFrg(const std::string& S, bool B);
  // B true: parses the file S (an unreadable or malformed file raises here);
  // B false: write mode on a new empty document, written to S by FINALIZE.
  TXMLFrg(const std::string& S, const std::string& SP, bool B);
  ~TXMLFrg();
  TXMLFrg(const TXMLFrg&) = delete;
  TXMLFrg& operator=(const TXMLFrg&) = delete;

  // Positions the reader on the first entry (reads the header on the way).
  void READFRAGMENTATIONS();
  // Fills *PF from the current entry; the caller provides the record.
  void READFRAGMENTATION(PDEFFRG PF);
  void READFRAGMENTATION(DefFrg& F) { READFRAGMENTATION(&F); }
  // Moves to the next entry, or sets STOP.
  void NEXTFRAGMENTATION();
  // Writes the document in write mode, then frees it. Idempotent.
  void FINALIZE();

  bool RW() const noexcept { return FRW; }
  const std::string& FILENAME() const noexcept { return FFILENAME; }
  const std::string& LOF() const noexcept { return FLOF; }
  bool BSTRICTFRG() const noexcept { return FBSTRICTFRG; }
  bool STOP() const noexcept { return FSTOP; }
  const std::string& USEHDR() const noexcept { return FUSEHDR; }

  // Writes the console line "XML read error at node: " + W1, then raises
  // Error("*** ERROR: " + W2 + " ***").
  [[noreturn]] static void XMLREADERROR(const std::string& W1, const std::string& W2);

 private:
  void READHEADER();

  struct Document;  // the parsed document and the current nodes
  std::unique_ptr<Document> FDOC;
  bool FRW = true;
  std::string FFILENAME;
  std::string FLOF;
  bool FBSTRICTFRG = false;
  bool FOWNDOC = true;
  bool FSTOP = true;
  std::string FUSEHDR;
};

}  // namespace brisendal
