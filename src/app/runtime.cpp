#include "app/runtime.h"

namespace parcelory::app {

Runtime::Runtime(std::size_t async_threads, std::size_t blocking_threads)
    : async_pool_(async_threads), blocking_pool_(blocking_threads) {}

Runtime::~Runtime() { join(); }

void Runtime::spawn(std::function<void()> task) { boost::asio::post(async_pool_, std::move(task)); }

void Runtime::join() {
  async_pool_.join();
  blocking_pool_.join();
}

}  // namespace parcelory::app
