/*
 * Remembers what each variable held before its first change, so that launched programs can be
 * given the user's values while the process itself keeps the engine's. One mutex covers the table
 * and the environment changes made along with it.
 */
#include "platform/win/child_environment.h"

#include <gio/gio.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace vxo::platform {

namespace {

std::mutex g_lock;
// name -> the user's value (none: unset)
std::map<std::string, std::optional<std::string>> g_user;

}  // namespace

void SetEngineVariable(const char* name, const char* value) {
  std::lock_guard<std::mutex> hold(g_lock);
  // Only the first change records a value: a variable that was unset, then set to 1 and later to
  // 2, is still remembered as unset.
  if (!g_user.count(name)) {
    const char* had = g_getenv(name);
    g_user[name] = had ? std::optional<std::string>(had) : std::nullopt;
  }
  g_setenv(name, value, TRUE);
}

void GiveBackEngineVariable(const char* name) {
  std::lock_guard<std::mutex> hold(g_lock);
  auto it = g_user.find(name);
  if (it == g_user.end()) return;
  if (it->second)
    g_setenv(name, it->second->c_str(), TRUE);
  else
    g_unsetenv(name);
  g_user.erase(it);
}

GAppLaunchContext* UserLaunchContext() {
  GAppLaunchContext* context = g_app_launch_context_new();
  std::lock_guard<std::mutex> hold(g_lock);
  for (const auto& [name, value] : g_user) {
    if (value)
      g_app_launch_context_setenv(context, name.c_str(), value->c_str());
    else
      g_app_launch_context_unsetenv(context, name.c_str());
  }
  return context;
}

}  // namespace vxo::platform
