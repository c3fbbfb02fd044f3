#include "oric/edge_stream.h"

#include <algorithm>

namespace oric {

void EdgeStream::drop_before(size_t index) {
    if (index <= first_) return;
    const size_t n = std::min(index - first_, times_.size());
    times_.erase(times_.begin(), times_.begin() + static_cast<long>(n));
    first_ += n;
}

}  // namespace oric
