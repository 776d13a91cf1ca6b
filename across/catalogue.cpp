/*
 * Hands out indexes from one shared atomic counter to the calling thread and at most one helper,
 * and loads catalogues on top of that; the result keeps the order of the paths whichever thread
 * finishes first.
 */
#include "across/catalogue.h"

#include <atomic>
#include <thread>

namespace kvb::across {

void RunOnTwoThreads(std::size_t count, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  const auto loop = [&] {
    for (std::size_t i = next++; i < count; i = next++) work(i);
  };
  // hardware_concurrency() may be 0 when the count is unknown; the helper starts then too.
  if (count > 1 && std::thread::hardware_concurrency() != 1) {
    std::thread helper(loop);
    loop();
    helper.join();
  } else {
    loop();
  }
}

Catalogues LoadAll(const std::vector<std::string>& paths, const LoadOptions& options,
                   void (*prepare)(Catalogue&, const void*), const void* context,
                   const std::function<void(std::size_t)>& loaded) {
  std::vector<std::unique_ptr<Catalogue>> catalogues;
  // Each slot exists before a thread starts, so the vector itself stays unchanged during loading.
  for (std::size_t i = 0; i < paths.size(); ++i)
    catalogues.push_back(std::make_unique<Catalogue>());
  std::atomic<std::size_t> done{0};
  RunOnTwoThreads(paths.size(), [&](std::size_t i) {
    Catalogue& catalogue = *catalogues[i];
    catalogue.Load(paths[i], options);
    if (prepare != nullptr && catalogue.End().Usable()) prepare(catalogue, context);
    if (loaded) loaded(++done);
  });
  return catalogues;
}

}  // namespace kvb::across
