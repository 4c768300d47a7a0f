// The desktop keyring on the Secret Service, through libsecret's blocking
// calls run on a worker thread: libsecret's own sync calls block the calling
// thread (or run a private loop), so the UI thread instead keeps iterating its
// GLib main context until the worker is done or its time is up. A worker that
// runs out of time is cancelled and left to finish on its own.
#include "platform/keyring/keyring.h"

#include <libsecret/secret.h>

#include "platform/win/crypt/secret_memory.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

namespace vxo::platform::keyring {
namespace {

using Clock = std::chrono::steady_clock;

const SecretSchema* Schema() {
  static const SecretSchema schema = {
      "org.vexo.Velmora",
      SECRET_SCHEMA_NONE,
      {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

KeyringTimeLimits g_limits;
Keyring* g_replacement = nullptr;

void SayUnavailableOnce(const std::string& why) {
  static std::once_flag said;
  std::call_once(said, [&] {
    std::fprintf(stderr,
                 "velmora: the desktop keyring is not available (%s); saved passwords are kept sealed "
                 "in the settings folder\n",
                 why.c_str());
  });
}

// What a worker and the waiting thread share. The worker holds its own
// reference, so a job the waiter gave up on stays valid until it ends.
struct Job {
  enum State { kRunning, kDone, kAbandoned };
  GCancellable* cancellable = g_cancellable_new();
  std::atomic<int> state{kRunning};
  std::atomic<std::int64_t> deadlineMs{0};  // steady clock, moved on by each phase
  std::uint64_t turn = 0;                   // jobs run one at a time, in the order they were asked for
  Outcome outcome = Outcome::kUnavailable;
  platform::SecretText secret;  // to store, or found
  std::string why;
  ~Job() { g_object_unref(cancellable); }
  void StartPhase(int limitMs) {
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch());
    deadlineMs = now.count() + limitMs;
  }
};

// The order of the jobs: a job runs only once every job asked for before it
// has ended, so an earlier job finishing late (and undoing what it did)
// never acts after a later one.
struct Turns {
  std::mutex lock;
  std::condition_variable changed;
  std::uint64_t next = 0;     // the turn the next job gets
  std::uint64_t serving = 0;  // the turn that may run
};
Turns g_turns;
int g_pauseForTestingMs = 0;

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

std::string TakeError(GError* error, const char* fallback) {
  std::string text = error && error->message ? error->message : fallback;
  if (error) g_error_free(error);
  return text;
}

// Reaches the service and its default collection, unlocking it when needed.
// Fills job.why and gives false when the keyring cannot be used.
bool OpenDefaultCollection(Job& job) {
  job.StartPhase(g_limits.connectMs);
  GError* error = nullptr;
  SecretService* service =
      secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, job.cancellable, &error);
  if (!service) {
    job.why = TakeError(error, "no Secret Service");
    return false;
  }
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                       job.cancellable, &error);
  if (!collection) {
    // Creating a default collection would ask the person for a new keyring
    // password out of nowhere; without one the sealed store serves.
    job.why = error ? TakeError(error, "") : "the keyring has no default collection";
    g_object_unref(service);
    return false;
  }
  bool usable = true;
  if (secret_collection_get_locked(collection)) {
    job.StartPhase(g_limits.unlockMs);
    GList* objects = g_list_append(nullptr, collection);
    GList* unlocked = nullptr;
    secret_service_unlock_sync(service, objects, job.cancellable, &unlocked, &error);
    usable = unlocked != nullptr;
    if (!usable) job.why = error ? TakeError(error, "") : "the default keyring stayed locked";
    else if (error) g_error_free(error);
    g_list_free_full(unlocked, g_object_unref);
    g_list_free(objects);
  }
  g_object_unref(collection);
  g_object_unref(service);
  return usable;
}

// Runs `work` (the operation proper, after the collection is open) on a
// worker thread; iterates the calling thread's default main context until it
// ends or its phase's time is up. A job that ran out of time is abandoned:
// its outcome is kUnavailable and the caller goes on without the keyring,
// so whatever the worker still does must not count. `undo` (when given)
// then takes back what `work` may have done on the service after all (a
// cancelled call may still have reached it; it learns whether `work` ran):
// the secret ends up in one place, the caller's.
Outcome Run(std::function<Outcome(Job&, GError**)> work, std::function<void(bool)> undo, std::shared_ptr<Job> job,
            std::string* secret) {
  job->StartPhase(g_limits.connectMs);
  {
    std::lock_guard<std::mutex> hold(g_turns.lock);
    job->turn = g_turns.next++;
  }
  GMainContext* context = g_main_context_default();
  std::thread([job, work = std::move(work), undo = std::move(undo), context] {
    {
      std::unique_lock<std::mutex> hold(g_turns.lock);
      g_turns.changed.wait(hold, [&] { return g_turns.serving == job->turn; });
    }
    bool worked = false;
    if (job->state == Job::kRunning && OpenDefaultCollection(*job) && job->state == Job::kRunning) {
      job->StartPhase(g_limits.operationMs);
      GError* error = nullptr;
      worked = true;
      job->outcome = work(*job, &error);
      if (job->outcome == Outcome::kUnavailable) job->why = TakeError(error, "the keyring refused");
      else if (error) g_error_free(error);
      if (g_pauseForTestingMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(g_pauseForTestingMs));
    }
    int running = Job::kRunning;
    if (!job->state.compare_exchange_strong(running, Job::kDone)) {
      if (undo) undo(worked);
      job->secret.clear();
    }
    {
      std::lock_guard<std::mutex> hold(g_turns.lock);
      ++g_turns.serving;
    }
    g_turns.changed.notify_all();
    g_main_context_wakeup(context);
  }).detach();

  // A short tick wakes the loop now and then, so a passing deadline is seen
  // even when nothing else happens.
  guint tick = g_timeout_add(50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (job->state == Job::kRunning && NowMs() < job->deadlineMs) g_main_context_iteration(context, TRUE);
  g_source_remove(tick);

  int running = Job::kRunning;
  if (job->state.compare_exchange_strong(running, Job::kAbandoned)) {
    g_cancellable_cancel(job->cancellable);
    SayUnavailableOnce("it did not answer in time");
    return Outcome::kUnavailable;
  }
  if (job->outcome == Outcome::kUnavailable) SayUnavailableOnce(job->why);
  if (job->outcome == Outcome::kDone && secret) {
    secret->assign(job->secret.view());
    job->secret.clear();
  }
  return job->outcome;
}

// Removes the secret of `owner`, with no time limit (a worker's own step).
void ClearNow(const SecretOwner& owner) {
  GError* error = nullptr;
  secret_password_clear_sync(Schema(), nullptr, &error, "account", owner.account.c_str(), "service",
                             owner.service.c_str(), nullptr);
  if (error) g_error_free(error);
}

class SecretServiceKeyring final : public Keyring {
 public:
  Outcome Store(const SecretOwner& owner, const std::string& label, const std::string& secret) override {
    auto job = std::make_shared<Job>();
    job->secret.assign(secret);
    Job* held = job.get();
    return Run(
        [owner, label, held](Job& j, GError** error) {
          gboolean ok = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                   held->secret.c_str(), j.cancellable, error, "account",
                                                   owner.account.c_str(), "service", owner.service.c_str(),
                                                   nullptr);
          return ok ? Outcome::kDone : Outcome::kUnavailable;
        },
        // Too late: the caller keeps the secret itself, so the keyring must not.
        [owner](bool worked) {
          if (worked) ClearNow(owner);
        },
        job, nullptr);
  }

  Outcome Lookup(const SecretOwner& owner, std::string* secret) override {
    secret->clear();
    return Run(
        [owner](Job& job, GError** error) {
          gchar* found = secret_password_lookup_nonpageable_sync(Schema(), job.cancellable, error, "account",
                                                                  owner.account.c_str(), "service",
                                                                  owner.service.c_str(), nullptr);
          if (!found) return *error ? Outcome::kUnavailable : Outcome::kNotFound;
          job.secret.assign(found);
          secret_password_free(found);
          return Outcome::kDone;
        },
        nullptr, std::make_shared<Job>(), secret);
  }

  Outcome Clear(const SecretOwner& owner) override {
    return Run(
        [owner](Job& job, GError** error) {
          gboolean removed = secret_password_clear_sync(Schema(), job.cancellable, error, "account",
                                                        owner.account.c_str(), "service",
                                                        owner.service.c_str(), nullptr);
          if (*error) return Outcome::kUnavailable;
          return removed ? Outcome::kDone : Outcome::kNotFound;
        },
        // Too late: the caller counts the secret as still there; the
        // removal it asked for happens anyway (a cancelled call may have
        // done it), so it is finished.
        [owner](bool) { ClearNow(owner); }, std::make_shared<Job>(), nullptr);
  }
};

}  // namespace

Keyring& DesktopKeyring() {
  static SecretServiceKeyring keyring;
  return g_replacement ? *g_replacement : keyring;
}

void SetDesktopKeyringForTesting(Keyring* keyring) { g_replacement = keyring; }

void SetKeyringWorkerPauseForTesting(int milliseconds) { g_pauseForTestingMs = milliseconds; }

void SetKeyringTimeLimitsForTesting(const KeyringTimeLimits* limits) {
  g_limits = limits ? *limits : KeyringTimeLimits{};
}

}  // namespace vxo::platform::keyring
