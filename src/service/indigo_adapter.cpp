#include "service/indigo_adapter.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <limits>
#include <thread>
#include <utility>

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

// The thread that makes every library call, fed through a queue.
class IndigoThread {
 public:
  IndigoThread() : thread_([this] { loop(); }) {}

  void run(const std::function<void()>& task) {
    std::packaged_task<void()> job(task);
    std::future<void> done = job.get_future();
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      queue_.push_back(std::move(job));
    }
    ready_.notify_one();
    done.get();  // rethrows what the task threw
  }

 private:
  void loop() {
    std::mutex& library = indigo_mutex();
    while (true) {
      std::packaged_task<void()> job;
      {
        std::unique_lock<std::mutex> lock(queue_mutex_);
        ready_.wait(lock, [this] { return !queue_.empty(); });
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      std::lock_guard<std::mutex> lock(library);
      job();
    }
  }

  std::mutex queue_mutex_;
  std::condition_variable ready_;
  std::deque<std::packaged_task<void()>> queue_;
  std::thread thread_;  // last: starts once the queue exists
};

IndigoThread& indigo_thread() {
  // Deliberately never destroyed: the thread lives as long as the process,
  // so nothing waits for it at exit and no static it uses goes away under it.
  static IndigoThread* const thread = [] {
    indigo_mutex();  // constructed before the thread can use it
    return new IndigoThread();
  }();
  return *thread;
}

}  // namespace

std::mutex& indigo_mutex() {
  static std::mutex mutex;
  return mutex;
}

void with_indigo_session(const std::function<void(IndigoSession&)>& work) {
  indigo_thread().run([&work] {
    IndigoSession session;
    work(session);
  });
}

IndigoSession::IndigoSession() {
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
