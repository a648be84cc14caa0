/*
 * Wraps the Indigo library's C API in a session that allocates its id on construction, makes it
 * current again before freeing objects and releases it on destruction. run_with_library sets one
 * option, loads the job's text as a molecule or reaction, aromatizes or dearomatizes it and writes
 * it back as molfile or rxnfile text, giving nullopt at any failed step. FreeObjectsAtEnd frees
 * the session's objects on every return. is_out_of_memory_error sorts error text by substring.
 */
#include "processes/indigo_adapter.h"

#include <indigo.h>

#include <limits>

namespace brisendal {

namespace {

// A null result becomes nullopt, so a failed write is told apart from an empty text.
std::optional<std::string> copy_text(const char* text) {
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

// Buffers longer than the library's int length cannot be passed.
bool fits_int(std::string_view text) {
  // A size above INT_MAX would wrap negative in the int cast, so such text is refused before
  // loading.
  return text.size() <= static_cast<std::size_t>(std::numeric_limits<int>::max());
}

// Frees the session's objects when a structure's work ends, however it ends.
class FreeObjectsAtEnd {
 public:
  explicit FreeObjectsAtEnd(IndigoSession& session) : session_(session) {}
  ~FreeObjectsAtEnd() { session_.free_objects(); }
  FreeObjectsAtEnd(const FreeObjectsAtEnd&) = delete;
  FreeObjectsAtEnd& operator=(const FreeObjectsAtEnd&) = delete;

 private:
  IndigoSession& session_;
};

}  // namespace

IndigoSession::IndigoSession() {
  id_ = indigoAllocSessionId();
  indigoSetSessionId(id_);
}

IndigoSession::~IndigoSession() {
  // The id is made current again first, since another session may have been set current since this
  // one was built.
  indigoSetSessionId(id_);
  indigoFreeAllObjects();
  indigoReleaseSessionId(id_);
}

bool IndigoSession::set_option_int(const char* name, int value) {
  return indigoSetOptionInt(name, value) >= 0;
}

std::optional<int> IndigoSession::load_molecule(std::string_view text) {
  if (!fits_int(text)) return std::nullopt;
  const int handle = indigoLoadMoleculeFromBuffer(text.data(), static_cast<int>(text.size()));
  if (handle < 0) return std::nullopt;
  return handle;
}

std::optional<int> IndigoSession::load_reaction(std::string_view text) {
  if (!fits_int(text)) return std::nullopt;
  const int handle = indigoLoadReactionFromBuffer(text.data(), static_cast<int>(text.size()));
  if (handle < 0) return std::nullopt;
  return handle;
}

bool IndigoSession::aromatize(int handle) { return indigoAromatize(handle) >= 0; }

bool IndigoSession::dearomatize(int handle) { return indigoDearomatize(handle) >= 0; }

std::optional<std::string> IndigoSession::molfile(int handle) {
  return copy_text(indigoMolfile(handle));
}

std::optional<std::string> IndigoSession::rxnfile(int handle) {
  return copy_text(indigoRxnfile(handle));
}

std::string IndigoSession::last_error() const {
  const char* text = indigoGetLastError();
  // An empty string when the library gives no error text.
  return text == nullptr ? std::string() : std::string(text);
}

void IndigoSession::free_objects() {
  indigoSetSessionId(id_);
  indigoFreeAllObjects();
}

std::optional<std::string> run_with_library(IndigoSession& session, const IndigoJob& job) {
  // Declared first so its destructor runs after every return below, once the result text has been
  // copied out of library memory.
  FreeObjectsAtEnd cleanup(session);
  if (!session.set_option_int("molfile-saving-mode", 2000)) return std::nullopt;
  const std::optional<int> handle =
      job.reaction ? session.load_reaction(job.text) : session.load_molecule(job.text);
  if (!handle) return std::nullopt;
  // Any operation other than kDearomatize aromatizes.
  const bool changed = job.operation == IndigoOperation::kDearomatize ? session.dearomatize(*handle)
                                                                      : session.aromatize(*handle);
  if (!changed) return std::nullopt;
  return job.reaction ? session.rxnfile(*handle) : session.molfile(*handle);
}

bool is_out_of_memory_error(std::string_view text) {
  // Matching is case-sensitive; "llocation failed" matches both "Allocation failed" and
  // "allocation failed".
  for (const std::string_view marker :
       {std::string_view("no memory"), std::string_view("not enough memory"),
        std::string_view("out of memory"), std::string_view("llocation failed"),
        std::string_view("bad_alloc"), std::string_view("allocate")}) {
    if (text.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace brisendal
