#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace brisendal {

// The one mutex that every use of the Indigo library runs under. Debian's
// Indigo 1.2.3 is not safe for concurrent use, even with one session per
// thread, so no two threads may ever be inside the library at once.
std::mutex& indigo_mutex();

// Exclusive use of the Indigo library in a session of its own, for the
// lifetime of the object: the constructor takes the process-wide mutex and
// opens a new session, the destructor frees every object of the session,
// releases it and lets the mutex go, on every path.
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
  // The object written as text, copied out of the library; nullopt on failure.
  std::optional<std::string> molfile(int handle);
  std::optional<std::string> rxnfile(int handle);
  // The library's last error text ("" when there is none); for messages only.
  std::string last_error() const;

 private:
  std::unique_lock<std::mutex> lock_;
  unsigned long long id_ = 0;
};

}  // namespace brisendal
