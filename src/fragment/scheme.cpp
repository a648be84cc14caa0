/*
 * Maps the scheme words to their enumerators and family codes, and implements TXMLFrg, which reads
 * a scheme file with pugixml. The constructor reads the whole file through read_scheme_file and
 * parses it; READFRAGMENTATIONS must run next, then READFRAGMENTATION fills a DefFrg from the
 * current Fragmentation element and NEXTFRAGMENTATION steps along its siblings until STOP.
 * Document keeps the raw text so node offsets become line numbers in messages. FINALIZE, also run
 * by the destructor, saves the document only in write mode.
 */
#include "fragment/scheme.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <array>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <pugixml.hpp>
#include <system_error>

#include "common/console.h"
#include "common/convert.h"

namespace brisendal {

void INITDEFFRG(DefFrg& AF) { AF = DefFrg{}; }

// A null record raises an Error instead of being dereferenced.
void INITDEFFRG(PDEFFRG PF) {
  if (PF == nullptr) throw Error("Access violation: INITDEFFRG on a missing record");
  INITDEFFRG(*PF);
}

ESchemeFileUnreadable::ESchemeFileUnreadable(const std::string& message)
    : Error(message, "EInOutError", 503) {}

namespace {

std::string error_text(int err) { return std::system_category().message(err); }

// Closes a descriptor when its reader is done, however it ends.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  // The guard closes whatever it holds, so it is built only from a descriptor open returned;
  // copying is deleted so the close happens once.
  ~FileDescriptor() { ::close(fd_); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The whole text of the scheme file S. Only a file that is not there is
// missing; any other failure to open or read it is the machine's. The open
// never blocks (a FIFO in its place is refused, not waited on).
std::string read_scheme_file(const std::string& S) {
  // O_NONBLOCK keeps the open from waiting for a FIFO writer; O_CLOEXEC keeps the descriptor out
  // of programs started by exec; O_NOCTTY stops a terminal from becoming the controlling one.
  const int fd = ::open(S.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    // errno is saved at once, since building the message below may change it.
    const int err = errno;
    // Only these two count as a missing file; no permission, too many open files and the like
    // become ESchemeFileUnreadable.
    if (err == ENOENT || err == ENOTDIR)
      throw Error("Cannot open file \"" + S + "\"", "EFOpenError");
    throw ESchemeFileUnreadable("Cannot open file \"" + S + "\": " + error_text(err));
  }
  // From here on every throw closes the descriptor through this guard.
  const FileDescriptor file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    throw ESchemeFileUnreadable("Cannot read file \"" + S + "\": " + error_text(errno));
  }
  // Opening a directory read-only can succeed, so fstat is what catches it; the message uses the
  // EISDIR text.
  if (S_ISDIR(info.st_mode)) {
    throw ESchemeFileUnreadable("Cannot read file \"" + S + "\": " + error_text(EISDIR));
  }
  // FIFOs, devices and sockets are refused here.
  if (!S_ISREG(info.st_mode)) {
    throw ESchemeFileUnreadable("Cannot read file \"" + S + "\": not a regular file");
  }
  std::string text;
  char buffer[65536];
  while (true) {
    // Zero bytes ends the file and returns the text; an interrupted read is retried; any other
    // failure raises.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return text;
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    throw ESchemeFileUnreadable("Cannot read file \"" + S + "\": " + error_text(errno));
  }
}

// Word i names the enumerator of value i, so the order must follow the enums; the count N is the
// value of each UNK member.
constexpr std::array<std::string_view, 4> kTopWords = {"E", "I", "II", "III"};
constexpr std::array<std::string_view, 5> kAtmWords = {"A", "Ph", "Ep", "Ba", "NoCA"};
constexpr std::array<std::string_view, 2> kBndWords = {"B", "NoCB"};
constexpr std::array<std::string_view, 2> kExtWords = {"FX", "NoFX"};

// Exact, case-sensitive match; an unmatched word such as "ii" gives N, the UNK member.
template <typename E, std::size_t N>
E word_to_member(const std::array<std::string_view, N>& words, std::string_view word) {
  for (std::size_t i = 0; i < N; ++i) {
    if (words[i] == word) return static_cast<E>(i);
  }
  return static_cast<E>(N);
}

// Out-of-range values, such as the UNK members, give an empty view.
template <std::size_t N>
std::string_view member_to_word(const std::array<std::string_view, N>& words, std::size_t i) {
  return i < N ? words[i] : std::string_view();
}

}  // namespace

ENUMTOPFRG STRTOTOPFRG(std::string_view word) { return word_to_member<ENUMTOPFRG>(kTopWords, word); }
ENUMCOLATM STRTOCOLATM(std::string_view word) { return word_to_member<ENUMCOLATM>(kAtmWords, word); }
ENUMCOLBND STRTOCOLBND(std::string_view word) { return word_to_member<ENUMCOLBND>(kBndWords, word); }
ENUMEXTTOPFRG STRTOEXTTOPFRG(std::string_view word) {
  return word_to_member<ENUMEXTTOPFRG>(kExtWords, word);
}
std::string_view TOPFRGTOSTR(ENUMTOPFRG w) { return member_to_word(kTopWords, static_cast<std::size_t>(w)); }
std::string_view COLATMTOSTR(ENUMCOLATM w) { return member_to_word(kAtmWords, static_cast<std::size_t>(w)); }
std::string_view COLBNDTOSTR(ENUMCOLBND w) { return member_to_word(kBndWords, static_cast<std::size_t>(w)); }
std::string_view EXTTOPFRGTOSTR(ENUMEXTTOPFRG w) {
  return member_to_word(kExtWords, static_cast<std::size_t>(w));
}

std::uint8_t FAMILYCODE(ENUMTOPFRG top, ENUMCOLATM atm, ENUMCOLBND bnd, ENUMEXTTOPFRG ext) {
  // Position of the atom/bond combination within a topology: A+NoCB, NoCA+B, A+B.
  int combination = -1;
  if (atm == ENUMCOLATM::A && bnd == ENUMCOLBND::NoCB) combination = 0;
  if (atm == ENUMCOLATM::NoCA && bnd == ENUMCOLBND::B) combination = 1;
  // Any other pair, such as Ph with B or an unknown word, leaves combination -1.
  if (atm == ENUMCOLATM::A && bnd == ENUMCOLBND::B) combination = 2;
  switch (top) {
    case ENUMTOPFRG::E:
      return 0;
    case ENUMTOPFRG::I:
      if (combination >= 0) return static_cast<std::uint8_t>(1 + combination);
      return NOFAMILY;
    case ENUMTOPFRG::II:
      if (combination < 0) return NOFAMILY;
      // An unknown extension word leaves topology II without a family.
      if (ext == ENUMEXTTOPFRG::NoFX) return static_cast<std::uint8_t>(4 + combination);
      if (ext == ENUMEXTTOPFRG::FX) return static_cast<std::uint8_t>(7 + combination);
      return NOFAMILY;
    case ENUMTOPFRG::III:
      return 10;
    default:
      return NOFAMILY;
  }
}

// ---------------------------------------------------------------------------
// Scheme file reader

struct TXMLFrg::Document {
  pugi::xml_document doc;
  std::string text;  // the file as read, to turn node offsets into line numbers
  pugi::xml_node FROOT;
  pugi::xml_node FFRGNODE;

  int line_of(const pugi::xml_node& node) const {
    const std::ptrdiff_t offset = node.offset_debug();
    if (offset < 0) return 0;
    const auto end = text.begin() + std::min<std::ptrdiff_t>(offset, static_cast<std::ptrdiff_t>(text.size()));
    return 1 + static_cast<int>(std::count(text.begin(), end, '\n'));
  }
};

namespace {

// The name with its extension (after the last "." of the last path segment)
// replaced by `ext`; a name without extension gets `ext` appended.
std::string change_extension(const std::string& name, const std::string& ext) {
  // Both separators count. "dir.v1/scheme" has its dot before the slash, so it becomes
  // "dir.v1/scheme.hdr"; "a/s.xml" becomes "a/s.hdr".
  const auto slash = name.find_last_of("/\\");
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + ext;
  return name.substr(0, dot) + ext;
}

// A text node's value; anything else is an invalid cast.
std::string text_of(const pugi::xml_node& node, const std::string& where) {
  // Only text and CDATA nodes pass; an element there raises EInvalidCast.
  if (node.type() != pugi::node_pcdata && node.type() != pugi::node_cdata) {
    throw Error("Invalid class typecast: " + where + " is not a text node", "EInvalidCast");
  }
  return node.value();
}

// Integer attribute: an optional sign and decimal digits with a value 0..255.
std::uint8_t byte_value(const pugi::xml_attribute& a) {
  return parse_int<std::uint8_t>(a.value());
}

bool bool_value(const pugi::xml_attribute& a) {
  const std::string_view v = a.value();
  // Any text try_parse_bool rejects raises ConvertError quoting it.
  if (auto b = try_parse_bool(v)) return *b;
  throw ConvertError("\"" + std::string(v) + "\" is not a valid boolean.");
}

}  // namespace

TXMLFrg::TXMLFrg() = default;

TXMLFrg::TXMLFrg(const std::string& S, bool B) : TXMLFrg(S, S, B) {}

// In write mode FDOC holds an empty document. FLOF starts as SP with ".hdr" and is replaced by
// READHEADER and by any entry's text.
TXMLFrg::TXMLFrg(const std::string& S, const std::string& SP, bool B)
    : FRW(B), FFILENAME(S), FLOF(change_extension(SP, ".hdr")), FOWNDOC(true), FSTOP(false) {
  auto d = std::make_unique<Document>();
  if (B) {
    // Reading comes first, so a missing or unreadable file raises EFOpenError or
    // ESchemeFileUnreadable rather than a parse error.
    d->text = read_scheme_file(S);
    // Comments and processing instructions never become nodes; whitespace-only
    // text between elements is dropped.
    const pugi::xml_parse_result r =
        d->doc.load_buffer(d->text.data(), d->text.size(), pugi::parse_default, pugi::encoding_auto);
    // The parser's own allocation failure is the machine's, not a malformed file.
    if (r.status == pugi::status_out_of_memory) throw std::bad_alloc();
    // The line of a parse error counts newlines before the parser's offset, clamped to the text
    // length.
    if (!r) {
      const auto end = d->text.begin() +
                       std::clamp<std::ptrdiff_t>(r.offset, 0, static_cast<std::ptrdiff_t>(d->text.size()));
      const int line = 1 + static_cast<int>(std::count(d->text.begin(), end, '\n'));
      throw Error(S + ": " + r.description() + " on line " + std::to_string(line), "EDOMParseError");
    }
  }
  // FDOC is set only after a successful parse; if anything throws earlier, the unique_ptr frees
  // the partial document.
  FDOC = std::move(d);
}

TXMLFrg::~TXMLFrg() {
  try {
    // FINALIZE may throw when saving fails; the catch keeps the destructor from throwing.
    FINALIZE();
  } catch (...) {
    // A write-mode document that cannot be saved is lost; a destructor never throws.
  }
}

void TXMLFrg::XMLREADERROR(const std::string& W1, const std::string& W2) {
  console_line("XML read error at node: " + W1);
  // Never returns, so callers go on as if each checked node exists.
  throw Error("*** ERROR: " + W2 + " ***");
}

void TXMLFrg::READFRAGMENTATIONS() {
  if (!FDOC) throw Error("TXMLFrg.ReadFragmentations: no document");
  // pugixml returns an empty node when the child is absent, which tests false.
  FDOC->FROOT = FDOC->doc.child("Fragmentations");
  if (!FDOC->FROOT) XMLREADERROR("Fragmentations", "TXMLFrg.Create");
  // The header is read before the first entry is located, so a missing Header raises even when
  // entries exist.
  READHEADER();
  FDOC->FFRGNODE = FDOC->FROOT.child("Fragmentation");
  if (!FDOC->FFRGNODE) XMLREADERROR("Fragmentation", "TXMLFrg.Create");
  // UseHDR is optional; without it FUSEHDR keeps its earlier value.
  if (const auto a = FDOC->FROOT.attribute("UseHDR")) FUSEHDR = a.value();
  // Clearing STOP starts the read loop.
  FSTOP = false;
}

void TXMLFrg::READHEADER() {
  const pugi::xml_node header = FDOC->FROOT.child("Header");
  if (!header) {
    throw Error("TXMLFrg.ReadHeader: no Header element in Fragmentations (line " +
                std::to_string(FDOC->line_of(FDOC->FROOT)) + ")");
  }
  // pugixml gives a value only for text-like nodes, so an element as first child leaves FLOF
  // empty.
  const pugi::xml_node first = header.first_child();
  if (!first) XMLREADERROR("Header", "TXMLFrg.ReadHeader");
  FLOF = first.value();
  // Only the exact text "True" turns strict mode on; unlike an entry's StrictFrg, other text is
  // not checked and reads as false.
  FBSTRICTFRG = std::string_view(header.attribute("StrictFrg").value()) == "True";
}

void TXMLFrg::READFRAGMENTATION(PDEFFRG PF) {
  if (PF == nullptr) throw Error("Access violation: READFRAGMENTATION without a record");
  if (!FDOC || !FDOC->FFRGNODE) throw Error("TXMLFrg.ReadFragmentation: no current Fragmentation element");
  const pugi::xml_node node = FDOC->FFRGNODE;
  DefFrg& F = *PF;

  // The record is reset before any attribute is read, so nothing carries over from an earlier
  // entry; the entry's own StrictFrg overrides the header's value.
  F = DefFrg{};
  F.FRGTYPE = NOFAMILY;
  F.STRICTFRG = FBSTRICTFRG;

  const pugi::xml_attribute amin = node.attribute("Min");
  const pugi::xml_attribute amax = node.attribute("Max");
  const pugi::xml_attribute atop = node.attribute("Topology");
  const pugi::xml_attribute aatm = node.attribute("Atom");
  const pugi::xml_attribute abnd = node.attribute("Bond");
  // All five are required; optional attributes keep the defaults set above.
  if (!amin || !amax || !atop || !aatm || !abnd) {
    XMLREADERROR(std::string(node.name()) + " Missing keyword", "TXMLFrg.ReadFragmentation");
  }

  F.LMIN = byte_value(amin);
  F.LMAX = byte_value(amax);
  const ENUMTOPFRG top = STRTOTOPFRG(atop.value());
  const ENUMCOLATM atm = STRTOCOLATM(aatm.value());
  const ENUMCOLBND bnd = STRTOCOLBND(abnd.value());
  // An entry without Extended reads as "NoFX"; only topology II looks at it.
  ENUMEXTTOPFRG ext = ENUMEXTTOPFRG::NoFX;
  if (const auto a = node.attribute("Extended")) ext = STRTOEXTTOPFRG(a.value());
  // An unknown topology gives UNKTOPFRG and so NOFAMILY, while E or III still map to 0 or 10
  // whatever the atom and bond words.
  F.FRGTYPE = FAMILYCODE(top, atm, bnd, ext);

  if (const auto a = node.attribute("MarkAtom")) F.MARKATOM = byte_value(a);
  if (const auto a = node.attribute("DynBnd")) F.DYNBND = byte_value(a);
  if (const auto a = node.attribute("ColorAField")) F.COLORAFIELDS = a.value();
  if (const auto a = node.attribute("ColorBField")) F.COLORBFIELDS = a.value();
  // An empty attribute counts as absent and also yields "Default".
  if (F.COLORAFIELDS.empty()) F.COLORAFIELDS = "Default";
  if (F.COLORBFIELDS.empty()) F.COLORBFIELDS = "Default";
  if (const auto a = node.attribute("DoAllWays")) F.DOALLWAYS = bool_value(a);
  if (const auto a = node.attribute("AtomPairs")) F.ATOMPAIRS = bool_value(a);
  if (const auto a = node.attribute("FuzzyAtom")) F.EQFUZAT = bool_value(a);
  if (const auto a = node.attribute("FormalCharge")) F.USEFORMALCHARGE = bool_value(a);
  if (const auto a = node.attribute("Isotope")) F.USEISOTOPE = bool_value(a);
  if (const auto a = node.attribute("Radical")) F.USERADICAL = bool_value(a);
  if (const auto a = node.attribute("Cycle")) F.CYCLE = bool_value(a);
  if (const auto a = node.attribute("StrictFrg")) F.STRICTFRG = bool_value(a);
  if (const auto a = node.attribute("AtomFrg")) F.GETATOMFRG = bool_value(a);

  // FLOF is replaced only when the entry has a child, so an entry without one keeps the previous
  // entry's text.
  if (const pugi::xml_node first = node.first_child()) {
    FLOF = text_of(first, "the first child of the Fragmentation element on line " +
                              std::to_string(FDOC->line_of(node)));
  }
}

void TXMLFrg::NEXTFRAGMENTATION() {
  if (!FDOC || !FDOC->FFRGNODE) {
    FSTOP = true;
    return;
  }
  // Only direct siblings are visited, so entries nested deeper are never read.
  pugi::xml_node s = FDOC->FFRGNODE.next_sibling();
  // Comments and processing instructions between entries are skipped.
  while (s && (s.type() == pugi::node_comment || s.type() == pugi::node_pi ||
               s.type() == pugi::node_declaration || s.type() == pugi::node_doctype)) {
    s = s.next_sibling();
  }
  if (!s) {
    FSTOP = true;
    return;
  }
  // Text between entries raises instead of ending the run.
  if (s.type() != pugi::node_element) {
    throw Error("Invalid class typecast: the node after the Fragmentation element on line " +
                    std::to_string(FDOC->line_of(FDOC->FFRGNODE)) + " is not an element",
                "EInvalidCast");
  }
  // A differently named element ends the run as the end of siblings does.
  if (std::string_view(s.name()) == "Fragmentation") {
    FDOC->FFRGNODE = s;
  } else {
    FSTOP = true;
  }
}

void TXMLFrg::FINALIZE() {
  if (!FDOC) return;
  // FDOC is moved out first, so a second call returns at once even when this save throws; read
  // mode frees the document without writing.
  std::unique_ptr<Document> d = std::move(FDOC);
  if (!FRW && !d->doc.save_file(FFILENAME.c_str())) {
    throw Error("Cannot create file \"" + FFILENAME + "\"", "EFCreateError");
  }
}

}  // namespace brisendal
