#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brisendal {

// What the library does to a structure between reading and writing it.
enum class IndigoOperation : unsigned char {
  kAromatize,    // aromatic rings as aromatic bonds (type 4): the form the CGR is built from
  kDearomatize,  // aromatic bonds as alternating single and double ones (a Kekulé form)
};

// One structure for the Indigo library: a molfile or an rxnfile text, and
// what to do to it.
struct IndigoJob {
  bool reaction = false;  // loaded as a reaction (rxnfile) rather than a molecule
  std::string text;       // the whole text, lines ended by "\r\n"
  IndigoOperation operation = IndigoOperation::kAromatize;
};

// One Indigo library session for the life of the object. Debian's Indigo
// 1.2.3 is not safe for concurrent use, even with one session per thread, and
// a few malformed inputs crash it, so the service never calls it in its own
// process: each single-threaded worker process holds one session (see
// indigo_pool.h).
//
// Success is judged by return values only (a handle >= 0, a result >= 0, a
// non-null text); the library's last-error text survives later successful
// calls and is null when there never was an error, so it decides nothing.
class IndigoSession {
 public:
  IndigoSession();
  ~IndigoSession();
  IndigoSession(const IndigoSession&) = delete;
  IndigoSession& operator=(const IndigoSession&) = delete;

  bool set_option_int(const char* name, int value);
  // A handle >= 0, or nullopt when the library cannot read the text.
  std::optional<int> load_molecule(std::string_view text);
  std::optional<int> load_reaction(std::string_view text);
  bool aromatize(int handle);
  bool dearomatize(int handle);
  // The object written as text, copied out of the library; nullopt on failure.
  std::optional<std::string> molfile(int handle);
  std::optional<std::string> rxnfile(int handle);
  // The library's last error text ("" when there is none); for messages only.
  std::string last_error() const;
  // Releases every object of the session.
  void free_objects();

 private:
  unsigned long long id_ = 0;
};

// The library's work on one structure: V2000 output mode, load, aromatize or
// dearomatize as the job says, write back as text. nullopt when the library
// cannot read, change or write it. Every object made on the way is freed
// before it returns.
std::optional<std::string> run_with_library(IndigoSession& session, const IndigoJob& job);

// True for an error text of the library that says an allocation failed
// ("array: reserve(): no memory", "not enough memory", ...).
bool is_out_of_memory_error(std::string_view text);

}  // namespace brisendal
