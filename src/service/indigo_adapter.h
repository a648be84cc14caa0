#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace brisendal {

// The one mutex that every use of the Indigo library runs under. Debian's
// Indigo 1.2.3 is not safe for concurrent use, even with one session per
// thread, so no two threads may ever be inside the library at once.
std::mutex& indigo_mutex();

class IndigoSession;

// Runs `work` with a new library session and waits for it. The work runs on
// the one thread of the process that calls the library, under
// indigo_mutex(): the library also keeps per-thread state that it never
// frees, which would otherwise grow with every connection thread. The
// session is released, and all its objects freed, when `work` returns or
// throws; an exception of `work` reaches the caller.
void with_indigo_session(const std::function<void(IndigoSession&)>& work);

// One library session, only reachable through with_indigo_session.
//
// Success is judged by return values only (a handle >= 0, a result >= 0, a
// non-null text); the library's last-error text survives later successful
// calls and is null when there never was an error, so it decides nothing.
class IndigoSession {
 public:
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
  friend void with_indigo_session(const std::function<void(IndigoSession&)>& work);
  IndigoSession();
  ~IndigoSession();

  unsigned long long id_ = 0;
};

}  // namespace brisendal
