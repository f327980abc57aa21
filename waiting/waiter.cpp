#include "waiting/waiter.hpp"

namespace waiting {
namespace {

thread_local Waiter* running = nullptr;

}  // namespace

Waiter* current() { return running; }

void setCurrent(Waiter* waiter) { running = waiter; }

}  // namespace waiting
