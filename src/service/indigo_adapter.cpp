#include "service/indigo_adapter.h"

#include <limits>

#include <indigo.h>

namespace brisendal {

namespace {

std::optional<std::string> copy_text(const char* text) {
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

// Buffers longer than the library's int length cannot be passed.
bool fits_int(std::string_view text) {
  return text.size() <= static_cast<std::size_t>(std::numeric_limits<int>::max());
}

}  // namespace

std::mutex& indigo_mutex() {
  static std::mutex mutex;
  return mutex;
}

IndigoSession::IndigoSession() : lock_(indigo_mutex()) {
  id_ = indigoAllocSessionId();
  indigoSetSessionId(id_);
}

IndigoSession::~IndigoSession() {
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

std::optional<std::string> IndigoSession::molfile(int handle) {
  return copy_text(indigoMolfile(handle));
}

std::optional<std::string> IndigoSession::rxnfile(int handle) {
  return copy_text(indigoRxnfile(handle));
}

std::string IndigoSession::last_error() const {
  const char* text = indigoGetLastError();
  return text == nullptr ? std::string() : std::string(text);
}

}  // namespace brisendal
